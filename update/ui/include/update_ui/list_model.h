#pragma once
// The rows of the software and firmware lists with their geometry, hit-tests
// and the press-and-release rules, apart from painting so they can be tested
// without a window.
#include <QPoint>
#include <QRect>
#include <QSize>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora::update::ui {

struct ListRow {
  int index = 0;
  std::string iconPath, name, secondLine, latestVersion, sizeText, linkText, dateText, progressText;
  int folderIcon = 1;
  std::string caption, secondCaption;
  int buttonDisabled = 0;
  int cancelInactive = 0;
  int started = 0;
  int buttonHidden = 0;
  int hasNotes = 0;
  int progressMax = 100;
  int progressValue = 0;
};

// Parts of a row.
enum ListPart : int { kPartNone = 0, kPartButton = 1, kPartSecond = 2, kPartIcon = 3, kPartProgress = 4, kPartRow = 5 };

inline constexpr int kRowHeight = 56, kIconSize = 32, kHeaderHeight = 25, kProgressWidth = 150;

struct Columns {
  int c[7] = {};
};

// What a click asks of the main dialog.
struct ListRequest {
  uint32_t message = 0;  // 0: nothing
  int row = -1;
  std::string notesName;  // a release-notes request when not empty
};

class ListModel {
public:
  enum class Kind { Software, Firmware };
  explicit ListModel(Kind kind = Kind::Software);

  Kind kind() const { return kind_; }
  // Sizes the skin gives the button strip (four frames side by side) and
  // the progress image (bar over track); the defaults stand in for a skin
  // that lacks them.
  void setImageSizes(QSize buttonStrip, int progressHeight);
  QSize buttonFrameSize() const;

  // Row operations; rows out of range are ignored.
  int AddRow(int index, const std::string& iconPath, const std::string& name, const std::string& linkText,
             const std::string& secondLine, const std::string& sizeText, const std::string& latestVersion,
             const std::string& dateText, int hasNotes);
  int SetRow(int row, const std::string& iconPath, const std::string& name, const std::string& secondLine,
             const std::string& latestVersion, const std::string& sizeText, const std::string& linkText,
             const std::string& dateText, int hasNotes);
  void SetButtonStates(int row, bool enabled, bool hidden);
  int FindRow(const std::string& name) const;
  std::string GetRowKey(int row) const;
  int GetRowIndexValue(int row) const;
  int GetRowCount() const { return int(rows_.size()); }
  void RemoveRowByIndex(int index);
  void Clear();
  void SetButtonText(int row, const std::string& text);
  void SetRowProgress(int row, int value, const std::string& text);
  void SetFolderMode(int row, bool cancelActive, bool showFolder);
  void SetStarted(int row, bool started);
  void SetSecondButtonText(const std::string& text);
  void SelectRow(int row) { selected_ = row; }

  const ListRow* row(int r) const { return r >= 0 && r < GetRowCount() ? &rows_[size_t(r)] : nullptr; }
  const std::vector<ListRow>& rows() const { return rows_; }
  // Index -> icon file; the first icon of an Index stays.
  const std::map<int, std::string>& icons() const { return icons_; }
  int selected() const { return selected_; }
  int hotRow() const { return hotRow_; }
  int hotPart() const { return hotPart_; }
  int pressedRow() const { return pressedRow_; }
  int pressedPart() const { return pressedPart_; }
  const std::string& buttonCaption() const { return buttonCaption_; }
  const std::string& secondCaption() const { return secondCaption_; }

  // Geometry for a client width and scroll position.
  Columns columns(int clientWidth) const;
  std::optional<QRect> GetItemRect(int row, int part, int clientWidth, int scroll) const;
  // Row and part under a point; row -1 (part none) outside every row.
  std::pair<int, int> HitTest(QPoint p, int clientWidth, int scroll) const;
  int contentHeight() const { return kHeaderHeight + GetRowCount() * kRowHeight; }
  // The largest scroll position; 0 when the rows fit.
  int scrollMaximum(int clientHeight) const;
  // Release-notes link, or the folder icon of a row that shows it.
  bool IsOverLink(QPoint p, int clientWidth, int scroll) const;

  // Mouse tracking. Each returns true when something visible changed.
  bool MouseMove(QPoint p, int clientWidth, int scroll);
  bool MouseLeave();
  ListRequest MouseDown(QPoint p, int clientWidth, int scroll);
  ListRequest MouseUp(QPoint p, int clientWidth, int scroll);

private:
  bool valid(int r) const { return r >= 0 && r < GetRowCount(); }
  void sortRows();

  Kind kind_;
  QSize buttonStrip_{4 * 80, 26};
  int progressHeight_ = 16;
  std::map<int, std::string> icons_;
  std::vector<ListRow> rows_;
  int selected_ = -1, hotRow_ = -1, hotPart_ = kPartRow, pressedRow_ = -1, pressedPart_ = kPartRow;
  std::string buttonCaption_;
  std::string secondCaption_;
};

}  // namespace velmora::update::ui
