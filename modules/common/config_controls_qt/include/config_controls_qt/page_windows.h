#pragma once
// The two windows below a configuration module's header: the page tree on
// the left and the page client on the right. The client holds every page's
// controls (through its QtControlView), the summary widget while the root is
// current, and paints the current page's title and comment. What the user
// does to a control reaches the main window as queued signals.
#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <string>

namespace config_controls_qt {

class QtControlView;

// Bitmap resource ids of the tree images, by icon index.
inline constexpr int kTreeImageIds[] = {1001, 1002, 1003, 1004, 1005, 1025, 1026, 1028, 1030};
// Page buttons whose click the main window runs as a write of its own.
inline constexpr int kApplyUnitButton = 30150;
inline constexpr int kCommand7468Button = 19502;
inline constexpr int kConfigSetCommand = 11401;

class VelConfigTree : public QTreeWidget {
  Q_OBJECT
public:
  explicit VelConfigTree(QWidget* parent);
  // An item whose data is its page id; icon index -1 for none.
  QTreeWidgetItem* AddPage(QTreeWidgetItem* parentItem, const QString& text, int pageId, int icon);
  static int PageId(const QTreeWidgetItem* item);
  QTreeWidgetItem* FindPage(int pageId) const;
};

class VelControlClient : public QWidget {
  Q_OBJECT
public:
  struct PageText {
    std::string title;    // the tree text of the current page; empty: no title
    std::string comment;  // empty: the default comment
    int offset = 0;       // the page's first control row; 0 when unknown
  };

  explicit VelControlClient(QWidget* parent);
  QtControlView* View() const { return view_; }
  // The summary widget covering the client while the root is current.
  void SetReport(QWidget* report);
  QWidget* Report() const { return report_; }
  // What the title band of the current page shows; asked at every paint.
  void SetPageTextSource(std::function<PageText()> source) { pageText_ = std::move(source); }
  void SetDefaultComment(const QString& text) { defaultComment_ = text; }

Q_SIGNALS:
  // Queued to the main window: a control was edited (id, notification code).
  void pageControlChanged(int id, int code);
  // Queued: a page button asks the main window for a command (11401, button).
  void commandToMain(int command, int buttonId);
  // Queued: a grid edit the user completed.
  void gridEditDone(int id, int row, int col, int result);

protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  void OnCommand(int id, int code);

  QtControlView* view_;
  QWidget* report_ = nullptr;
  std::function<PageText()> pageText_;
  QString defaultComment_;
};

}  // namespace config_controls_qt
