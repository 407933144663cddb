/*
 * Plots an event's sheet columns over time in a QCustomPlot widget and provides the button strip
 * that controls it. ShowEvent rebuilds everything: it clears the old graphs, names the series,
 * lays out one pane or one per sensor, fills in the points and sets the axes. Long events get
 * their marks from a separate layer object. Splitting and restoring panes only emit
 * rebuildRequested, so a listener must call ShowEvent again. Menu commands that have a matching
 * button are emitted too; the strip's OnProperty accepts those ids and keeps button frames and
 * chart flags in step.
 */
#include "chart_vel2.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryFile>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>
#include <limits>

#include "bitmaps.h"
#include "modkit_ui/file_folder.h"
#include "logbook/lang_texts.h"
#include "logbook/views/view_rules.h"
#include "modkit/lang_text.h"
#include "modkit_ui/bmp_button.h"
#include "modkit_ui/lang_translate.h"
#include "module_state.h"
#include "platform/ini_file.h"

namespace logbook_ui {

namespace {

// Converts OLE days to axis seconds: the date 25569.5 becomes 43200, noon on 1970-01-01.
constexpr double kSecondsPerDay = 86400.0;
// OLE day 25569 is 1970-01-01; the axis shows the wall-clock time the date
// holds, in UTC, so no zone moves it.
double AxisSeconds(double oleDate) { return (oleDate - 25569.0) * kSecondsPerDay; }

// A COLORREF holds red in its lowest byte, so 0x0000FF is red and 0xFF0000 is blue.
QColor FromColorref(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Ticks at from + k * step, labelled "HH:mm:ss".
class StepTicker : public QCPAxisTickerDateTime {
public:
  // UTC has to match AxisSeconds, which stores wall-clock time as if it were UTC; a local time
  // spec would shift the labels.
  StepTicker(double from, double step) : from_(from), step_(step) {
    setDateTimeFormat("HH:mm:ss");
    setDateTimeSpec(Qt::UTC);
  }

protected:
  QVector<double> createTickVector(double, const QCPRange& range) override {
    QVector<double> ticks;
    // ShowEvent passes a step of 0 when there is no usable one, which leaves the axis without
    // ticks. Written this way the test also catches NaN.
    if (!(step_ > 0)) return ticks;
    // The small tolerance, a fraction of a step, keeps a tick that lies exactly on the edge of the
    // range from being lost to rounding. With from 0, step 60 and a range of 30 to 200, k runs
    // from 1 to 3 and gives 60, 120 and 180.
    double k0 = std::ceil((range.lower - from_) / step_ - 1e-9);
    double k1 = std::floor((range.upper - from_) / step_ + 1e-9);
    // A zoomed-in view keeps its labels readable rather than showing none.
    if (k1 - k0 > 200 || k1 < k0) return QCPAxisTickerDateTime::createTickVector(step_, range);
    for (double k = k0; k <= k1; ++k) ticks.push_back(from_ + k * step_);
    return ticks;
  }

private:
  double from_, step_;
};

}  // namespace

// The point marks of long events: drawn after the graphs, only in the
// visible range, at least kMinMarkDistance pixels apart.
class PointMarks : public QCPLayerable {
public:
  // Starts on the plot's current layer; the chart moves it to the "marks" layer right after
  // creating it.
  PointMarks(QCustomPlot* plot, CChartVEL2* chart) : QCPLayerable(plot, QString(), nullptr), chart_(chart) {}
  // Marks painted by the latest draw, read through MarksDrawn.
  int drawn = 0;

protected:
  void applyDefaultAntialiasingHint(QCPPainter* painter) const override { painter->setAntialiasing(true); }
  void draw(QCPPainter* painter) override {
    // Reset before the early return, so the count is 0 and not stale when the marks are off or the
    // event is short. Short events get their marks from the graphs' own scatter style.
    drawn = 0;
    if (!chart_->LargeData() || !chart_->MarkersShown()) return;
    for (int g = 0; g < chart_->graphCount(); ++g) {
      QCPGraph* graph = chart_->graph(g);
      if (!graph->visible()) continue;
      QCPAxis* x = graph->keyAxis();
      QCPAxis* y = graph->valueAxis();
      const QRect area = graph->keyAxis()->axisRect()->rect();
      // A disc drawn once and stamped: thousands of marks cost little.
      QPixmap stamp(7, 7);
      stamp.fill(Qt::transparent);
      {
        // The inner block ends this painter before the finished stamp is drawn onto the plot.
        QPainter sp(&stamp);
        sp.setRenderHint(QPainter::Antialiasing);
        sp.setPen(Qt::NoPen);
        sp.setBrush(graph->pen().color());
        sp.drawEllipse(QRectF(0.5, 0.5, 6, 6));
      }
      // One mark per 6-pixel cell at most: a dense event costs what the
      // plot area holds, not what the event holds.
      const int cell = CChartVEL2::kMinMarkDistance;
      // The extra column and row hold the remainder when the area is no multiple of the cell: 604
      // pixels with cells of 6 need 101 columns.
      const int cols = area.width() / cell + 1, rows = area.height() / cell + 1;
      std::vector<bool> taken(static_cast<size_t>(cols) * static_cast<size_t>(rows), false);
      QPointF last(0, 0);
      auto data = graph->data();
      // False keeps the neighbours just outside the visible range out of the loop.
      auto begin = data->findBegin(x->range().lower, false);
      auto end = data->findEnd(x->range().upper, false);
      // Both axes are linear: pixel = a * coordinate + b, found once.
      const double ax = x->coordToPixel(1) - x->coordToPixel(0), bx = x->coordToPixel(0);
      // On the value axis the factor is negative, since pixels count downwards.
      const double ay = y->coordToPixel(1) - y->coordToPixel(0), by = y->coordToPixel(0);
      const double minSq = double(CChartVEL2::kMinMarkDistance) * CChartVEL2::kMinMarkDistance;
      // Candidates are taken a few to a pixel column: more could not be
      // told apart anyway.
      const long visible = static_cast<long>(end - begin);
      // Keeps about four candidates per pixel column. An area 500 wide allows 2000, so 100000
      // visible points give a stride of 50, while 1500 points give 0, raised to 1. The inner max
      // prevents a division by zero when the area has no width.
      const long stride = std::max<long>(1, visible / std::max(1, area.width() * 4));
      // The last step is shortened to land exactly on end, so the iterator does not move past the
      // data.
      for (auto it = begin; it < end; it += std::min<long>(stride, static_cast<long>(end - it))) {
        // NaN stands for a cell without a value and has no position to mark.
        if (std::isnan(it->value)) continue;
        const QPointF p(ax * it->key + bx, ay * it->value + by);
        if (p.x() < area.left() || p.x() > area.right() || p.y() < area.top() || p.y() > area.bottom()) continue;
        // Cells are numbered row by row. The range check above keeps both parts of the index from
        // going negative or past the grid.
        const size_t c = static_cast<size_t>((static_cast<int>(p.y()) - area.top()) / cell) * static_cast<size_t>(cols) +
                         static_cast<size_t>((static_cast<int>(p.x()) - area.left()) / cell);
        if (taken[c]) continue;
        const double dx = p.x() - last.x(), dy = p.y() - last.y();
        // The cell test alone would let two marks touch across a cell border: offsets 5 and 6 lie
        // in different cells, one pixel apart. This test compares against the mark drawn last.
        if (dx * dx + dy * dy < minSq) continue;
        taken[c] = true;
        // Half the stamp's 7 pixels are subtracted so that the disc is centred on the point.
        painter->drawPixmap(QPointF(p.x() - 3.5, p.y() - 3.5), stamp);
        last = p;
        ++drawn;
      }
    }
  }

private:
  CChartVEL2* chart_;
};

CChartVEL2::CChartVEL2(QWidget* parent) : QCustomPlot(parent) {
  setObjectName("logbook_graph");
  setProperty("velControlId", 13511);
  for (size_t i = 0; i < colors_.size(); ++i) colors_[i] = logbook::views::DefaultSeriesColor(i);
  setNoAntialiasingOnDrag(true);
  // The layer must exist before setLayer names it below. It lies directly above "main", where the
  // graphs are, so the marks cover the lines.
  addLayer("marks", layer("main"), QCustomPlot::limAbove);
  // The plot becomes the parent object and deletes the marks with itself.
  marks_ = new PointMarks(this, this);
  marks_->setLayer("marks");
  setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  setMouseTracking(true);  // the coordinate trace follows the cursor without a button held
  // Dragging and zooming act on time only. The value range is set by FitValueAxis.
  axisRect()->setRangeDrag(Qt::Horizontal);
  axisRect()->setRangeZoom(Qt::Horizontal);
}

CChartVEL2::~CChartVEL2() = default;

int CChartVEL2::MarksDrawn() const { return marks_->drawn; }

// Remembers the file, so that later colour and note changes are written back to it. The keys count
// from 1, slot 0 being "Color_1". The present colour is passed as the default for its key.
void CChartVEL2::LoadSettings(const std::filesystem::path& settingsFile) {
  settings_ = settingsFile;
  for (size_t i = 0; i < colors_.size(); ++i) {
    std::string key = "Color_" + std::to_string(i + 1);
    colors_[i] = static_cast<uint32_t>(
        velmora::ini::getInt(settings_, "Graph", key, static_cast<int32_t>(colors_[i])));
  }
  note_ = velmora::ini::getInt(settings_, "Graph", "Note", 1) != 0;
}

uint32_t CChartVEL2::SeriesColor(size_t series) const { return colors_[logbook::views::ColorSlot(series)]; }

// Without a settings file the colour lasts for the life of the widget and the call reports
// success. Graphs already on screen keep their pen until ShowEvent builds them again.
bool CChartVEL2::SetSlotColor(size_t slot, uint32_t colorref) {
  slot = logbook::views::ColorSlot(slot);
  colors_[slot] = colorref;
  if (settings_.empty()) return true;
  return velmora::ini::writeString(settings_, "Graph", "Color_" + std::to_string(slot + 1), std::to_string(colorref));
}

void CChartVEL2::SetNoteFlag(bool on) {
  note_ = on;
  // The flag is stored even when there is nothing to show; the legend appears only if there are
  // graphs to list.
  legend->setVisible(on && graphCount() > 0);
  if (!settings_.empty()) velmora::ini::writeString(settings_, "Graph", "Note", on ? "1" : "0");
  replot();
}

// Returns the plot to one empty pane. The user's choices, such as split, markers, lines and grid,
// are kept and applied again by ShowEvent.
void CChartVEL2::Clear() {
  // The graphs go first, because they refer to axes of the panes that are removed below.
  clearGraphs();
  clearItems();
  // clearItems has deleted the text item, so the pointer must not be used any more.
  note_item_ = nullptr;
  // Back to one pane.
  QCPAxisRect* primary = axisRect(0);
  // The first pane stays, since xAxis and yAxis belong to it and are used throughout the class.
  for (QCPAxisRect* pane : panes_)
    if (pane != primary) plotLayout()->remove(pane);
  // Removing panes leaves empty cells in the layout; simplify drops them so they take no space.
  plotLayout()->simplify();
  panes_.clear();
  legend->setVisible(false);
  large_ = false;
  tickStep_.reset();
  timeRange_ = QCPRange(0, 1);
  // Replaces the event's step ticker, whose start and step belong to the event just removed.
  xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
  yAxis->setLabel(QString());
}

QString CChartVEL2::NoteText() const { return note_item_ ? note_item_->text() : QString(); }

// Shows a text in place of the graphs. The result 0 is the number of graphs, as ShowEvent reports
// it.
int CChartVEL2::ShowMessage(const QString& text) {
  Clear();
  note_item_ = new QCPItemText(this);
  // Absolute pixels keep the note in place whatever the axis ranges are.
  note_item_->position->setType(QCPItemPosition::ptAbsolute);
  note_item_->position->setCoords(80 + 150, 35 + 20);
  note_item_->setText(text);
  // The note is set in Arial 16 pixels high.
  QFont noteFont("Arial");
  noteFont.setPixelSize(16);
  note_item_->setFont(noteFont);
  note_item_->setColor(QColor(70, 130, 180));
  note_item_->setBrush(QColor(176, 196, 222, 102));
  note_item_->setPen(QPen(QColor(70, 130, 180, 102)));
  note_item_->setPadding(QMargins(5, 5, 5, 5));
  replot();
  return 0;
}

// Rebuilds the plot from the event and its sheet and returns the number of graphs. The view flags
// set earlier, split and markers among them, decide the layout.
int CChartVEL2::ShowEvent(const logbook::EventAll& event, const logbook::views::SheetTable& sheet,
                          const logbook::SensorContext& ctx) {
  Clear();
  const size_t records = event.GetRecordCount();
  // Decided before any graph exists, because SetMarkersAndLines and the marks layer both choose
  // the kind of mark by it.
  large_ = records > kLargeEvent;
  // Columns of the graphed sensors: all but position sensors.
  struct Series {
    size_t column;
    size_t sensor;
    QString group;  // the column's head: the sensor with its unit
    QString name;   // the measurement's, then the series'
    int measurement;
  };
  std::vector<Series> series;
  std::vector<size_t> graphedSensors;
  std::vector<QString> paneTitles;
  // The column index moves along with the sensors, starting after the leading columns. Columns of
  // a skipped position sensor are still counted, or the following sensors would read the wrong
  // data.
  size_t column = static_cast<size_t>(sheet.leading);
  const size_t columns = sheet.Columns();
  for (size_t s = 0; s < event.sensors.size() && column < columns; ++s) {
    const auto& sensor = event.sensors[s];
    const bool skip = sensor.Is3DPosition(ctx);
    if (!skip) {
      graphedSensors.push_back(s);
      paneTitles.push_back(QString::fromStdU16String(sensor.FormatNameWithUnit(event.header, ctx)));
    }
    for (int n = 0; n < sensor.measureColumnCount && column < columns; ++n, ++column) {
      if (skip) continue;
      QString title = column < sheet.titles.size() ? QString::fromStdU16String(sheet.titles[column]) : QString();
      // A head such as "CO (ppm)\n(STEL)" splits into the group "CO (ppm)" and the measurement
      // "STEL", its outer brackets removed. A head without a line feed, or starting with one, is
      // used whole as the group.
      qsizetype lf = title.indexOf('\n');
      QString group = lf >= 1 ? title.left(lf) : title;
      QString measure = lf >= 1 ? title.mid(lf + 1) : QString();
      if (measure.startsWith('(') && measure.endsWith(')')) measure = measure.mid(1, measure.size() - 2);
      series.push_back({column, s, group, measure, n});
    }
  }
  // One sensor cannot be split, so the flag is dropped here and later code may rely on split
  // meaning at least two panes.
  splitAllowed_ = graphedSensors.size() > 1;
  if (!splitAllowed_) split_ = false;
  // Series names: the sensor with its unit and the measurement; split, each
  // pane's title carries the unit, so the series name leaves it out. The
  // dose of a gamma sensor is no rate: its series loses the first "/h".
  for (auto& one : series) {
    const auto& sensor = event.sensors[one.sensor];
    // In one pane the result reads "CO (ppm)(STEL)"; the unit is then part of the series name, as
    // no pane title shows it.
    const QString base = split_ ? QString::fromStdU16String(sensor.FormatName(event.header, ctx)) : one.group;
    QString name = one.name.isEmpty() ? base : QString("%1(%2)").arg(base, one.name);
    // Bit 0x80 of the measure mask has to be set, and only the sensor's last measurement column is
    // treated as the dose.
    const bool doseSeries = event.header.IsFHLFamily() && sensor.IsGamma(ctx) &&
                            (sensor.GetMeasureMask(event.header) & 0x80) &&
                            sensor.IsLastMeasureColumn(one.measurement);
    if (doseSeries) {
      const qsizetype at = name.indexOf("/h");
      if (at >= 0) name.remove(at, 2);
    }
    one.name = name;
  }

  // The time range: the event's filter, else its first and last record.
  double from = event.sheet.firstRowTime, to = event.sheet.lastRowTime;
  // Only the first filter range counts. Each end is optional by itself, and a missing end keeps
  // the sheet's first or last time.
  if (!event.sheet.gridFilter.ranges.empty()) {
    const auto& r = event.sheet.gridFilter.ranges.front();
    if (r.from) from = *r.from;
    if (r.to) to = *r.to;
  }
  const size_t dateColumn = static_cast<size_t>(sheet.timeColumn);

  // Panes: one per graphed sensor when split, sharing the time axis.
  std::vector<QCPAxisRect*> paneOfSensor(event.sensors.size(), axisRect());
  // The existing pane is first in the list, so panes_[i] belongs to graphedSensors[i] when split.
  panes_.push_back(axisRect());
  if (split_ && graphedSensors.size() > 1) {
    // Starts at 1, because the first sensor uses the pane that is already there.
    for (size_t i = 1; i < graphedSensors.size(); ++i) {
      auto* rect = new QCPAxisRect(this);
      plotLayout()->addElement(static_cast<int>(i), 0, rect);
      rect->setRangeDrag(Qt::Horizontal);
      rect->setRangeZoom(Qt::Horizontal);
      panes_.push_back(rect);
      // The new pane's time axis follows the primary one. WheelZoom and FitWidth therefore change
      // xAxis alone and move all panes.
      connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), rect->axis(QCPAxis::atBottom),
              qOverload<const QCPRange&>(&QCPAxis::setRange));
    }
    for (size_t i = 0; i < graphedSensors.size(); ++i) paneOfSensor[graphedSensors[i]] = panes_[i];
  }

