/*
 * Runs instrument detection in the background and shows the answers as rows while they arrive. The
 * shared base owns the pass and the list; the pass reports through callbacks, which are queued to
 * the dialog's thread, so widgets are touched there alone. One dialog hands the chosen instrument
 * to the main window by message; the other looks for the instrument of an opened file, repeats
 * until something is found, and writes the choice straight into the host context. In both, the
 * list must exist before a pass starts, and closing signals the pass to stop.
 */
#include "hostui/detection_dialog.h"

#include <QDialogButtonBox>

#include <cstring>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "modcontract/module_contract.h"
#include "modkit/lang_text.h"
#include "modkit_ui/host_message.h"
#include "modkit_ui/lang_translate.h"
#include "modkit_ui/queued_call.h"
#include "hostui/main_window.h"
#include "hostui/port_label.h"
#include "hostui/prompter.h"
#include "platform/text.h"

namespace hostui {

using namespace hostcore;

namespace {

QString q16(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

// The row's selectable mark: every row detection adds carries it.
constexpr int kSelectableRole = Qt::UserRole + 2;
// The row's connection text, as the detection records know it.
constexpr int kConnectionRole = Qt::UserRole + 3;

// One third of the free height down from the main window's top, centred.
void placeDialogOver(QWidget* dialog, QWidget* main) {
  if (!main) return;
  QRect m = main->geometry();
  // Needs the dialog's final size, so callers resize first. With a main window at top 100 and 900
  // high, a dialog 420 high lands at 100 + 480 / 3 = 260.
  dialog->move(m.left() + (m.width() - dialog->width()) / 2, m.top() + (m.height() - dialog->height()) / 3);
}

}  // namespace

// Only prepares the pass, with this object as the receiver of its reports. Derived constructors
// start it once their widgets are there.
DetectionDialogBase::DetectionDialogBase(MainWindow* main, const char* section)
    : QDialog(main), main_(main), section_(section) {
  HostContext& ctx = main->context();
  pass_ = std::make_unique<DetectionPass>(ctx.detection(), *this, ctx.detectStop, ctx.detectionEnv);
}

DetectionDialogBase::~DetectionDialogBase() {
  // Stops and joins the pass before the widgets go; rows still queued for
  // this dialog are dropped with it.
  pass_.reset();
}

QString DetectionDialogBase::text(const char* key, const char* dflt, size_t size) const {
  const HostContext& ctx = main_->context();
  return QString::fromStdString(modkit::ReadLangString(ctx.paths().langFile, ctx.settings.languageId, section_, key, dflt, size));
}

// Column positions are relied on elsewhere: the serial is read back from column 2, and the
// connection is kept as data on column 3.
void DetectionDialogBase::makeList() {
  list_ = new QTreeWidget(this);
  list_->setProperty(modkit_ui::kControlIdProperty, 1001);
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setIconSize(QSize(kInstrumentIconSize, kInstrumentIconSize));
  list_->setHeaderLabels({text("listctrl_instrument", "Instrument"), text("listctrl_version", "Version"),
                          text("listctrl_sn", "Serial Number"), text("listctrl_comport", "COM Port"),
                          text("listctrl_baudrate", "Baudrate")});
  const int widths[] = {150, 70, 115, 75, 75};
  for (int i = 0; i < 5; ++i) list_->header()->resizeSection(i, widths[i]);
}

// Settings are copied into the configuration at each start, so a changed setting counts from the
// next pass on.
void DetectionDialogBase::startPass(DetectionMode mode, const DxbHeader& link) {
  HostContext& ctx = main_->context();
  DetectionConfig config;
  config.mode = mode;
  config.configuredLink = link;
  config.autoBaudRate = ctx.settings.autoBaudRate != 0;
  config.tcpPort = ctx.settings.tcpPort;
  config.clientAddress = velmora::utf8ToUtf16(ctx.settings.clientAddress);
  config.dumpEnabled = ctx.dumpEnabled ? 1 : 0;
  pass_->Start(config);
}

// The row is captured by value because the queued call runs after this function has returned, when
// the caller's object may be gone.
void DetectionDialogBase::OnInstrumentFound(const DetectionRow& row) {
  // A probe thread: hand a copy over to the dialog's own thread.
  modkit_ui::QueueCall(this, [this, row] {
    auto* item = new QTreeWidgetItem;
    item->setText(0, q16(row.name));
    item->setIcon(0, main_->context().instrumentImages().icon(row.icon));
    item->setText(1, q16(row.version));
    item->setText(2, q16(row.serial));
    // The row shows the device behind a COM number and keeps the
    // connection text the detection records are found by.
    item->setText(3, PortLabel(q16(row.connection)));
    item->setData(3, kConnectionRole, q16(row.connection));
    item->setText(4, q16(row.baud));
    // Set before the row can be selected below, since the selection handlers look for this mark to
    // enable their button.
    item->setData(0, kSelectableRole, true);
    // Probes answer in any order; rows stand in the order of their ports.
    list_->insertTopLevelItem(RowPlaceByPort(list_, q16(row.connection), 3, kConnectionRole), item);
    list_->resizeColumnToContents(0);
    list_->resizeColumnToContents(3);
    // Has to follow the insertion: an item that is in no tree yet ignores being selected.
    if (row.selected) item->setSelected(true);
    rowAdded();
  });
}

// The text is converted and copied on the calling thread; the list of problems itself is changed
// on the dialog's thread only and so needs no lock.
void DetectionDialogBase::OnPortProblem(const std::string& problem) {
  modkit_ui::QueueCall(this, [this, text = QString::fromStdString(problem)] { portProblems_ << text; });
}

void DetectionDialogBase::OnPassFinished(bool found) {
  modkit_ui::QueueCall(this, [this, found] { passFinished(found); });
}

// Reported apart from the end of the pass, so that a dialog can show a result while the pass is
// still in its closing pause.
void DetectionDialogBase::OnProbesFinished() {
  modkit_ui::QueueCall(this, [this] { probesFinished(); });
}

// Accepting, rejecting and closing the window all arrive here, so the stop signal is set however
// the dialog ends. Clearing the model code lifts the restriction the location dialog sets; for the
// other dialog it changes nothing. The pass is joined later, in the destructor.
void DetectionDialogBase::done(int r) {
  main_->context().detectStop.set();
  main_->context().detection().SetOpenedFromFileModelCode(std::nullopt);
  QDialog::done(r);
}

// ---------------------------------------------------------------------------

DetectionDialog::DetectionDialog(MainWindow* main, bool automatic)
    : DetectionDialogBase(main, "dlg_autodetect"), automatic_(automatic) {
  setWindowTitle(automatic ? text("title", "Automatic detection") : text("title_manual", "Manual detection"));
  auto* layout = new QVBoxLayout(this);
  makeList();
  layout->addWidget(list_);
  status_ = new QLabel(text("static_txtshow_1", "Detecting..."), this);
  status_->setProperty(modkit_ui::kControlIdProperty, 1002);
  layout->addWidget(status_);
  auto* buttons = new QDialogButtonBox(this);
  refresh_ = buttons->addButton(text("button_refresh", "&Refresh"), QDialogButtonBox::ActionRole);
  refresh_->setProperty(modkit_ui::kControlIdProperty, 1004);
  select_ = buttons->addButton(text("select", "&Select"), QDialogButtonBox::AcceptRole);
  select_->setProperty(modkit_ui::kControlIdProperty, 1000);
  QPushButton* cancel = buttons->addButton(text("cancel", "&Cancel"), QDialogButtonBox::RejectRole);
  cancel->setProperty(modkit_ui::kControlIdProperty, 2);
  layout->addWidget(buttons);
  // Refresh stays off until the pass reports its end, which keeps a second pass from being started
  // over a running one. Select waits for a selected row.
  refresh_->setEnabled(false);
  select_->setEnabled(false);
  connect(refresh_, &QPushButton::clicked, this, &DetectionDialog::refresh);
  connect(select_, &QPushButton::clicked, this, &DetectionDialog::select);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(list_, &QTreeWidget::itemSelectionChanged, this, &DetectionDialog::selectionChanged);
  // Queued, so that the tree has finished handling the double click before select() opens a
  // message box or closes the dialog.
  connect(list_, &QTreeWidget::itemDoubleClicked, this,
          [this] { QMetaObject::invokeMethod(this, &DetectionDialog::select, Qt::QueuedConnection); });
  resize(560, 400);
  placeDialogOver(this, main);
  cancel->setFocus();
  // Comes last because rows may be reported from here on, and they need the list and its
  // connections in place.
  startPass(automatic ? DetectionMode::Automatic : DetectionMode::Manual, main->context().current.link);
}

void DetectionDialog::selectionChanged() {
  bool any = false;
  for (QTreeWidgetItem* item : list_->selectedItems())
    if (item->data(0, kSelectableRole).toBool()) any = true;
  select_->setEnabled(any);
}

// Returns the dialog to its opening state. The port problems go too, or the next result would
// repeat those of the pass before.
void DetectionDialog::refresh() {
  list_->clear();
  portProblems_.clear();
  refresh_->setEnabled(false);
  select_->setEnabled(false);
  status_->setText(text("static_txtshow_1", "Detecting..."));
  startPass(automatic_ ? DetectionMode::Automatic : DetectionMode::Manual, main_->context().current.link);
}

void DetectionDialog::passFinished(bool found) {
  // The wording follows the pass's own verdict, not the number of rows in the list.
  QString status = found ? text("static_txtshow_2", "Detection complete.")
                         : text("static_txtshow_3", "No instrument found.");
  // Ports that did not open are told below, each with what to do about it.
  portProblems_.removeDuplicates();
  // Each problem gets its own line under the result, for instance "No instrument found." followed
  // by one line per port.
  if (!portProblems_.isEmpty()) status += "\n" + portProblems_.join("\n");
  status_->setText(status);
  refresh_->setEnabled(true);
}

// Takes the first selected row, from the top, that still has a detection record; further selected
// rows are ignored. If no record is found, the dialog stays open and nothing is handed over.
void DetectionDialog::select() {
  if (list_->selectedItems().isEmpty()) return;
  HostContext& ctx = main_->context();
  // The question is asked only when loaded modules would lose their data. Any answer but Yes
  // leaves the dialog and its rows as they were.
  if (ctx.modules().modulesLoaded()) {
    int answer = ShowMessage(this,
                             text("str_continueornot",
                                  "This operation will drop the current data. Would you like to continue?", 100),
                             text("msgbox_prompt", "PROMPT"), PromptIcon::Question, QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
  }
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list_->topLevelItem(i);
    if (!item->isSelected()) continue;
    // The kept connection text is used, not the visible one: a row may show "COM7 - /dev/ttyUSB0",
    // which the lookup would not know.
    std::u16string connection = item->data(3, kConnectionRole).toString().left(259).toStdU16String();
    auto record = FindDetectedByConnection(ctx.detection(), connection);
    if (!record) continue;
    // The main window copies the record from here when it takes the message.
    main_->instrumentHandover() = *record;
    // The message is only posted, so its pointer must outlive this dialog. That is why the record
    // is stored in the main window first.
    modkit_ui::PostHostMessage(main_, WM_HOST_INSTRUMENT_READY, 1, reinterpret_cast<quintptr>(&main_->instrumentHandover()));
    accept();
    return;
  }
}

// ---------------------------------------------------------------------------

DeviceLocationDialog::DeviceLocationDialog(MainWindow* main) : DetectionDialogBase(main, "dlg_detectonopen") {
  HostContext& ctx = main->context();
  setWindowTitle(text("title", "Detect on open", 64));
  auto* layout = new QVBoxLayout(this);
  auto* file = new QGroupBox(text("device_in_file", "Device information in the file", 128), this);
  file->setProperty(modkit_ui::kControlIdProperty, 1055);
  auto* form = new QFormLayout(file);
  auto readOnly = [this](const QString& value, int id) {
    auto* e = new QLineEdit(value, this);
    e->setReadOnly(true);
    e->setProperty(modkit_ui::kControlIdProperty, id);
    return e;
  };
  const auto& r = ctx.current;
  // Stops at the first zero or after n characters, whichever comes first, so a field without a
  // terminator is read no further than its end.
  auto wide = [](const char16_t* t, size_t n) {
    size_t k = 0;
    while (k < n && t[k]) ++k;
    return QString::fromUtf16(t, static_cast<qsizetype>(k));
  };
  form->addRow(text("device_location", "Device Location", 128), readOnly(q16(ConnectionText(r.link)), 1059));
  form->addRow(text("device_name", "Device Name", 128), readOnly(wide(r.productNameW, 100), 1052));
  form->addRow(text("device_sn", "Device SN", 128), readOnly(wide(r.serialW, 16), 1053));
  layout->addWidget(file);
  auto* available = new QGroupBox(text("device_available", "Available Device Location", 128), this);
  available->setProperty(modkit_ui::kControlIdProperty, 1058);
  auto* al = new QVBoxLayout(available);
  makeList();
  al->addWidget(list_);
  layout->addWidget(available);
  status_ = new QLabel(this);
  status_->setProperty(modkit_ui::kControlIdProperty, 1040);
  layout->addWidget(status_);
  auto* buttons = new QDialogButtonBox(this);
  apply_ = buttons->addButton(text("upload", "Apply the location", 64), QDialogButtonBox::AcceptRole);
  apply_->setProperty(modkit_ui::kControlIdProperty, 1054);
  apply_->setEnabled(false);
  QPushButton* cancel = buttons->addButton(text("cancel", "Cancel", 64), QDialogButtonBox::RejectRole);
  cancel->setProperty(modkit_ui::kControlIdProperty, 2);
  layout->addWidget(buttons);
  connect(apply_, &QPushButton::clicked, this, &DeviceLocationDialog::apply);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(list_, &QTreeWidget::itemSelectionChanged, this, &DeviceLocationDialog::selectionChanged);
  // Queued for the same reason as in the detection dialog: apply() may ask a question and close
  // the dialog, which should wait until the click is handled.
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (!list_->selectedItems().isEmpty()) QMetaObject::invokeMethod(this, &DeviceLocationDialog::apply, Qt::QueuedConnection);
  });
  resize(540, 420);
  placeDialogOver(this, main);
  // Only rows of the file's model while this dialog is open.
  ctx.detection().SetOpenedFromFileModelCode(GetModelCode(ctx.current.idValue()));
  // Runs when the event loop next gets control, after the constructor has finished.
  QMetaObject::invokeMethod(this, &DeviceLocationDialog::detect, Qt::QueuedConnection);
}

