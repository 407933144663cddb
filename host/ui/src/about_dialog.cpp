/*
 * Fills the About dialog with two tables: the instruments the host supports, and the program's
 * modules with their versions. The module table is built from package files, whose XML names the
 * modules; each named file is then looked up on disk and its own bytes are searched for a version
 * text. All of this happens while the dialog is being constructed, so the tables are a snapshot
 * and the dialog appears only after the files have been read.
 */
#include "hostui/about_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include <algorithm>
#include <fstream>

#include "hostcore/instrument_info.h"
#include "hostcore/packages.h"
#include "modkit/lang_text.h"
#include "modkit_ui/lang_translate.h"
#include "hostui/main_window.h"

namespace hostui {

namespace fs = std::filesystem;

// Searches the file block by block and keeps a short tail between blocks, so a marker or version
// split across two reads is still found whole. A file that cannot be opened and one without a
// usable version both give "?".
std::string FileVersionOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return "?";
  // Built at run time, so that this program's own text does not hold the
  // whole marker where a scan of its file would find it.
  const std::string marker = std::string("VelmoraFile") + "Version:";
  constexpr size_t kBlock = 1 << 20;
  // A version longer than this is cut to 63 characters, not rejected.
  constexpr size_t kMaxVersion = 63;
  std::string window;
  std::vector<char> block(kBlock);
  bool more = true;
  while (more) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    std::streamsize got = in.gcount();
    // A short read puts the stream into a failed state, so this turns false for the last block,
    // which is still searched below before the loop ends.
    more = got > 0 && static_cast<bool>(in);
    if (got > 0) window.append(block.data(), static_cast<size_t>(got));
    size_t from = 0;
    // Stepping on by one byte lets the search continue past a marker that no version follows.
    for (size_t at; (at = window.find(marker, from)) != std::string::npos; from = at + 1) {
      size_t v = at + marker.size();
      // A marker near the end of the window is looked at again with the next block.
      if (more && window.size() - v < kMaxVersion + 1) break;
      std::string version;
      while (v < window.size() && version.size() < kMaxVersion) {
        // Unsigned, so that bytes from 0x80 up compare above 0x7E and end the version, as blanks
        // and control bytes do.
        unsigned char c = static_cast<unsigned char>(window[v++]);
        if (c < 0x21 || c > 0x7E) break;
        version.push_back(static_cast<char>(c));
      }
      // Text that does not begin with a digit is not taken as a version, and the search moves on
      // to the next marker.
      if (!version.empty() && version[0] >= '0' && version[0] <= '9') return version;
    }
    if (!more) break;
    // The marker has 19 characters, so 19 + 63 + 1 = 83 bytes stay. A marker put off above has
    // fewer than 64 bytes after it, so it starts within the last 82 bytes and survives the cut.
    size_t keep = marker.size() + kMaxVersion + 1;
    if (window.size() > keep) window.erase(0, window.size() - keep);
  }
  return "?";
}

namespace {

// Adds one package's modules to out; a package without the entry changes nothing. Broken XML ends
// the loop, and what was read before the error stays.
void readPackage(const hostcore::PackageReader& reader, const fs::path& package, const fs::path& programFolder,
                 ModuleList& out) {
  auto entry = reader(package, "ver_info");
  if (!entry) return;
  QXmlStreamReader xml(QByteArray::fromStdString(hostcore::XmlTextOfEntry(*entry)));
  int depth = 0;
  bool inContent = false;
  while (!xml.atEnd()) {
    auto token = xml.readNext();
    // Must come before the filter below, which skips end tags. Only the root (depth 1) and its
    // direct children (depth 2) matter; anything nested deeper is passed over.
    if (token == QXmlStreamReader::EndElement) --depth;
    if (token != QXmlStreamReader::StartElement) continue;
    ++depth;
    if (depth == 1) inContent = xml.name() == QLatin1String("content");
    if (depth != 2 || !inContent) continue;
    std::string name = xml.attributes().value("name").toString().toStdString();
    if (name.empty()) continue;
    if (xml.name() == QLatin1String("software")) {
      // The last name read wins, so a package read later replaces the name given by an earlier
      // one.
      out.softwareName = name;
    } else if (xml.name() == QLatin1String("module")) {
      // Only plain file names beside the program or among its plug-ins.
      if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name == "..") continue;
      std::error_code ec;
      fs::path path;
      // The program folder comes first, so a file there hides a plug-in of the same name. Modules
      // found in neither folder are not listed.
      for (const fs::path& folder : {programFolder, programFolder / "plugins"})
        if (fs::exists(folder / name, ec)) {
          path = folder / name;
          break;
        }
      if (path.empty()) continue;
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      // The length test keeps the subtraction from wrapping on short names; a file called just
      // ".exe" does not count.
      bool program = lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".exe") == 0;
      if (!program) {
        // Our programs carry no extension: a file that may be run counts as one.
        program = (fs::status(path, ec).permissions() & fs::perms::owner_exec) != fs::perms::none &&
                  lower.find(".so") == std::string::npos;
      }
      out.entries.push_back({name, FileVersionOf(path), program});
    }
  }
}

}  // namespace