  // Points: NaN where a cell has no value, so the line has a gap there.
  const bool checkedRange = to >= from;
  std::vector<QVector<QCPGraphData>> points(series.size());
  const size_t rows = sheet.Rows();
  for (auto& p : points) p.reserve(static_cast<qsizetype>(rows));
  // Column by column: each column of the sheet is read once, in order.
  const auto& cols = *sheet.columns;
  // Two lists in step: keys[k] is the axis time of sheet row kept[k]. They are built once and used
  // by every series, so all graphs have the same keys.
  std::vector<double> keys;
  std::vector<uint32_t> kept;
  keys.reserve(rows);
  kept.reserve(rows);
  if (dateColumn < columns) {
    const auto& times = cols[dateColumn];
    for (size_t r = 0; r < rows; ++r) {
      // The summary rows and rows without a time have no place on the axis.
      const std::optional<double> when = times.Value(r);
      if (!when || !checkedRange || !logbook::views::TimeWithin(*when, from, to)) continue;
      keys.push_back(AxisSeconds(*when));
      kept.push_back(static_cast<uint32_t>(r));
    }
  }
  for (size_t i = 0; i < series.size(); ++i) {
    const auto& cells = cols[series[i].column];
    auto& out = points[i];
    for (size_t k = 0; k < kept.size(); ++k) {
      const std::optional<double> v = cells.Value(kept[k]);
      out.append(QCPGraphData(keys[k], v ? *v : std::numeric_limits<double>::quiet_NaN()));
    }
  }
  for (size_t i = 0; i < series.size(); ++i) {
    QCPAxisRect* pane = paneOfSensor[series[i].sensor];
    QCPGraph* g = addGraph(pane->axis(QCPAxis::atBottom), pane->axis(QCPAxis::atLeft));
    g->setName(series[i].name);
    // The colour goes by the position among the graphed series, so skipped sensors use up no
    // colour.
    QColor c = FromColorref(SeriesColor(i));
    g->setPen(QPen(c, 0));  // cosmetic: one pixel at any scale, and the fast path of the raster engine
    g->setAdaptiveSampling(true);
    // True declares the points already sorted by time, so the container does not sort them. The
    // sheet's rows must therefore come in ascending time, which the range searches of the marks
    // layer depend on.
    g->data()->set(points[i], true);
  }
  if (split_) {
    for (size_t i = 0; i < graphedSensors.size() && i < panes_.size(); ++i) {
      QCPAxis* y = panes_[i]->axis(QCPAxis::atLeft);
      y->setLabel(paneTitles[i]);
      QFont f = y->labelFont();
      f.setPixelSize(14);
      y->setLabelFont(f);
    }
  }