// Starts one round of the search. It is called once from the constructor and again after each
// round that leaves the list empty.
void DeviceLocationDialog::detect() {
  list_->clear();
  status_->setText(text("detecting", "Detecting...", 64));
  startPass(DetectionMode::Location, main_->context().current.link);
}

// Every pass ends with its result shown through the pause before the next
// one: what it found, or that nothing of the file's model answered.
void DeviceLocationDialog::probesFinished() {
  // Goes by the rows present, so the message agrees with what the user sees in the list.
  if (list_->topLevelItemCount() == 0) status_->setText(text("not_found", "Corresponding unit not found..", 64));
  else status_->setText(text("static_txtshow_2", "Detection complete.", 100));
}

// The pass's verdict is ignored; an empty list alone decides. Rounds therefore repeat until a row
// appears or the dialog is closed, and with one row present the search rests.
void DeviceLocationDialog::passFinished(bool) {
  if (list_->topLevelItemCount() == 0) QMetaObject::invokeMethod(this, &DeviceLocationDialog::detect, Qt::QueuedConnection);
}

void DeviceLocationDialog::selectionChanged() {
  bool any = false;
  for (QTreeWidgetItem* item : list_->selectedItems())
    if (item->data(0, kSelectableRole).toBool()) any = true;
  apply_->setEnabled(any);
}

