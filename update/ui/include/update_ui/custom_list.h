#pragma once
// The owner-drawn lists of the two tabs: rows of 56 pixels under a 25-pixel
// header, painted from the skin's images, scrolled by rows and the wheel.
// The rows and their rules live in ListModel; these widgets paint it and
// turn mouse events into its calls.
#include <QAbstractScrollArea>
#include <QFont>
#include <QIcon>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "update_ui/list_model.h"

namespace velmora::update::ui {

// What the lists ask of the main dialog.
class IListOwner {
public:
  virtual void PostListMessage(uint32_t message, int row) = 0;
  virtual void OpenSoftwareNotes(const std::string& name) = 0;
  virtual void OpenFirmwareNotes(const std::string& name) = 0;

protected:
  ~IListOwner() = default;
};

class CDlgCustomList : public QAbstractScrollArea {
public:
  explicit CDlgCustomList(QWidget* parent = nullptr);

  ListModel& model() { return model_; }
  const ListModel& model() const { return model_; }
  void SetOwner(IListOwner* owner) { owner_ = owner; }

  // The row operations of the dialog; each repaints as the redraw flag says.
  virtual int AddRow(int index, const std::string& iconPath, const std::string& name, const std::string& linkText,
                     const std::string& secondLine, const std::string& sizeText, const std::string& latestVersion,
                     const std::string& dateText, int hasNotes);
  int SetRow(int row, const std::string& iconPath, const std::string& name, const std::string& secondLine,
             const std::string& latestVersion, const std::string& sizeText, const std::string& linkText,
             const std::string& dateText, int hasNotes);
  void SetButtonStates(int row, bool enabled, bool hidden) { model_.SetButtonStates(row, enabled, hidden); }
  int FindRow(const std::string& name) const { return model_.FindRow(name); }
  std::string GetRowKey(int row) const { return model_.GetRowKey(row); }
  int GetRowIndexValue(int row) const { return model_.GetRowIndexValue(row); }
  int GetRowCount() const { return model_.GetRowCount(); }
  void RemoveRowByIndex(int index);
  void Clear();
  void SetButtonText(int row, const std::string& text);
  void SetRowProgress(int row, int value, const std::string& text);
  void SetFolderMode(int row, bool cancelActive, bool showFolder) { model_.SetFolderMode(row, cancelActive, showFolder); }
  void SetStarted(int row, bool started) { model_.SetStarted(row, started); }
  void SetSecondButtonText(const std::string& text) { model_.SetSecondButtonText(text); }
  void SetRedraw(bool on);
  void SelectRow(int row) {
    model_.SelectRow(row);
    publishState();
  }
  bool redraw() const { return redraw_; }
  bool IsOverLink() const;

  // Where the header's captions are painted (their text's width), and the
  // width a row's name has before it wraps: for the layout tests.
  std::vector<QRect> HeaderCaptionRects() const;
  int NameWidth() const;

  // The fonts of the lists and dialogs.
  static QFont HeadingFont();
  static QFont RegularFont();
  // The face font: a family that has the Chinese texts when one is
  // installed, else the UI's own.
  static QFont FaceFont();

protected:
  explicit CDlgCustomList(ListModel::Kind kind, QWidget* parent);
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void leaveEvent(QEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent*) override;

  // The rows' names, captions and the selection as Qt properties
  // ("rowNames", "rowCaptions", "selectedRow"), for tools that see the
  // program only through Qt (the rows are painted, not widgets).
  void publishState();
  int scroll() const;
  int clientWidth() const;
  void updateScrollRange();
  void repaintPart(int row, int part);
  void refreshImageSizes();
  virtual void paintRow(class QPainter& p, int row);
  void paintHeader(QPainter& p, const char* const* captions, const int* xs, int count);
  std::vector<std::pair<std::string, int>> headerCaptions() const;
  void paintButton(QPainter& p, const QRect& r, int frame, const std::string& caption, bool grey, bool pressed);
  const QIcon& iconFor(int index);

  ListModel model_;
  IListOwner* owner_ = nullptr;
  bool redraw_ = true;
  std::map<int, QIcon> iconCache_;
};

class CFWDlgCustomList : public CDlgCustomList {
public:
  explicit CFWDlgCustomList(QWidget* parent = nullptr);

protected:
  void mouseReleaseEvent(QMouseEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void paintRow(QPainter& p, int row) override;
};

// Draws an image with nearest-neighbour scaling, as the skin's pixel art
// wants; nothing when the skin lacks it.
void DrawSkinImage(QPainter& p, const QRectF& target, const char* name, const QRectF& source = QRectF());

}  // namespace velmora::update::ui