  // Time axis over the filter range; a reversed or empty range has no steps.
  tickStep_ = logbook::views::GraphTickStep(from, to, records);
  double x0 = AxisSeconds(from), x1 = AxisSeconds(to);
  // An axis needs a range wider than nothing, so an empty or reversed one is shown as a single
  // second.
  if (!(x1 > x0)) x1 = x0 + 1;
  // Kept as the limit for zooming out and as the range FitWidth returns to.
  timeRange_ = QCPRange(x0, x1);
  for (QCPAxisRect* pane : panes_) {
    QCPAxis* x = pane->axis(QCPAxis::atBottom);
    x->setTicker(QSharedPointer<QCPAxisTicker>(new StepTicker(x0, tickStep_ ? *tickStep_ * kSecondsPerDay : 0)));
    x->setRange(timeRange_);
    // Fitting needs the graphs' data in place, so it comes after the points have been set.
    FitValueAxis(pane->axis(QCPAxis::atLeft));
  }
  if (large_ && markers_ && lines_) {
    // Long events: the graphs' own markers would hide the lines.
  }
  // Graphs and panes are new, so the stored marker, line and grid choices are applied to them
  // again.
  SetMarkersAndLines(markers_, lines_);
  SetGridShown(grid_);
  legend->setVisible(note_ && graphCount() > 0);
  // One redraw when control returns to the event loop, however many
  // changes came before it.
  replot(QCustomPlot::rpQueuedReplot);
  return graphCount();
}

