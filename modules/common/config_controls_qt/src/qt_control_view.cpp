/*
 * Implements the control view on Qt widgets: callers hold numeric handles, and the view maps them
 * to entries with a widget or a description still to be built. Controls with a build group get
 * their widgets together when one of them is first needed; until then some calls are queued and
 * replayed after the build. Get leads to the widget and may build, while Find answers from the
 * entry alone. Creation order, kept in order_, decides radio groups, siblings and which of two
 * equal ids is found. User actions come back as signals that carry the control id.
 */
#include "config_controls_qt/qt_control_view.h"

#include <algorithm>

#include <QApplication>
#include <QHeaderView>
#include <QTableWidgetItem>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "config_controls_qt/check_combo.h"
#include "config_controls_qt/controls.h"
#include "config_controls_qt/glance_list.h"
#include "config_controls_qt/grid_ctrl.h"

using config_controls::CheckItem;
using config_controls::CtrlDesc;
using config_controls::CtrlHandle;
using config_controls::CtrlKind;

namespace config_controls_qt {

namespace {
// Text crosses the view's interface as UTF-8. The size is passed along because a string_view need
// not end in a zero.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toStdString(); }
}  // namespace

// The client is both the owner of this object and the parent widget of the controls it makes.
QtControlView::QtControlView(QWidget* client) : QObject(client), client_(client) {}

QtControlView::~QtControlView() {
  // An entry that was not built yet has a null widget, for which delete does nothing.
  for (auto& [h, e] : controls_) delete e.widget.data();
}

// Leads to an entry whose widget exists, building the control's whole group first if it is still
// pending. Null means an unknown handle or no widget, so a caller that gets an entry may use its
// widget at once. Code that walks over many controls should use Find, or the walk would build
// them.
QtControlView::Entry* QtControlView::Get(CtrlHandle h) {
  auto it = controls_.find(h);
  if (it == controls_.end()) return nullptr;
  if (it->second.pending) BuildGroup(it->second.pending->buildGroup);
  return it->second.widget ? &it->second : nullptr;
}
const QtControlView::Entry* QtControlView::Get(CtrlHandle h) const {
  // Building a group changes no answer the view gives: a read may build.
  return const_cast<QtControlView*>(this)->Get(h);
}
// Gives the entry without building it, for questions that the stored kind, id, style or colour can
// answer. A pending control counts as existing; an entry with neither widget nor description does
// not.
const QtControlView::Entry* QtControlView::Find(CtrlHandle h) const {
  auto it = controls_.find(h);
  return it == controls_.end() || !(it->second.widget || it->second.pending) ? nullptr : &it->second;
}

// Counts the controls that have a widget; pending ones are left out.
size_t QtControlView::built() const {
  size_t n = 0;
  for (const auto& [h, e] : controls_) n += e.widget ? 1 : 0;
  return n;
}

// Tells whether a call may wait for the build. With 16 calls queued the next one gets false, goes
// on to Get, which builds the group and replays the 16, and then acts itself, so the order of the
// calls holds.
bool QtControlView::Keeps(CtrlHandle h) const {
  // A control that is given call after call (a download filling it) is
  // built rather than made to remember them all.
  constexpr size_t kMostKept = 16;
  auto it = controls_.find(h);
  return it != controls_.end() && it->second.pending && it->second.queued.size() < kMostKept;
}

void QtControlView::Keep(CtrlHandle h, std::function<void()> call) {
  // Call this only after Keeps said yes: at() throws for a handle that is not there.
  controls_.at(h).queued.push_back(std::move(call));
}

// Turns a group's descriptions into widgets in three passes: make the widgets, move tables below
// the controls they overlap, replay the queued calls. An unknown or already built group returns at
// once.
void QtControlView::BuildGroup(int group) {
  auto g = unbuilt_.find(group);
  if (g == unbuilt_.end()) return;
  const std::vector<CtrlHandle> handles = std::move(g->second);
  // The group leaves the map before anything is built, so a Get from within the build or the
  // replay finds no group and does not start it again.
  unbuilt_.erase(g);
  // Every widget first, in creation order, then the calls each was given.
  std::vector<std::pair<CtrlHandle, std::vector<std::function<void()>>>> calls;
  std::vector<ConfigGridCtrl*> grids;
  std::vector<QWidget*> shown;
  for (CtrlHandle h : handles) {
    auto it = controls_.find(h);
    // A handle whose control was destroyed before the build is still in the list and is passed
    // over.
    if (it == controls_.end() || !it->second.pending) continue;
    // Moving the description out ends the pending state. Keeps then says no, so the replayed calls
    // reach the widget instead of being queued again.
    const std::unique_ptr<CtrlDesc> desc = std::move(it->second.pending);
    QWidget* w = Build(h, *desc);
    // A table fills the client as it is when it is built, as the client's
    // layout has fitted the tables built before.
    if (auto* grid = qobject_cast<ConfigGridCtrl*>(w)) {
      FitGridToClient(grid, client_->size());
      grids.push_back(grid);
    } else if (w && desc->visible != 0) {
      shown.push_back(w);
    }
    Entry& e = controls_.find(h)->second;
    e.widget = w;
    // The calls are set aside until the group's widgets are in place and the tables have been
    // moved.
    if (!e.queued.empty()) calls.emplace_back(h, std::move(e.queued));
    e.queued.clear();
  }
  // A table that fills its page from the top would lie over the page's own
  // controls (a button above it): it starts below the lowest of those.
  for (ConfigGridCtrl* grid : grids) {
    if (grid->accessibleName() == QLatin1String("Cross Calibration")) continue;  // keeps its own place
    // The bottom of a QRect is its last row, hence the 1; the 8 is a gap. A button at y 40, 24
    // high, has its bottom at 63, so an overlapping table starts at 72. With no overlap it stays
    // at -1 and the table is not moved.
    int below = -1;
    for (QWidget* w : shown)
      if (w->geometry().intersects(grid->geometry())) below = std::max(below, w->geometry().bottom() + 1 + 8);
    if (below < 0) continue;
    grid->move(grid->x(), below);
    // The table has a new top, so its size is fitted once more.
    FitGridToClient(grid, client_->size());
  }
  // Replay goes control by control in creation order, and in the order given within a control. The
  // order of calls between different controls is not kept.
  for (auto& [h, list] : calls)
    for (auto& call : list) call();
}

// Asking for the widget counts as needing it, so this builds a pending group.
QWidget* QtControlView::Widget(CtrlHandle h) const {
  const Entry* e = Get(h);
  return e ? e->widget.data() : nullptr;
}

// Searches from the newest control back, so of two controls with the same id the later one is
// found. It goes through Find and builds nothing.
CtrlHandle QtControlView::ById(int id) const {
  for (auto it = order_.rbegin(); it != order_.rend(); ++it)
    if (const Entry* e = Find(*it); e && e->id == id) return *it;
  return config_controls::kNoControl;
}

// Chooses the Qt class for a kind and connects its signals to the view. SetText casts by kind
// without asking the widget, so a change of class for Text, Button, Check or Radio must be matched
// there. Geometry, id property and enabled state are left to Build.
QWidget* QtControlView::Make(const CtrlDesc& d) {
  const int id = d.id;
  switch (d.kind) {
    case CtrlKind::Button: {
      auto* b = new QPushButton(Q(d.caption), client_);
      b->setFlat(true);
      connect(b, &QPushButton::clicked, this, [this, id] { Q_EMIT command(id, kBnClicked); });
      return b;
    }
    case CtrlKind::Check: {
      auto* b = new QCheckBox(Q(d.caption), client_);
      b->setChecked(d.checked != 0);
      // clicked comes from the user's action and not from setChecked, so filling a page with
      // SetCheck sends no command.
      connect(b, &QCheckBox::clicked, this, [this, id] { Q_EMIT command(id, kBnClicked); });
      return b;
    }
    // The click is connected in Build, because its handler needs the control's handle and not just
    // the id.
    case CtrlKind::Radio: {
      auto* b = new QRadioButton(Q(d.caption), client_);
      // Groups follow the creation order, not the widget tree.
      b->setAutoExclusive(false);
      b->setChecked(d.checked != 0);
      return b;
    }
    case CtrlKind::GroupBox:
      return new QGroupBox(Q(d.caption), client_);
    case CtrlKind::Text: {
      auto* l = new QLabel(Q(d.caption), client_);
      l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      return l;
    }
    case CtrlKind::Static:
      return new VelStatic(d, client_);
    case CtrlKind::Combo: {
      auto* c = new QComboBox(client_);
      for (const auto& item : d.items) c->addItem(Q(item));
      // For a combo box, checked is the index of the selected item. With three items 0 to 2 select
      // one; 3 or -1 selects nothing.
      c->setCurrentIndex(d.checked >= 0 && static_cast<size_t>(d.checked) < d.items.size() ? d.checked : -1);
      // activated is sent when the user picks an entry, not when the code sets the index.
      connect(c, &QComboBox::activated, this, [this, id](int) { Q_EMIT command(id, kCbnSelChange); });
      return c;
    }
    case CtrlKind::CheckCombo: {
      auto* c = new CheckComboBox(client_);
      for (const auto& item : d.items) c->addItem(Q(item), 0);
      connect(c, &CheckComboBox::selChange, this, [this, id] { Q_EMIT command(id, kCbnSelChange); });
      return c;
    }
    case CtrlKind::DateTime: {
      auto* t = new VelDateTime(d, client_);
      // Qt sends dateTimeChanged for a value set by code as well as for one the user enters.
      connect(t, &QDateTimeEdit::dateTimeChanged, this, [this, id] { Q_EMIT command(id, kDtnDateTimeChange); });
      return t;
    }
    case CtrlKind::Edit: {
      if (d.multiLine) {
        // The default text goes in before the connection is made, so it sends no command. Later
        // changes do, including those from SetText, since textChanged does not tell the user from
        // the code.
        auto* t = new QPlainTextEdit(Q(d.defaultText), client_);
        t->setReadOnly(d.readOnly != 0);
        connect(t, &QPlainTextEdit::textChanged, this, [this, id] { Q_EMIT command(id, kEnChange); });
        return t;
      }
      auto* e = new VelEdit(d, client_);
      // textEdited leaves out changes made by code, unlike the signal of the multi-line edit
      // above.
      connect(e, &QLineEdit::textEdited, this, [this, id] { Q_EMIT command(id, kEnChange); });
      return e;
    }
    case CtrlKind::SpinEdit: {
      auto* s = new VelSpinEdit(d, client_);
      connect(s->Edit(), &QLineEdit::textEdited, this, [this, id] { Q_EMIT command(id, kEnChange); });
      return s;
    }
    case CtrlKind::Grid: {
      auto* g = new ConfigGridCtrl(id, client_);
      g->setAccessibleName(Q(d.caption));  // the window text the page layout looks at
      // The grid was given the control id when it was made, so its signals can be passed on as
      // they are.
      connect(g, &ConfigGridCtrl::endInplaceEdit, this, &QtControlView::gridEndEdit);
      connect(g, &ConfigGridCtrl::itemChanged, this, &QtControlView::gridItemChanged);
      return g;
    }
    case CtrlKind::GlanceList: {
      auto* l = new GlanceListBox(id, client_);
      connect(l, &GlanceListBox::endInplaceEdit, this, &QtControlView::gridEndEdit);
      return l;
    }
  }
  return nullptr;
}

// Makes the widget and gives it what the kinds have in common. Both ways of creation come through
// here, at once from Create and later from BuildGroup. Null means that Make knows no such kind.
QWidget* QtControlView::Build(CtrlHandle h, const CtrlDesc& desc) {
  QWidget* w = Make(desc);
  if (!w) return nullptr;
  w->setProperty("velControlId", desc.id);
  const config_controls::CtrlRect& r = desc.rect;
  // The rectangle holds edges, Qt wants sizes: left 10 and right 110 make a width of 100. Reversed
  // edges give 0.
  w->setGeometry(r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
  w->setEnabled(desc.enable != 0);
  // An explicit hide keeps the control out of sight when the client is shown; it appears when Show
  // asks for it.
  w->hide();
  // A frame lies beneath the controls it surrounds.
  if (desc.kind == CtrlKind::GroupBox) w->lower();
  if (desc.kind == CtrlKind::Radio)
    connect(static_cast<QRadioButton*>(w), &QRadioButton::clicked, this, [this, h] {
      // The group is put right before the command goes out, so a receiver that reads the group
      // finds the new choice. It also ticks the button again when a click on the chosen one has
      // just cleared it, as automatic exclusion is off.
      OnRadioClicked(h);
      if (const Entry* en = Find(h)) Q_EMIT command(en->id, kBnClicked);
    });
  return w;
}

// Registers a control and returns its handle, or kNoControl for a kind it does not know. With
// buildGroup 0 the widget is made now, otherwise the description is stored for BuildGroup.
CtrlHandle QtControlView::Create(const CtrlDesc& desc) {
  // A pending control is not made here, so an unknown kind has to be refused before a handle is
  // given out.
  switch (desc.kind) {
    case CtrlKind::Button: case CtrlKind::Check: case CtrlKind::Radio: case CtrlKind::GroupBox:
    case CtrlKind::Text: case CtrlKind::Static: case CtrlKind::Combo: case CtrlKind::CheckCombo:
    case CtrlKind::DateTime: case CtrlKind::Edit: case CtrlKind::SpinEdit: case CtrlKind::Grid:
    case CtrlKind::GlanceList:
      break;
    default:
      return config_controls::kNoControl;
  }
  const CtrlHandle h = next_;
  Entry e;
  e.kind = desc.kind;
  e.id = desc.id;
  e.groupStart = desc.groupStart != 0;
  // Read-only is put into the stored style of an edit, so GetStyle answers correctly even before
  // there is a widget.
  e.style = desc.style | (desc.kind == CtrlKind::Edit && desc.readOnly ? config_controls::kEsReadOnly : 0u);
  if (desc.buildGroup != 0) {
    // The description is copied, since the caller's own may be gone by the time the group is
    // built.
    e.pending = std::make_unique<CtrlDesc>(desc);
    unbuilt_[desc.buildGroup].push_back(h);
  } else {
    e.widget = Build(h, desc);
    if (!e.widget) return config_controls::kNoControl;
  }
  // The number is used up once creation has succeeded; a failed control takes no handle and leaves
  // no entry.
  ++next_;
  controls_.emplace(h, std::move(e));
  order_.push_back(h);
  return h;
}

// Deletes the widget and forgets the entry. The handle stays in order_, which is why walks over
// that list check it with Find.
void QtControlView::Destroy(CtrlHandle h) {
  auto it = controls_.find(h);
  if (it == controls_.end()) return;
  // An unbuilt control stays in its group's list: a handle is never given
  // again, and the build passes over what is gone.
  delete it->second.widget.data();
  controls_.erase(it);
  // With the last control gone the stale handles can go as well. next_ is left alone, so old
  // handles do not come to mean new controls.
  if (controls_.empty()) {
    order_.clear();
    unbuilt_.clear();
  }
}

// An unknown handle answers Button, just as a real button does, so this cannot serve to test
// whether a control exists.
CtrlKind QtControlView::Kind(CtrlHandle h) const {
  const Entry* e = Find(h);
  return e ? e->kind : CtrlKind::Button;
}
int QtControlView::Id(CtrlHandle h) const {
  const Entry* e = Find(h);
  return e ? e->id : 0;
}

void QtControlView::SetText(CtrlHandle h, std::string_view text) {
  // The queued call outlives this one, so it holds its own copy of the text and not the caller's
  // view.
  if (Keeps(h)) return Keep(h, [this, h, t = std::string(text)] { SetText(h, t); });
  Entry* e = Get(h);
  if (!e) return;
  QWidget* w = e->widget;
  const QString t = Q(text);
  // Labels and buttons, most of what a show pass writes, are known by their
  // kind (Make gave them that class) without asking the widget.
  if (e->kind == CtrlKind::Text) return static_cast<QLabel*>(w)->setText(t);
  if (e->kind == CtrlKind::Check || e->kind == CtrlKind::Radio || e->kind == CtrlKind::Button)
    return static_cast<QAbstractButton*>(w)->setText(t);
  // The class decides what text means here. For a plain combo box it picks the matching entry, and
  // text that is not in the list clears the selection. What fits none of the classes, such as a
  // grid, keeps it as its accessible name, where GetText looks too.
  if (auto* s = qobject_cast<VelSpinEdit*>(w)) s->SetText(t);
  else if (auto* l = qobject_cast<QLineEdit*>(w)) l->setText((e->style & config_controls::kEsUppercase) ? t.toUpper() : t);
  else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) p->setPlainText(t);
  else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(t);
  else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(t);
  else if (auto* lb = qobject_cast<QLabel*>(w)) lb->setText(t);
  else if (qobject_cast<CheckComboBox*>(w)) return;  // its text is the ticked entries
  else if (auto* c = qobject_cast<QComboBox*>(w)) c->setCurrentIndex(c->findText(t));
  else w->setAccessibleName(t);
}

std::string QtControlView::GetText(CtrlHandle h) const {
  const Entry* e = Get(h);
  if (!e) return {};
  QWidget* w = e->widget;
  if (auto* s = qobject_cast<VelSpinEdit*>(w)) return S(s->Text());
  if (auto* l = qobject_cast<QLineEdit*>(w)) return S(l->text());
  if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return S(p->toPlainText());
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return S(b->text());
  if (auto* g = qobject_cast<QGroupBox*>(w)) return S(g->title());
  if (auto* lb = qobject_cast<QLabel*>(w)) return S(lb->text());
  // Tested before the plain combo box, so that a tick list gives its ticked entries joined and not
  // a current item.
  if (auto* cc = qobject_cast<CheckComboBox*>(w)) return S(cc->JoinedText());
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentIndex() >= 0 ? S(c->currentText()) : std::string();
  if (auto* t = qobject_cast<QDateTimeEdit*>(w)) return S(t->text());
  return S(w->accessibleName());
}

// Any state but 0 counts as checked. Push buttons that cannot be checked, and other classes,
// ignore the call.
void QtControlView::SetCheck(CtrlHandle h, int state) {
  Entry* e = Get(h);
  if (!e) return;
  if (auto* b = qobject_cast<QAbstractButton*>(e->widget.data()); b && b->isCheckable()) b->setChecked(state != 0);
}
int QtControlView::GetCheck(CtrlHandle h) const {
  const Entry* e = Get(h);
  if (!e) return 0;
  auto* b = qobject_cast<QAbstractButton*>(e->widget.data());
  return b && b->isCheckable() && b->isChecked() ? 1 : 0;
}

// Collects the radio buttons from first on, in creation order, up to another kind of control or
// the next group start. With A (start), B and C (start), asking for A gives A and B. Destroyed
// controls are stepped over. A handle that is no radio button gives an empty list.
std::vector<CtrlHandle> QtControlView::RadioGroup(CtrlHandle first) const {
  std::vector<CtrlHandle> group;
  auto it = std::find(order_.begin(), order_.end(), first);
  if (it == order_.end()) return group;
  const Entry* e = Find(*it);
  if (!e || e->kind != CtrlKind::Radio) return group;
  group.push_back(*it);
  for (++it; it != order_.end(); ++it) {
    const Entry* n = Find(*it);
    if (!n) continue;
    if (n->kind != CtrlKind::Radio || n->groupStart) break;
    group.push_back(*it);
  }
  return group;
}

void QtControlView::OnRadioClicked(CtrlHandle h) {
  // The group is the run of radio buttons around h, from its group start.
  auto it = std::find(order_.begin(), order_.end(), h);
  if (it == order_.end()) return;
  CtrlHandle first = h;
  // Walks back from the clicked button to the start of its run. Another kind of control ends the
  // walk before it is taken in, a group start ends it after. The test for the beginning comes
  // last, so the iterator is not moved in front of the list.
  for (auto back = it;; --back) {
    const Entry* e = Find(*back);
    if (e) {
      if (e->kind != CtrlKind::Radio) break;
      first = *back;
      if (e->groupStart) break;
    }
    if (back == order_.begin()) break;
  }
  const auto group = RadioGroup(first);
  // The position of the clicked button within the group is the index to select.
  for (size_t i = 0; i < group.size(); ++i)
    if (group[i] == h) SetRadioGroupIndex(first, static_cast<int>(i));
}

// Checks the button at index and clears the others. An index outside the group, such as -1, clears
// the whole group. setChecked sends no clicked, so this does not lead back into OnRadioClicked.
void QtControlView::SetRadioGroupIndex(CtrlHandle first, int index) {
  const auto group = RadioGroup(first);
  for (size_t i = 0; i < group.size(); ++i)
    static_cast<QRadioButton*>(Get(group[i])->widget.data())->setChecked(static_cast<int>(i) == index);
}
// Gives the position of the first checked button, or -1 when none is checked.
int QtControlView::GetRadioGroupIndex(CtrlHandle first) const {
  const auto group = RadioGroup(first);
  for (size_t i = 0; i < group.size(); ++i)
    if (static_cast<QRadioButton*>(Get(group[i])->widget.data())->isChecked()) return static_cast<int>(i);
  return -1;
}

namespace {
QComboBox* Combo(QWidget* w) { return qobject_cast<QComboBox*>(w); }
}  // namespace

// Replaces the entries and leaves nothing selected. The call can wait for the build, unlike
// AddString, which has to return an index.
void QtControlView::SetItems(CtrlHandle h, std::string_view itemsText) {
  if (Keeps(h)) return Keep(h, [this, h, t = std::string(itemsText)] { SetItems(h, t); });
  Entry* e = Get(h);
  QComboBox* c = e ? Combo(e->widget) : nullptr;
  if (!c) return;
  // The page walk fills every new list: one insertion, not one per item.
  if (c->count() > 0) c->clear();
  QStringList list;
  for (const auto& item : config_controls::SplitComboItems(itemsText)) list << Q(item);
  c->addItems(list);
  // A combo box that was empty selects its first item when filled; this takes that back.
  c->setCurrentIndex(-1);
}
void QtControlView::ResetContent(CtrlHandle h) {
  Entry* e = Get(h);
  if (QComboBox* c = e ? Combo(e->widget) : nullptr) c->clear();
}
// Returns the index of the new entry, 3 when there were three before, or -1 if the control has no
// list.
int QtControlView::AddString(CtrlHandle h, std::string_view text) {
  Entry* e = Get(h);
  QComboBox* c = e ? Combo(e->widget) : nullptr;
  if (!c) return -1;
  const bool wasEmpty = c->count() == 0;
  c->addItem(Q(text), 0);
  // A list control selects nothing of itself when its first item arrives.
  if (wasEmpty) c->setCurrentIndex(-1);
  return c->count() - 1;
}
int QtControlView::GetCount(CtrlHandle h) const {
  const Entry* e = Get(h);
  QComboBox* c = e ? Combo(e->widget) : nullptr;
  return c ? c->count() : 0;
}
std::string QtControlView::GetItemText(CtrlHandle h, int index) const {
  const Entry* e = Get(h);
  QComboBox* c = e ? Combo(e->widget) : nullptr;
  return c && index >= 0 && index < c->count() ? S(c->itemText(index)) : std::string();
}
void QtControlView::SetItemData(CtrlHandle h, int index, intptr_t data) {
  Entry* e = Get(h);
  if (!e) return;
  if (auto* cc = qobject_cast<CheckComboBox*>(e->widget.data())) {
    if (index >= 0 && index < cc->count()) {
      cc->setItemData(index, static_cast<qlonglong>(data), Qt::UserRole);
      // In a tick list the data is also the tick: a value other than 0 ticks the entry and 0
      // clears it.
      cc->setItemData(index, data ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
    return;
  }
  if (QComboBox* c = Combo(e->widget); c && index >= 0 && index < c->count())
    c->setItemData(index, static_cast<qlonglong>(data), Qt::UserRole);
}
// 0 is the answer for stored zero data, a bad index and a control without a list alike.
intptr_t QtControlView::GetItemData(CtrlHandle h, int index) const {
  const Entry* e = Get(h);
  QComboBox* c = e ? Combo(e->widget) : nullptr;
  if (!c || index < 0 || index >= c->count()) return 0;
  return static_cast<intptr_t>(c->itemData(index, Qt::UserRole).toLongLong());
}
// An index outside the list clears the selection.
void QtControlView::SetCurSel(CtrlHandle h, int index) {
  Entry* e = Get(h);
  if (QComboBox* c = e ? Combo(e->widget) : nullptr) c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
}
int QtControlView::GetCurSel(CtrlHandle h) const {
  const Entry* e = Get(h);
  QComboBox* c = e ? Combo(e->widget) : nullptr;
  return c ? c->currentIndex() : -1;
}
int QtControlView::FindStringExact(CtrlHandle h, std::string_view text) const {
  const Entry* e = Get(h);
  QComboBox* c = e ? Combo(e->widget) : nullptr;
  // The whole text must match, including upper and lower case.
  return c ? c->findText(Q(text), Qt::MatchExactly | Qt::MatchCaseSensitive) : -1;
}
int QtControlView::SelectString(CtrlHandle h, std::string_view text) {
  Entry* e = Get(h);
  QComboBox* c = e ? Combo(e->widget) : nullptr;
  if (!c) return -1;
  // Looks for an entry that begins with the text, without regard to case: "ab" finds "ABC". If
  // none does, the selection stays as it was and -1 is returned.
  const int i = c->findText(Q(text), Qt::MatchStartsWith);
  if (i >= 0) c->setCurrentIndex(i);
  return i;
}

void QtControlView::SetDateTime(CtrlHandle h, const SystemTime& t) {
  Entry* e = Get(h);
  if (auto* d = e ? qobject_cast<VelDateTime*>(e->widget.data()) : nullptr) d->SetSystemTime(t);
}
SystemTime QtControlView::GetDateTime(CtrlHandle h) const {
  const Entry* e = Get(h);
  auto* d = e ? qobject_cast<VelDateTime*>(e->widget.data()) : nullptr;
  // A control without a date gives a default-constructed SystemTime.
  return d ? d->GetSystemTime() : SystemTime{};
}

void QtControlView::Enable(CtrlHandle h, bool enable) {
  if (Keeps(h)) return Keep(h, [this, h, enable] { Enable(h, enable); });
  if (Entry* e = Get(h)) e->widget->setEnabled(enable);
}
bool QtControlView::IsEnabled(CtrlHandle h) const {
  const Entry* e = Get(h);
  // Qt also reports a widget as disabled while its parent is, so this can be false although Enable
  // was given true.
  return e && e->widget->isEnabled();
}
// Hides the control for kSwHide and shows it for other commands, which Qt does not tell apart
// here. Showing builds a pending group.
void QtControlView::Show(CtrlHandle h, int showCommand) {
  // Hiding a control not yet built leaves it as it is: built hidden.
  if (showCommand == config_controls::kSwHide) {
    auto it = controls_.find(h);
    if (it != controls_.end() && it->second.pending) {
      it->second.visible = false;
      return;
    }
  }
  Entry* e = Get(h);
  if (!e) return;
  e->visible = showCommand != config_controls::kSwHide;
  e->widget->setVisible(e->visible);
}
bool QtControlView::IsVisible(CtrlHandle h) const {
  // What the page asked for: the client itself may be hidden.
  const Entry* e = Find(h);
  return e && e->visible;
}
uint32_t QtControlView::GetStyle(CtrlHandle h) const {
  const Entry* e = Find(h);
  return e ? e->style : 0;
}
// Stores the style and applies what the widget can take. A multi-line edit follows the read-only
// bit alone. The uppercase bit is read from the stored style when SetText next writes to a line
// edit.
void QtControlView::SetStyle(CtrlHandle h, uint32_t style) {
  Entry* e = Get(h);
  if (!e) return;
  e->style = style;
  if (auto* v = qobject_cast<VelEdit*>(e->widget.data())) v->SetRawStyle(style);
  else if (auto* p = qobject_cast<QPlainTextEdit*>(e->widget.data()))
    p->setReadOnly((style & config_controls::kEsReadOnly) != 0);
}
void QtControlView::SetFocus(CtrlHandle h) {
  if (Entry* e = Get(h)) e->widget->setFocus();
}
// A length of 0 or less lifts the limit by going back to the line edit's default of 32767, which
// GetTextLimit reports as 0.
void QtControlView::LimitText(CtrlHandle h, int length) {
  if (Keeps(h)) return Keep(h, [this, h, length] { LimitText(h, length); });
  Entry* e = Get(h);
  if (!e) return;
  if (auto* s = qobject_cast<VelSpinEdit*>(e->widget.data())) s->LimitText(length);
  else if (auto* l = qobject_cast<QLineEdit*>(e->widget.data())) l->setMaxLength(length > 0 ? length : 32767);
}
void QtControlView::SetRejectLetters(CtrlHandle h, bool reject) {
  if (Keeps(h)) return Keep(h, [this, h, reject] { SetRejectLetters(h, reject); });
  Entry* e = Get(h);
  if (auto* v = e ? qobject_cast<VelEdit*>(e->widget.data()) : nullptr) v->SetRejectLetters(reject);
}

namespace {
ConfigGridCtrl* Grid(QWidget* w) {
  if (auto* g = qobject_cast<ConfigGridCtrl*>(w)) return g;
  return nullptr;
}
}  // namespace

// The grid calls are not queued: the first one for a pending table builds its group. For a control
// that is no grid the setters do nothing and the getters give an empty or fixed answer.
void QtControlView::GridReset(CtrlHandle h) {
  Entry* e = Get(h);
  if (ConfigGridCtrl* g = e ? Grid(e->widget) : nullptr) g->ResetGrid();
}
void QtControlView::GridInsertColumn(CtrlHandle h, std::string_view title, int width) {
  Entry* e = Get(h);
  if (ConfigGridCtrl* g = e ? Grid(e->widget) : nullptr) g->InsertColumn(Q(title), width);
}
int QtControlView::GridColumnCount(CtrlHandle h) const {
  const Entry* e = Get(h);
  ConfigGridCtrl* g = e ? Grid(e->widget) : nullptr;
  return g ? g->columnCount() : 0;
}
std::string QtControlView::GridColumnTitle(CtrlHandle h, int col) const {
  const Entry* e = Get(h);
  ConfigGridCtrl* g = e ? Grid(e->widget) : nullptr;
  if (!g || col < 0 || col >= g->columnCount()) return {};
  const QTableWidgetItem* header = g->horizontalHeaderItem(col);
  // A column may have no header item, which reads as an empty title.
  return header ? S(header->text()) : std::string();
}
void QtControlView::GridMarkCell(CtrlHandle h, int row, int col) {
  Entry* e = Get(h);
  if (ConfigGridCtrl* g = e ? Grid(e->widget) : nullptr) g->MarkCell(row, col);
}
bool QtControlView::GridIsCellMarked(CtrlHandle h, int row, int col) const {
  const Entry* e = Get(h);
  ConfigGridCtrl* g = e ? Grid(e->widget) : nullptr;
  QTableWidgetItem* it = g ? g->GetCellItem(row, col) : nullptr;
  return it && it->data(ConfigGridCtrl::MarkedRole).toBool();
}
// When the control is no spin edit the result is false and low and high are left untouched.
bool QtControlView::GetSpinRange(CtrlHandle h, int& low, int& high) const {
  const Entry* e = Get(h);
  auto* s = e ? qobject_cast<VelSpinEdit*>(e->widget.data()) : nullptr;
  if (!s) return false;
  low = s->Low();
  high = s->High();
  return true;
}
int QtControlView::GridAddRow(CtrlHandle h, const std::vector<std::string>& cells) {
  Entry* e = Get(h);
  ConfigGridCtrl* g = e ? Grid(e->widget) : nullptr;
  return g ? g->AddRow(cells) : -1;
}
int QtControlView::GridRowCount(CtrlHandle h) const {
  const Entry* e = Get(h);
  ConfigGridCtrl* g = e ? Grid(e->widget) : nullptr;
  return g ? g->rowCount() : 0;
}
void QtControlView::GridSetCell(CtrlHandle h, int row, int col, std::string_view text) {
  Entry* e = Get(h);
  if (ConfigGridCtrl* g = e ? Grid(e->widget) : nullptr) g->SetCellText(row, col, Q(text));
}
std::string QtControlView::GridGetCell(CtrlHandle h, int row, int col) const {
  const Entry* e = Get(h);
  ConfigGridCtrl* g = e ? Grid(e->widget) : nullptr;
  return g ? S(g->GetCellText(row, col)) : std::string();
}
void QtControlView::GridSetCellOptions(CtrlHandle h, int row, int col, const std::vector<std::string>& options) {
  Entry* e = Get(h);
  ConfigGridCtrl* g = e ? Grid(e->widget) : nullptr;
  if (!g) return;
  QStringList list;
  for (const auto& o : options) list << Q(o);
  g->SetCellOptions(row, col, list);
}
void QtControlView::GridSetCellEditable(CtrlHandle h, int row, int col, bool editable) {
  Entry* e = Get(h);
  if (ConfigGridCtrl* g = e ? Grid(e->widget) : nullptr) g->SetCellEditable(row, col, editable);
}

void QtControlView::GridSetCellValidChars(CtrlHandle h, int row, int col, std::string_view chars) {
  Entry* e = Get(h);
  if (ConfigGridCtrl* g = e ? Grid(e->widget) : nullptr) g->SetCellValidChars(row, col, Q(chars));
}
// Mask and template are joined into one Qt input mask before the cell gets them.
void QtControlView::GridSetCellMask(CtrlHandle h, int row, int col, std::string_view mask, std::string_view templ) {
  Entry* e = Get(h);
  if (ConfigGridCtrl* g = e ? Grid(e->widget) : nullptr)
    g->SetCellMask(row, col, ConfigGridCtrl::InputMaskFrom(Q(mask), Q(templ)));
}
int QtControlView::GridColumnWidth(CtrlHandle h, int col) const {
  const Entry* e = Get(h);
  ConfigGridCtrl* g = e ? Grid(e->widget) : nullptr;
  return g && col >= 0 && col < g->columnCount() ? g->columnWidth(col) : 0;
}
void QtControlView::GridSetColumnWidth(CtrlHandle h, int col, int width) {
  Entry* e = Get(h);
  ConfigGridCtrl* g = e ? Grid(e->widget) : nullptr;
  if (g && col >= 0 && col < g->columnCount()) g->setColumnWidth(col, width);
}
void QtControlView::SetDateTimeFormat(CtrlHandle h, std::string_view format) {
  Entry* e = Get(h);
  if (auto* d = e ? qobject_cast<VelDateTime*>(e->widget.data()) : nullptr)
    d->setDisplayFormat(DateTimePictureToQt(format));
}
// Measures in the grid's own font, in pixels, for choosing a column width.
int QtControlView::GridTextWidth(CtrlHandle h, std::string_view text) const {
  const Entry* e = Get(h);
  ConfigGridCtrl* g = e ? Grid(e->widget) : nullptr;
  return g ? g->fontMetrics().horizontalAdvance(Q(text)) : 0;
}
void QtControlView::GridSetCellTextColor(CtrlHandle h, int row, int col, int32_t color) {
  Entry* e = Get(h);
  if (ConfigGridCtrl* g = e ? Grid(e->widget) : nullptr) g->SetCellTextColor(row, col, color);
}
int32_t QtControlView::GridGetCellTextColor(CtrlHandle h, int row, int col) const {
  const Entry* e = Get(h);
  ConfigGridCtrl* g = e ? Grid(e->widget) : nullptr;
  QTableWidgetItem* it = g ? g->GetCellItem(row, col) : nullptr;
  // -1 means that the cell has no colour of its own; packed colours are not negative.
  if (!it || !it->data(Qt::ForegroundRole).isValid()) return -1;
  const QColor c = it->foreground().color();
  // Red is in the lowest byte: red 255, green 128 and blue 0 give 0x0080FF.
  return c.red() | c.green() << 8 | c.blue() << 16;
}
void QtControlView::GridSetCellBackColor(CtrlHandle h, int row, int col, uint32_t color) {
  Entry* e = Get(h);
  if (ConfigGridCtrl* g = e ? Grid(e->widget) : nullptr) g->SetCellBackColor(row, col, color);
}
uint32_t QtControlView::GridGetCellBackColor(CtrlHandle h, int row, int col) const {
  const Entry* e = Get(h);
  ConfigGridCtrl* g = e ? Grid(e->widget) : nullptr;
  QTableWidgetItem* it = g ? g->GetCellItem(row, col) : nullptr;
  // The top byte is set here and stays 0 in a packed colour, so a cell without a background
  // differs from a black one, which gives 0.
  if (!it || !it->data(Qt::BackgroundRole).isValid()) return 0xFF000000u;
  const QColor c = it->background().color();
  return static_cast<uint32_t>(c.red() | c.green() << 8 | c.blue() << 16);
}
// 0 also comes back for a control that is not a line edit.
int QtControlView::GetTextLimit(CtrlHandle h) const {
  const Entry* e = Get(h);
  auto* l = e ? qobject_cast<QLineEdit*>(e->widget.data()) : nullptr;
  // 32767 is the line edit's own default: no limit was set.
  return l && l->maxLength() != 32767 ? l->maxLength() : 0;
}
CtrlHandle QtControlView::PreviousSibling(CtrlHandle h) const {
  auto it = std::find(order_.begin(), order_.end(), h);
  // A destroyed control may still stand in order_, hence the second test.
  if (it == order_.end() || !Find(h)) return config_controls::kNoControl;
  while (it != order_.begin()) {
    --it;
    if (Find(*it)) return *it;
  }
  return config_controls::kNoControl;
}
void QtControlView::GlanceEnableButtons(CtrlHandle h, bool enable) {
  Entry* e = Get(h);
  if (auto* l = e ? qobject_cast<GlanceListBox*>(e->widget.data()) : nullptr) l->EnableButtons(enable);
}
// Sets titles and widths from the left. Surplus columns stay: a list of five given three titles
// keeps its last two as they are. The width of 80 for an added column lasts until the loop below
// reaches it.
void QtControlView::GlanceSetColumns(CtrlHandle h, const std::vector<std::pair<std::string, int>>& columns) {
  Entry* e = Get(h);
  auto* l = e ? qobject_cast<GlanceListBox*>(e->widget.data()) : nullptr;
  if (!l) return;
  ConfigGridCtrl* g = l->Grid();
  // Rows keep their cells: only titles and widths change, columns are added
  // when the list has fewer.
  while (g->columnCount() < static_cast<int>(columns.size())) l->InsertColumn(g->columnCount(), QString(), 80);
  for (size_t i = 0; i < columns.size(); ++i) {
    const int col = static_cast<int>(i);
    // The table takes ownership of the header item and deletes the one it replaces.
    g->setHorizontalHeaderItem(col, new QTableWidgetItem(Q(columns[i].first)));
    g->setColumnWidth(col, columns[i].second);
  }
}
void QtControlView::GlanceSetNames(CtrlHandle h, const std::vector<std::string>& names) {
  Entry* e = Get(h);
  auto* l = e ? qobject_cast<GlanceListBox*>(e->widget.data()) : nullptr;
  if (!l) return;
  QStringList list;
  for (const auto& n : names) list << Q(n);
  l->SetNames(list);
}
void QtControlView::GlanceSelectItem(CtrlHandle h, int row) {
  Entry* e = Get(h);
  if (auto* l = e ? qobject_cast<GlanceListBox*>(e->widget.data()) : nullptr) l->SelectItem(row);
}

// Replaces the entries and their ticks in a tick combo or a glance list; other controls are left
// alone.
void QtControlView::SetCheckItems(CtrlHandle h, const std::vector<CheckItem>& items) {
  Entry* e = Get(h);
  if (!e) return;
  if (auto* cc = qobject_cast<CheckComboBox*>(e->widget.data())) {
    cc->clear();
    for (const auto& it : items) {
      cc->addItem(Q(it.text), 0);
      // The entry just added is the last one, so its index is the count less one.
      cc->SetItemCheck(cc->count() - 1, it.checked);
    }
    return;
  }
  if (auto* l = qobject_cast<GlanceListBox*>(e->widget.data())) {
    while (l->GetCount() > 0) l->Grid()->removeRow(0);
    // Rows take their names from the name list; names the caller brings
    // that the list lacks join it.
    for (const auto& it : items)
      if (!l->Names().contains(Q(it.text))) l->Names().append(Q(it.text));
    for (const auto& it : items) {
      // The names are complete by now, so indexOf finds each text. Items with equal text share the
      // index of the first such name.
      const int row = l->AddItem(Q(it.text), l->Names().indexOf(Q(it.text)));
      if (row >= 0) l->SetItemCheck(row, it.checked);
    }
    l->RefreshItems();
  }
}

// Gives entries and ticks in display order, in the form that SetCheckItems takes. Other controls
// give an empty list.
std::vector<CheckItem> QtControlView::GetCheckItems(CtrlHandle h) const {
  std::vector<CheckItem> out;
  const Entry* e = Get(h);
  if (!e) return out;
  if (auto* cc = qobject_cast<CheckComboBox*>(e->widget.data())) {
    for (int i = 0; i < cc->count(); ++i) out.push_back({S(cc->itemText(i)), cc->ItemChecked(i)});
  } else if (auto* l = qobject_cast<GlanceListBox*>(e->widget.data())) {
    for (int r = 0; r < l->GetCount(); ++r) out.push_back({S(l->GetItemText(r)), l->IsItemChecked(r)});
  }
  return out;
}

// Takes the colour with red in the lowest byte, so 0x0000FF is red. A negative value goes back to
// the application's text colour.
void QtControlView::SetTextColor(CtrlHandle h, int32_t color) {
  Entry* e = Get(h);
  if (!e) return;
  e->textColor = color;
  QPalette p = e->widget->palette();
  const QColor c = color < 0 ? QApplication::palette().color(QPalette::Text)
                             : QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
  // Widgets draw their text with different roles: edits with Text, labels with WindowText, buttons
  // with ButtonText. Setting the three saves asking for the class.
  p.setColor(QPalette::Text, c);
  p.setColor(QPalette::WindowText, c);
  p.setColor(QPalette::ButtonText, c);
  e->widget->setPalette(p);
}
int32_t QtControlView::GetTextColor(CtrlHandle h) const {
  const Entry* e = Find(h);
  return e ? e->textColor : -1;
}
void QtControlView::Beep() { QApplication::beep(); }
// Returns before the signal is sent; it goes out when the event loop next runs. If the view is
// destroyed first, Qt drops the call.
void QtControlView::PostItemMessage(int message, int id, intptr_t value) {
  QMetaObject::invokeMethod(
      this, [this, message, id, value] { Q_EMIT itemMessage(message, id, static_cast<qintptr>(value)); },
      Qt::QueuedConnection);
}

}  // namespace config_controls_qt