// Reads the main package first, then the additional ones, which fixes both the order of the
// entries and whose software name stays.
ModuleList ReadModuleList(const hostcore::PackageReader& reader, const fs::path& programFolder) {
  ModuleList list;
  readPackage(reader, programFolder / "version.tpf", programFolder, list);
  std::vector<fs::path> extra;
  std::error_code ec;
  // A missing folder sets ec, so the loop body does not run and the list holds the main package
  // alone.
  for (fs::directory_iterator it(programFolder / "Additional", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".tpf") extra.push_back(it->path());
  // Directory iteration has no defined order; sorting keeps the table the same from run to run.
  std::sort(extra.begin(), extra.end());
  for (const auto& p : extra) readPackage(reader, p, programFolder, list);
  return list;
}

// main must not be null: text() reads the language settings through it from the first line on.
AboutDialog::AboutDialog(MainWindow* main) : QDialog(main), main_(main) {
  setWindowTitle(text("title", "About"));
  setWindowIcon(QIcon());
  auto* layout = new QVBoxLayout(this);
  product_ = new QLabel(this);
  product_->setProperty(modkit_ui::kControlIdProperty, 1024);
  QFont f = product_->font();
  f.setBold(true);
  product_->setFont(f);
  layout->addWidget(product_);
  auto* copyright = new QLabel(text("static_copyright", "Copyright (C) Velmora Studio developers"), this);
  copyright->setProperty(modkit_ui::kControlIdProperty, 1025);
  layout->addWidget(copyright);

  tabs_ = new QTabWidget(this);
  tabs_->setProperty(modkit_ui::kControlIdProperty, 1049);
  instruments_ = new QTreeWidget;
  instruments_->setProperty(modkit_ui::kControlIdProperty, 1045);
  instruments_->setRootIsDecorated(false);
  instruments_->setIconSize(QSize(kInstrumentIconSize, kInstrumentIconSize));
  instruments_->setHeaderLabels({text("list_index", "Index"), text("list_instrument_name", "Instrument"),
                                 text("list_library_info", "Library Information")});
  instruments_->header()->resizeSection(0, 50);
  instruments_->header()->resizeSection(1, 250);
  instruments_->header()->resizeSection(2, 150);
  modules_ = new QTreeWidget;
  modules_->setProperty(modkit_ui::kControlIdProperty, 1044);
  modules_->setRootIsDecorated(false);
  modules_->setHeaderLabels({text("list_module_name", "Module Name"), text("list_version", "Version")});
  modules_->header()->resizeSection(0, 250);
  modules_->header()->resizeSection(1, 120);
  // The trees were made without a parent; adding them as tabs gives them their owner.
  tabs_->addTab(instruments_, text("tab1", "Supported Instrumments"));
  tabs_->addTab(modules_, text("tab2", "Module Info"));
  layout->addWidget(tabs_);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(text("ok", "&OK"), QDialogButtonBox::AcceptRole);
  ok->setProperty(modkit_ui::kControlIdProperty, 1);
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  resize(520, 420);

  // Instruments: supported entries sorted by model name, numbered in that order.
  HostContext& ctx = main->context();
  struct Row {
    QString name, model, driver;
    uint8_t icon;
  };
  std::vector<Row> rows;
  for (const auto& [id, e] : ctx.instruments().table()) {
    if (e.supported != 1) continue;
    // Stops at the first zero or after n characters, so a field filled to its end is not read
    // past.
    auto w = [](const char16_t* t, size_t n) {
      size_t k = 0;
      while (k < n && t[k]) ++k;
      return QString::fromUtf16(t, static_cast<qsizetype>(k));
    };
    rows.push_back({w(e.name, 100), w(e.modelName, 100), w(e.driverVersion, 1024), e.icon});
  }
  // Entries with equal model names keep their table order.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.model < b.model; });
  int index = 1;
  for (const Row& r : rows) {
    auto* item = new QTreeWidgetItem(instruments_);
    item->setText(0, QString::number(index++));
    item->setTextAlignment(0, Qt::AlignCenter);
    // Both values go in with one arg call, so a "%2" inside a name is not taken for a placeholder.
    item->setText(1, QString("%1(%2)").arg(r.name, r.model).left(255));
    item->setIcon(1, ctx.instrumentImages().icon(r.icon));
    item->setText(2, r.driver);
  }
  // The columns are as wide as their longest entry, never narrower than
  // the dialog's own widths, so no instrument name is cut.
  for (int column : {1, 2}) {
    // Contents needing 310 pixels keep 310 in column 1, while contents needing 180 are widened
    // back to 250.
    const int least = column == 1 ? 250 : 150;
    instruments_->resizeColumnToContents(column);
    if (instruments_->header()->sectionSize(column) < least) instruments_->header()->resizeSection(column, least);
  }
  // Adds up everything beside the columns that takes width, including room for a vertical scroll
  // bar, so that the columns fit without sideways scrolling. The dialog is only ever widened here.
  const int wanted = instruments_->header()->length() + instruments_->frameWidth() * 2 +
                     layout->contentsMargins().left() + layout->contentsMargins().right() +
                     style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 16;
  if (wanted > width()) resize(wanted, height());

  ModuleList list = ReadModuleList(ctx.instruments().reader(), ctx.paths().programFolder);
  // Without a software name in the packages the product label stays empty.
  if (!list.softwareName.empty()) product_->setText(QString::fromStdString(list.softwareName));
  for (const auto& e : list.entries) {
    auto* item = new QTreeWidgetItem(modules_);
    item->setText(0, QString::fromStdString(e.name));
    item->setText(1, QString::fromStdString(e.version));
    item->setIcon(0, style()->standardIcon(e.program ? QStyle::SP_ComputerIcon : QStyle::SP_FileIcon));
  }
  tabs_->setCurrentIndex(0);
  ok->setFocus();
}

QString AboutDialog::text(const char* key, const char* dflt) const {
  return QString::fromStdString(modkit::ReadLangString(main_->context().paths().langFile,
                                               main_->context().settings.languageId, "dlg_about", key, dflt, 128));
}

std::unique_ptr<QDialog> MakeAboutDialog(MainWindow* main) { return std::make_unique<AboutDialog>(main); }

}  // namespace hostui