// Changes the graphs without redrawing; the caller replots. For long events the graphs' own
// scatter marks stay off, and the marks layer reads the stored flag at the next redraw.
void CChartVEL2::SetMarkersAndLines(bool markers, bool lines) {
  markers_ = markers;
  lines_ = lines;
  for (int i = 0; i < graphCount(); ++i) {
    QCPGraph* g = graph(i);
    g->setLineStyle(lines ? QCPGraph::lsLine : QCPGraph::lsNone);
    if (markers && !large_) g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 3));
    else g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
  }
}

// Applies to the panes that exist now and does not redraw; ShowEvent calls it again for new panes.
void CChartVEL2::SetGridShown(bool on) {
  grid_ = on;
  for (QCPAxisRect* pane : panes_) {
    pane->axis(QCPAxis::atBottom)->grid()->setVisible(on);
    pane->axis(QCPAxis::atLeft)->grid()->setVisible(on);
  }
}

// Positive steps narrow the time range around the given point, negative ones widen it. Two steps
// give 0.85 squared, 0.7225 of the range; minus two give about 1.384 times.
void CChartVEL2::WheelZoom(int steps, QPointF at) {
  if (steps == 0) return;
  QCPAxis* x = xAxis;
  // Zooming out stops at the event's time range.
  if (steps < 0 && x->range().size() >= timeRange_.size() * 0.999) return;
  const double factor = std::pow(0.85, steps);
  double centre = x->pixelToCoord(at.x());
  // Before the first layout the axis has no pixels to map.
  if (!std::isfinite(centre) || x->axisRect()->width() <= 0) centre = x->range().center();
  // Scaling around the time under the cursor keeps that time at the same pixel, unless the limits
  // below move the range.
  x->scaleRange(factor, centre);
  // The range is cut to the event's length first and then shifted inside, keeping its size. With
  // limits of 0 to 100, a range of -10 to 50 becomes 0 to 60, and 60 to 120 becomes 40 to 100.
  QCPRange r = x->range();
  if (r.size() > timeRange_.size()) r = timeRange_;
  if (r.lower < timeRange_.lower) r = QCPRange(timeRange_.lower, timeRange_.lower + r.size());
  if (r.upper > timeRange_.upper) r = QCPRange(timeRange_.upper - r.size(), timeRange_.upper);
  x->setRange(r);
  replot();
}