// Tries the selected rows from top to bottom until one is applied. Refusing the question for one
// row moves on to the next selected row, so with two foreign serials selected the user may be
// asked twice.
void DeviceLocationDialog::apply() {
  HostContext& ctx = main_->context();
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list_->topLevelItem(i);
    if (!item->isSelected() || !item->data(0, kSelectableRole).toBool()) continue;
    // This dialog finds the record by the serial number shown, where the detection dialog goes by
    // connection.
    std::u16string serial = item->text(2).left(31).toStdU16String();
    auto record = FindDetectedBySerial(ctx.detection(), serial);
    if (!record) continue;
    // The length is bounded because a serial that fills all 16 bytes has no terminating zero.
    bool same = std::string(ctx.current.serial, strnlen(ctx.current.serial, 16)) ==
                std::string(record->info.serial, strnlen(record->info.serial, 16));
    if (applyRecord(*record, same)) return;
  }
}

// Puts the record into the host context and closes the dialog; false means the user refused and
// the context is untouched. A matching serial is applied without a question.
bool DeviceLocationDialog::applyRecord(const DetectedInstrument& record, bool sameSerial) {
  if (!sameSerial) {
    int answer = ShowMessage(this,
                             text("str_continueopen",
                                  "The serial number does not match with the instrument. Would you like to use the "
                                  "device location?",
                                  100),
                             text("msgbox_prompt", "PROMPT"), PromptIcon::Question, QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) return false;
  }
  HostContext& ctx = main_->context();
  // Replaces the whole current record, not just its link, so the serial and product name now come
  // from the detected instrument.
  ctx.current = record.info;
  StationTopology copy;
  std::vector<uint8_t> bytes;
  // The topology is copied by way of its byte form, so the context gets one of its own, rebuilt
  // from the bytes. If it cannot be serialized, the context receives a newly constructed topology,
  // not the previous one.
  if (SerializeTopology(record.topology, bytes)) ParseTopology(bytes.data(), bytes.size(), copy);
  ctx.topology = std::move(copy);
  accept();
  return true;
}

}  // namespace hostui
