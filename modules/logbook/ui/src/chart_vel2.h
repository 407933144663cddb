#pragma once
// The datalog graph on QCustomPlot: one graph per measurement, time on the
// horizontal axis, optionally one stacked pane per sensor, gaps where a
// record has no value, point marks drawn after the graphs for long events,
// and the tool strip above it.
#include <QImage>
#include <QString>
#include <QWidget>

#include <array>
#include <filesystem>
#include <optional>
#include <vector>

#include "qcp.h"
#include "logbook/event_all.h"
#include "logbook/views/view_rules.h"

namespace modkit_ui {
class CBmpButton;
}

namespace logbook_ui {

class PointMarks;

class CChartVEL2 : public QCustomPlot {
  Q_OBJECT
public:
  static constexpr int kLargeEvent = 1000;  // more records: no markers of the graphs' own
  static constexpr int kMinMarkDistance = 6;
  enum Command {
    kPointMarks = 4097, kScatter = 4098, kTrace = 4099, kAxis = 4100, kFitWidth = 4103, kFitHeight = 4104,
    kFitPage = 4105, kProperties = 4107, kCopy = 4108, kExport = 4109, kPrint = 4110, kSplit = 4111, kFilter = 4112
  };

  explicit CChartVEL2(QWidget* parent = nullptr);
  ~CChartVEL2() override;

  // Colours and the note flag from section "Graph" of the settings file.
  void LoadSettings(const std::filesystem::path& settingsFile);
  const std::filesystem::path& SettingsFile() const { return settings_; }
  uint32_t SeriesColor(size_t series) const;  // 0x00BBGGRR
  // Colour slot n (0-based) changes and "Color_<n+1>" is written (1..32).
  bool SetSlotColor(size_t slot, uint32_t colorref);
  bool NoteFlag() const { return note_; }
  void SetNoteFlag(bool on);

  // Rebuilds the graph for an event; message instead when there is nothing
  // to draw. Returns the number of graphs made.
  int ShowMessage(const QString& text);
  int ShowEvent(const logbook::EventAll& event, const logbook::views::SheetTable& sheet,
                const logbook::SensorContext& ctx);

  bool Split() const { return split_; }
  void SetSplit(bool on) { split_ = on; }
  bool SplitAllowed() const { return splitAllowed_; }
  bool FilterActive() const { return filterActive_; }
  void SetFilterActive(bool on) { filterActive_ = on; }
  bool LargeData() const { return large_; }
  bool MarkersShown() const { return markers_; }
  bool LinesShown() const { return lines_; }
  void SetMarkersAndLines(bool markers, bool lines);
  bool GridShown() const { return grid_; }
  void SetGridShown(bool on);
  bool TraceShown() const { return trace_; }
  void SetTraceShown(bool on) { trace_ = on; }
  // The event's time range (the zoom-out limit), in axis seconds.
  QCPRange TimeRange() const { return timeRange_; }
  std::optional<double> TickStep() const { return tickStep_; }
  const std::vector<QCPAxisRect*>& Panes() const { return panes_; }
  QString NoteText() const;

  // Zoom by wheel steps at a point (positive in); zooming out stops at the
  // event's time range.
  void WheelZoom(int steps, QPointF at);
  void FitWidth();
  void FitHeight();
  // The chart drawn on white at that size, for the print report.
  QImage RenderToBitmap(int width, int height);
  // PNG export to a path (through a temporary file); false when it failed.
  bool SavePngTo(const QString& path);
  // The menu command ids the context menu offers.
  void OnGraphCommand(int id);
  QMenu* BuildContextMenu();
  // Isolates the pane under a point (split only); true when it did.
  bool IsolatePaneAt(QPointF pos);
  int MarksDrawn() const;

Q_SIGNALS:
  void rebuildRequested();
  void filterRequested();
  void propertyRequested(int id);

protected:
  void wheelEvent(QWheelEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

private:
  static void FitValueAxis(QCPAxis* y);
  void Clear();
  void ExportGraph();
  void PrintGraph();

  std::filesystem::path settings_;
  std::array<uint32_t, 32> colors_{};
  bool note_ = true;
  bool split_ = false;
  bool splitAllowed_ = true;
  bool filterActive_ = false;
  bool large_ = false;
  bool markers_ = true;
  bool lines_ = true;
  bool grid_ = true;
  bool trace_ = false;
  QCPRange timeRange_;
  std::optional<double> tickStep_;
  std::vector<QCPAxisRect*> panes_;
  QCPItemText* note_item_ = nullptr;
  PointMarks* marks_ = nullptr;
};

// The tool strip above the graph.
class CChartToolVEL2 : public QWidget {
  Q_OBJECT
public:
  enum Id {
    kZoomIn = 1300, kZoomOut = 1301, kTooltip = 1302, kFitWidth = 1303, kFitHeight = 1304, kFitPage = 1305,
    kPointAndLine = 1306, kPointOnly = 1307, kLineOnly = 1308, kAxis = 1309, kNote = 1310
  };
  CChartToolVEL2(CChartVEL2* chart, QWidget* parent, const std::filesystem::path& langFile, int language);
  modkit_ui::CBmpButton* Button(int id) const;
  void OnCommand(int id);
  // A property command of the graph's menu.
  void OnProperty(int id);
  // Point Only is offered only for events the graph marks itself.
  void SyncWithChart();

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  void SetMode(bool markers, bool lines);
  CChartVEL2* chart_;
  std::vector<modkit_ui::CBmpButton*> buttons_;
  std::vector<int> separators_;
};

}  // namespace logbook_ui