void CChartVEL2::wheelEvent(QWheelEvent* e) {
  // One notch of a common wheel is 120. Smaller movements, as touchpads send them, would divide to
  // 0, so the next line turns them into one step in their direction.
  int steps = e->angleDelta().y() / 120;
  if (steps == 0) steps = e->angleDelta().y() > 0 ? 1 : (e->angleDelta().y() < 0 ? -1 : 0);
  WheelZoom(steps, e->position());
  e->accept();
}

void CChartVEL2::mouseMoveEvent(QMouseEvent* e) {
  // The base class comes first, since it carries out the dragging; the trace only adds the
  // tooltip.
  QCustomPlot::mouseMoveEvent(e);
  if (!trace_) return;
  // The time and value under the cursor, in the pane it points at.
  for (QCPAxisRect* pane : panes_) {
    if (!pane->rect().contains(e->position().toPoint())) continue;
    const double t = pane->axis(QCPAxis::atBottom)->pixelToCoord(e->position().x());
    const double v = pane->axis(QCPAxis::atLeft)->pixelToCoord(e->position().y());
    // Read back as UTC, like the axis labels, so the tooltip and the axis agree.
    const QString when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(t * 1000.0), Qt::UTC).toString("HH:mm:ss");
    QToolTip::showText(e->globalPosition().toPoint(), QString("%1, %2").arg(when).arg(v, 0, 'f', 2), this);
    return;
  }
  QToolTip::hideText();
}

// Sets the primary time axis; the other panes follow through the connections made in ShowEvent.
void CChartVEL2::FitWidth() {
  xAxis->setRange(timeRange_);
  replot();
}

void CChartVEL2::FitValueAxis(QCPAxis* y) {
  // The values with a little room above and below, so the lowest and the
  // highest point (a 0 among them) and the top label stay inside the pane.
  y->rescale(true);
  // Adds 5 percent and a further 0.5 at each end: values of 0 to 40 give an axis from -2.5 to
  // 42.5. The fixed part still leaves room when the values hardly differ.
  const QCPRange r = y->range();
  y->setRange(r.lower - r.size() * 0.05 - 0.5, r.upper + r.size() * 0.05 + 0.5);
}

void CChartVEL2::FitHeight() {
  for (QCPAxisRect* pane : panes_) FitValueAxis(pane->axis(QCPAxis::atLeft));
  replot();
}

// Shows only the graphs of the pane at this position and returns true. If some graph is already
// hidden, it asks for a rebuild instead, which brings all of them back, and returns false. Without
// split panes, or outside them, nothing happens.
bool CChartVEL2::IsolatePaneAt(QPointF pos) {
  if (!split_) return false;
  QCPAxisRect* hit = nullptr;
  for (QCPAxisRect* pane : panes_)
    if (pane->rect().contains(pos.toPoint())) hit = pane;
  if (!hit) return false;
  bool allVisible = true;
  for (int i = 0; i < graphCount(); ++i) allVisible = allVisible && graph(i)->visible();
  if (!allVisible) {
    Q_EMIT rebuildRequested();
    return false;
  }
  for (int i = 0; i < graphCount(); ++i) graph(i)->setVisible(graph(i)->keyAxis()->axisRect() == hit);
  replot();
  return true;
}

void CChartVEL2::mouseDoubleClickEvent(QMouseEvent* e) {
  IsolatePaneAt(e->position());
  e->accept();
}

// The check marks are read from the chart while the menu is built, so a fresh menu is needed each
// time it is shown.
QMenu* CChartVEL2::BuildContextMenu() {
  auto* menu = new QMenu(this);
  auto add = [&](QMenu* m, const char* text, int id, bool checkable, bool checked) {
    QAction* a = m->addAction(QString::fromUtf8(text));
    a->setProperty("velCommandId", id);
    a->setCheckable(checkable);
    a->setChecked(checked);
    connect(a, &QAction::triggered, this, [this, id] { OnGraphCommand(id); });
    return a;
  };
  add(menu, "Point Marks", kPointMarks, true, markers_);
  // Checked when lines are off, but not on an empty plot.
  add(menu, "Scatter Graph", kScatter, true, graphCount() > 0 && !lines_);
  add(menu, "Trace Mouse Coordinates", kTrace, true, trace_);
  add(menu, "Axis", kAxis, true, grid_);
  menu->addSeparator();
  QMenu* fit = menu->addMenu("Fit...");
  add(fit, "Width", kFitWidth, false, false);
  add(fit, "Height", kFitHeight, false, false);
  add(fit, "Page", kFitPage, false, false);
  add(menu, "Properties", kProperties, false, false);
  menu->addSeparator();
  // Shown for every event, but usable only when the last ShowEvent found more than one sensor to
  // graph.
  add(menu, "Split by sensor", kSplit, true, split_)->setEnabled(splitAllowed_);
  add(menu, "Filter", kFilter, true, filterActive_);
  menu->addSeparator();
  add(menu, "Copy Graph", kCopy, false, false);
  add(menu, "Export Graph", kExport, false, false);
  add(menu, "Print Graph", kPrint, false, false);
  // Translation runs once all entries exist, submenu included.
  modkit_ui::TranslateMenu(menu, Module().langFile, Module().language, true);
  return menu;
}

void CChartVEL2::contextMenuEvent(QContextMenuEvent* e) {
  QMenu* menu = BuildContextMenu();
  // popup returns at once, so the menu cannot be deleted here; it deletes itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(e->globalPos());
}

// The first group is passed on and not carried out here, so that the receiver can change the
// matching button and the chart together.
void CChartVEL2::OnGraphCommand(int id) {
  switch (id) {
    case kPointMarks:
    case kScatter:
    case kTrace:
    case kAxis:
    case kFitWidth:
    case kFitHeight:
    case kFitPage:
    case kProperties: Q_EMIT propertyRequested(id); break;
    case kCopy: QApplication::clipboard()->setPixmap(toPixmap()); break;
    case kExport: ExportGraph(); break;
    case kPrint: PrintGraph(); break;
    case kSplit:
      // Only the flag changes here. The panes change when the listener calls ShowEvent, which
      // reads it.
      split_ = !split_;
      Q_EMIT rebuildRequested();
      break;
    case kFilter: Q_EMIT filterRequested(); break;
    default: break;
  }
}

// Renders at the requested size, independent of the widget's own. A size of zero or less gives a
// null image; transparent parts come out white.
QImage CChartVEL2::RenderToBitmap(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  QPixmap pm = toPixmap(width, height, 1.0);
  QImage img(width, height, QImage::Format_ARGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.drawPixmap(0, 0, pm);
  p.end();
  return img;
}

// Writes the picture to a temporary file first and replaces the target only after that has
// succeeded. Any failure returns false.
bool CChartVEL2::SavePngTo(const QString& path) {
  QFileInfo target(path);
  // The temporary file lies in the target's own folder, so the final rename stays within one file
  // system.
  QTemporaryFile tmp(target.absolutePath() + "/.graph_XXXXXX.png");
  tmp.setAutoRemove(true);
  if (!tmp.open()) return false;
  // Opening was needed to create the file and its unique name. It is closed so that savePng can
  // write to it by name.
  tmp.close();
  if (!savePng(tmp.fileName(), width(), height())) return false;
  // QFile::rename does not overwrite, so an existing target has to go first.
  if (QFile::exists(path) && !QFile::remove(path)) return false;
  if (!QFile::rename(tmp.fileName(), path)) return false;
  // The file now has its final name, so the automatic removal meant for the failed cases is
  // switched off.
  tmp.setAutoRemove(false);
  return true;
}

void CChartVEL2::ExportGraph() {
  const std::string name = logbook::views::GraphPictureName(std::time(nullptr));
  QString path = modkit_ui::GetSaveFileName(this, QString(), Q(name), "PNG (*.png)");
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  // "graph" becomes "graph.png", while "graph.PNG" is left as it is.
  if (!path.endsWith(".png", Qt::CaseInsensitive)) path += ".png";
  if (!SavePngTo(path)) {
    std::string text = modkit::ReadLangString(Module().langFile, Module().language, "main", "saving_failed",
                                              "Failed to save the file.", 128);
    QMessageBox::critical(this, Q(Module().msgError), Q(text));
  }
}

void CChartVEL2::PrintGraph() {
  QPrinter printer;
  QPrintDialog dlg(&printer, this);
  if (dlg.exec() != QDialog::Accepted) return;
  QCPPainter painter(&printer);
  QRectF page = printer.pageRect(QPrinter::DevicePixel);
  // Each call switches on one mode and leaves the others, so both apply: vector output and no
  // cached pixmaps.
  painter.setMode(QCPPainter::pmVectorized);
  painter.setMode(QCPPainter::pmNoCaching);
  // The plot is laid out anew for the page size in device pixels, not scaled up from the screen.
  toPainter(&painter, static_cast<int>(page.width()), static_cast<int>(page.height()));
}

// --- tool strip -------------------------------------------------------------

namespace {

// One button of the strip: its command id, the language key with the English text as fallback, the
// picture id and the left edge in pixels.
struct ToolButton {
  int id;
  const char* key;
  const char* text;
  int bitmap;
  int left;
};

// Buttons are 40 wide and normally 45 apart. The steps to 231 and 370 are 49, leaving room for the
// separator lines at 226 and 365.
constexpr ToolButton kTools[] = {
    {CChartToolVEL2::kZoomIn, "graph_btn_zoom_in", "Zoom In", 1012, 2},
    {CChartToolVEL2::kZoomOut, "graph_btn_zoom_out", "Zoom Out", 1013, 47},
    {CChartToolVEL2::kFitWidth, "graph_btn_fit_width", "Fit Width", 1006, 92},
    {CChartToolVEL2::kFitHeight, "graph_btn_fit_height", "Fit Height", 1004, 137},
    {CChartToolVEL2::kFitPage, "graph_btn_fit_page", "Fit Page", 1005, 182},
    {CChartToolVEL2::kPointAndLine, "graph_btn_point_and_line", "Point and Line", 1009, 231},
    {CChartToolVEL2::kPointOnly, "graph_btn_point_only", "Point Only", 1010, 276},
    {CChartToolVEL2::kLineOnly, "graph_btn_line_only", "Line Only", 1007, 321},
    {CChartToolVEL2::kTooltip, "graph_btn_tooltip", "Tooltip", 1011, 370},
    {CChartToolVEL2::kAxis, "graph_btn_axis", "Axis", 1002, 415},
    {CChartToolVEL2::kNote, "graph_btn_note", "Note", 1008, 460},
};

}  // namespace

CChartToolVEL2::CChartToolVEL2(CChartVEL2* chart, QWidget* parent, const std::filesystem::path& langFile,
                               int language)
    : QWidget(parent), chart_(chart), separators_{226, 365} {
  setProperty("velControlId", 13512);
  for (const ToolButton& t : kTools) {
    auto* b = new modkit_ui::CBmpButton(this);
    std::string caption = modkit::ReadLangString(langFile, language, "main", t.key, t.text, 32);
    QPixmap pm = ModuleBitmap(t.bitmap);
    // The same picture serves for both states.
    b->Create(Q(caption), QRect(t.left, 2, 40, 32), this, t.id, pm, pm);
    connect(b, &QAbstractButton::clicked, this, [this, id = t.id] { OnCommand(id); });
    buttons_.push_back(b);
  }
  // The strip starts with the grid and the point-and-line mode framed; SyncWithChart later
  // replaces this with the chart's real state.
  Button(kAxis)->SetFrame(true);
  Button(kPointAndLine)->SetFrame(true);
}

// Finds a button by its control id and returns null for an unknown one. The callers use the result
// unchecked, so they must pass ids listed in kTools.
modkit_ui::CBmpButton* CChartToolVEL2::Button(int id) const {
  for (auto* b : buttons_)
    if (b->property("velControlId").toInt() == id) return b;
  return nullptr;
}

void CChartToolVEL2::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawTiledPixmap(rect(), ModuleBitmap(1003));
  p.setPen(Qt::black);
  // Qt draws a rectangle's outline one pixel beyond its width and height, so it is reduced by one
  // to stay visible at the right and bottom.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.setPen(QColor(128, 128, 128));
  for (int x : separators_) p.drawLine(x, 2, x, 34);
}

// At most one of the three mode buttons is framed; with neither markers nor lines none is. The
// redraw is done here because SetMarkersAndLines leaves it to its caller.
void CChartToolVEL2::SetMode(bool markers, bool lines) {
  Button(kPointAndLine)->SetFrame(markers && lines);
  Button(kPointOnly)->SetFrame(markers && !lines);
  Button(kLineOnly)->SetFrame(!markers && lines);
  chart_->SetMarkersAndLines(markers, lines);
  chart_->replot();
}

void CChartToolVEL2::OnCommand(int id) {
  const QPointF centre = chart_->axisRect()->rect().center();
  switch (id) {
    case kZoomIn: chart_->WheelZoom(2, centre); break;
    case kZoomOut: chart_->WheelZoom(-2, centre); break;
    case kTooltip:
      // The button's frame is the switch itself: it is flipped first, and the chart is then given
      // the new state. Axis and Note work the same way.
      Button(kTooltip)->SetFrame(!Button(kTooltip)->Frame());
      chart_->SetTraceShown(Button(kTooltip)->Frame());
      break;
    case kFitWidth: chart_->FitWidth(); break;
    case kFitHeight: chart_->FitHeight(); break;
    case kFitPage:
      chart_->FitWidth();
      chart_->FitHeight();
      break;
    case kPointAndLine: SetMode(true, true); break;
    case kPointOnly: SetMode(true, false); break;
    case kLineOnly: SetMode(false, true); break;
    case kAxis:
      Button(kAxis)->SetFrame(!Button(kAxis)->Frame());
      chart_->SetGridShown(Button(kAxis)->Frame());
      chart_->replot();
      break;
    case kNote:
      Button(kNote)->SetFrame(!Button(kNote)->Frame());
      chart_->SetNoteFlag(Button(kNote)->Frame());
      break;
    default: break;
  }
  // Gives the focus back to the parent after each command, so that keys do not stay with the
  // clicked button.
  if (parentWidget()) parentWidget()->setFocus();
}

// Translates the chart's menu ids into the strip's own commands. The marker and line entries flip
// one flag and keep the other: with both on, "Point Marks" leads to lines only.
void CChartToolVEL2::OnProperty(int id) {
  switch (id) {
    case CChartVEL2::kPointMarks: SetMode(!chart_->MarkersShown(), chart_->LinesShown()); break;
    case CChartVEL2::kScatter: SetMode(chart_->MarkersShown(), !chart_->LinesShown()); break;
    case CChartVEL2::kTrace: OnCommand(kTooltip); break;
    case CChartVEL2::kAxis: OnCommand(kAxis); break;
    case CChartVEL2::kFitWidth: OnCommand(kFitWidth); break;
    case CChartVEL2::kFitHeight: OnCommand(kFitHeight); break;
    case CChartVEL2::kFitPage: OnCommand(kFitPage); break;
    default: break;
  }
}

// Brings the buttons in line with the chart. It belongs after ShowEvent, which decides whether the
// data counts as large.
void CChartToolVEL2::SyncWithChart() {
  Button(kNote)->SetFrame(chart_->NoteFlag());
  Button(kPointOnly)->setEnabled(!chart_->LargeData());
  bool markers = chart_->MarkersShown(), lines = chart_->LinesShown();
  // Points alone are not offered for a long event, so that mode is changed to lines alone,
  // matching the button disabled above.
  if (chart_->LargeData() && markers && !lines) {
    markers = false;
    lines = true;
  }
  // SetMode also writes the mode back to the chart and redraws it, so a changed mode takes effect
  // at once.
  SetMode(markers, lines);
  Button(kAxis)->SetFrame(chart_->GridShown());
  Button(kTooltip)->SetFrame(chart_->TraceShown());
}

}  // namespace logbook_ui
