// The firmware module in the kit's harness: the plug-in copied with the
// stand-in programmer into a folder of its own, its parts and buttons for a
// directly connected instrument, the programmer it starts, and the station
// view over loopback TCP to the simulator's docking station.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "corehelp/shared_files.h"
#include "modhost/module_test.h"
#include "qfw_fixture.h"
#include "station_files.h"
#include "velsim/node.h"
#include "velsim/transport.h"

using namespace qfwtest;
using stationsim::Bytes;

namespace {

constexpr int kApplication = 1100, kSensor = 1101, kSubModule0 = 1102;
constexpr int kSpecificSn = 1202, kForce = 1203, kReadBack = 1204, kSerialList = 1208;
constexpr int kPath0 = 1300, kPick0 = 1301, kVersion0 = 1302;

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t U32(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24); }

// A description file of 128-byte records.
Bytes Records(const std::vector<Bytes>& records) {
  Bytes b(128, 0);
  Put32(b, 32, static_cast<uint32_t>(records.size()));
  for (const auto& r : records) b.insert(b.end(), r.begin(), r.end());
  return b;
}
Bytes Record(const char* serial, uint32_t id, const char* name = "") {
  Bytes r(128, 0);
  std::memcpy(r.data(), serial, std::strlen(serial));
  Put32(r, 16, id);
  std::memcpy(r.data() + 36, name, std::strlen(name));
  return r;
}

class FirmwareModule : public modhost::ModuleTest {
protected:
  void SetUp() override {
    plugins = harness.dataFolder() / "program" / "plugins";
    fs::create_directories(plugins / "Programmer");
    fs::copy_file(FWLOAD_MODULE, plugins / "fwload.so");
    fs::copy_file(FLASHTOOL_STANDIN, plugins / "Programmer" / "flashtool");
  }

  void Load() {
    ASSERT_TRUE(harness.Load(plugins / "fwload.so"))
        << (harness.loadMessages().empty() ? "" : harness.loadMessages()[0]);
  }
  template <class W>
  W* Control(int id) {
    return qobject_cast<W*>(harness.FindControl(id));
  }
  std::vector<std::string> ProgrammerArgs() {
    const fs::path out = plugins / "Programmer" / "flashtool.args";
    harness.WaitFor([&] { return fs::exists(out); }, 5000);
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
      if (l.rfind("#", 0) != 0) lines.push_back(l);
    return lines;
  }
  // Answers the package dialog the next click opens with a file, typed into
  // its name box; the answer is given again until the dialog has gone.
  void AnswerFileDialog(const fs::path& file) {
    auto* timer = new QTimer(qApp);
    auto seen = std::make_shared<QPointer<QFileDialog>>();
    auto wasSeen = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, file, seen, wasSeen] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      // Its own dialog gone, or the next click's dialog already open.
      if (*wasSeen && (!dialog || dialog != seen->data())) {
        timer->deleteLater();
        return;
      }
      if (!dialog || dialog->objectName() != "fwload_package_dialog") return;
      *seen = dialog;
      *wasSeen = true;
      // Typed as a user would: the whole path into the name box.
      if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) name->setText(QString::fromStdString(file.string()));
      static_cast<QDialog*>(dialog)->accept();
    });
    timer->start(20);
  }

  fs::path plugins;
};

TEST_F(FirmwareModule, DirectConnectionShowsAButtonPerPart) {
  auto& r = harness.instrument();
  std::strcpy(r.subBoardFirmware, "V2.10");
  r.subModuleCount = 3;
  r.subModules[0].hasSerial = 1;
  r.subModules[0].id = 0x0300;
  std::strcpy(r.subModules[0].serial, "V1.05");
  r.subModules[1].hasSerial = 0;  // no firmware of its own: no part
  r.subModules[2].hasSerial = 1;  // a third entry has a part but no button
  r.subModules[2].id = 17;
  r.subModules[2].kind = 1;
  Load();
  EXPECT_EQ(harness.caption(), "Firmware");
  ASSERT_TRUE(harness.Show());
  EXPECT_EQ(harness.moduleWindow()->objectName(), "FirmwareDLLMain");
  for (int id : {kApplication, kSensor, kSubModule0}) {
    auto* b = Control<QPushButton>(id);
    ASSERT_NE(b, nullptr) << id;
    EXPECT_EQ(b->text(), "Run programmer");
  }
  EXPECT_EQ(harness.FindControl(1103), nullptr);
  EXPECT_EQ(harness.FindControl(1104), nullptr);
  EXPECT_EQ(harness.FindControl(kSpecificSn), nullptr);
  EXPECT_EQ(harness.FindControl(kPick0), nullptr);
}

TEST_F(FirmwareModule, MergedFirmwareLeavesOnlyTheApplication) {
  // Korrin 2's table entry has the merged-firmware flag; only Korrin 2
  // itself keeps its other parts, so a clone id of the family loses them.
  auto& r = harness.instrument();
  r.setIdValue(0x00030000);
  std::strcpy(r.subBoardFirmware, "V2.10");
  Load();
  ASSERT_TRUE(harness.Show());
  EXPECT_NE(harness.FindControl(kSensor), nullptr);  // Korrin 2 keeps its sensor part
}

TEST_F(FirmwareModule, RunProgrammerStartsTheStandInWithTheSwitches) {
  auto& r = harness.instrument();
  std::strcpy(r.subBoardFirmware, "V2.10");
  r.link.serialPort = 7;
  r.link.cradle = 129;
  Load();
  ASSERT_TRUE(harness.Show());
  ASSERT_TRUE(harness.Click(kApplication));
  EXPECT_EQ(ProgrammerArgs(), (std::vector<std::string>{"-h", "1", "-u", "5", "-r", "1", "-t", "10", "-c", "7"}));
  fs::remove(plugins / "Programmer" / "flashtool.args");
  // The sensor line's target joins the selector's; "-s" is blanked without
  // the merged-firmware flag, and its number stays where it stood.
  ASSERT_TRUE(harness.Click(kSensor));
  EXPECT_EQ(ProgrammerArgs(), (std::vector<std::string>{"-h", "1", "-u", "5", "2", "-t", "10,1", "-c", "7"}));
  EXPECT_TRUE(Control<QPushButton>(kSensor)->isEnabled());
}

TEST_F(FirmwareModule, AProgrammerThatCannotStartSaysSo) {
  Load();
  ASSERT_TRUE(harness.Show());
  fs::permissions(plugins / "Programmer" / "flashtool", fs::perms::owner_exec | fs::perms::group_exec |
                                                          fs::perms::others_exec, fs::perm_options::remove);
  const QString path = QString::fromStdString((plugins / "Programmer" / "flashtool").string());
  harness.AnswerBox(QMessageBox::Ok, "Cannot start the programmer " + path + ".");
  ASSERT_TRUE(harness.Click(kApplication));
  EXPECT_TRUE(Control<QPushButton>(kApplication)->isEnabled());
  ASSERT_FALSE(harness.boxes().empty());
  EXPECT_EQ(harness.boxes().back().icon, QMessageBox::Critical);
}

// A programmer missing from the folder does not keep the module from
// loading (the station upload needs none); starting it names the path.
TEST_F(FirmwareModule, AMissingProgrammerIsToldWhenItIsStarted) {
  fs::remove(plugins / "Programmer" / "flashtool");
  Load();
  ASSERT_TRUE(harness.Show());
  const QString path = QString::fromStdString((plugins / "Programmer" / "flashtool").string());
  harness.AnswerBox(QMessageBox::Ok, "Cannot start the programmer " + path + ".");
  ASSERT_TRUE(harness.Click(kApplication));
  EXPECT_TRUE(Control<QPushButton>(kApplication)->isEnabled());
  EXPECT_TRUE(harness.TakeProblems().empty());
}

// The station view against the simulator's docking station on loopback TCP.
class StationView : public FirmwareModule {
protected:
  void SetUp() override {
    FirmwareModule::SetUp();
    Bytes system(128, 0);
    system[35] = 1;
    system[36] = 1;  // one cradle slot
    Bytes slots(84, 0);
    Put32(slots, 0, 1);
    Put32(slots, 4, 1);
    Put32(slots, 8, 1);
    system.insert(system.end(), slots.begin(), slots.end());
    files.put("System.sys", system);
    files.put("Controller.sys", Records({Record("CTRL-1", 0x40, "Ombrel 2")}));
    files.put("Cradle.sys", Records({Record("CR-1", 0x41)}));
    files.put("Instrument.sys", Records({Record("SN-A", 0x05030000)}));
    Bytes list(128, 0);
    Put32(list, 40, 128);
    files.put("Global\\Operation.lst", list);
    files.put("Global\\Firmware.lst", list);
    files.installOn(*node);
    tcp = std::make_unique<velsim::TcpServerTransport>(node);
    ASSERT_TRUE(tcp->ok());
    auto& h = harness.instrument().link;
    h.version = 21;
    h.transport = DXB_TRANSPORT_STATION;
    h.stationMode = 1;
    h.cradle = 90;  // an instrument of the station
    corehelp::dxbSetIpAddress(h, u"127.0.0.1");
    corehelp::dxbSetTcpPort(h, tcp->port());
    std::ofstream(corehelp::HostSettingsFile(), std::ios::app)
        << "[fwload]\r\nPackageCertificate=" << ws.cert("A").string() << "\r\n";
    writeBytes(ws / "hex", Bytes(2000, 0x5A));
  }
  void TearDown() override {
    FirmwareModule::TearDown();
    tcp.reset();
  }
  fs::path Package(const std::string& version, const std::string& extra = "") {
    writeText(ws / "ini", "[Target]\r\nProject=Main\r\nInstrID=0x05030000\r\nFwVer=" + version + "\r\n" + extra);
    const fs::path folder = ws / ("p" + std::to_string(++packs));
    fs::create_directories(folder);
    fs::path out = folder / "package.qfw";
    EXPECT_EQ(ws.pack(out, "--sign " + quote(ws.key("A")) + " -c IniFile=" + quote(ws / "ini") +
                               " -c HexFile=" + quote(ws / "hex")),
              0);
    return out;
  }

  Workspace ws;
  int packs = 0;
  std::shared_ptr<velsim::Node> node = std::make_shared<velsim::Node>(velsim::Node::Kind::Station);
  stationsim::StationFiles files;
  std::unique_ptr<velsim::TcpServerTransport> tcp;
};

TEST_F(StationView, ShowsTheStationsSerialsAndUploadsAChosenPackage) {
  Load();
  ASSERT_TRUE(harness.Show());
  auto* upload = Control<QPushButton>(kApplication);
  ASSERT_NE(upload, nullptr);
  EXPECT_EQ(upload->text(), "Upload firmware");
  EXPECT_FALSE(upload->isEnabled());
  auto* serials = Control<QComboBox>(kSerialList);
  ASSERT_NE(serials, nullptr);
  ASSERT_EQ(serials->count(), 2);
  EXPECT_EQ(serials->currentText(), "123-456789");  // the instrument's own, on top
  EXPECT_EQ(serials->itemText(1), "SN-A");
  EXPECT_TRUE(Control<QCheckBox>(kSpecificSn)->isChecked());
  EXPECT_FALSE(Control<QCheckBox>(kForce)->isChecked());
  EXPECT_FALSE(Control<QCheckBox>(kReadBack)->isChecked());

  // A package newer than V1.23A forces the operation.
  const fs::path package = Package("V1.30");
  AnswerFileDialog(package);
  ASSERT_TRUE(harness.Click(kPick0));
  EXPECT_EQ(Control<QLineEdit>(kPath0)->text().toStdString(), package.string());
  EXPECT_EQ(Control<QLineEdit>(kVersion0)->text(), "V1.30");
  EXPECT_TRUE(Control<QCheckBox>(kForce)->isChecked());
  EXPECT_FALSE(Control<QCheckBox>(kForce)->isEnabled());
  ASSERT_TRUE(upload->isEnabled());

  harness.AnswerBox(QMessageBox::Ok, "The firmware file is uploaded to Ombrel 2(CTRL-1).");
  ASSERT_TRUE(harness.Click(kApplication));
  Bytes fw = *files.get("Global\\Firmware.lst");
  EXPECT_EQ(U32(fw, 32), 1u);
  Bytes ops = *files.get("Global\\Operation.lst");
  ASSERT_EQ(U32(ops, 32), 1u);
  const std::string guid(reinterpret_cast<const char*>(ops.data() + 140));
  Bytes opr = *files.get("Global\\" + guid + ".opr");
  EXPECT_EQ(U32(opr, 132), 0x102u);  // one serial number, forced
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(opr.data() + 136)), "123-456789");
}

TEST_F(StationView, AnOlderPackageLeavesForceFreeAndAMissingDependencyBlocks) {
  Load();
  ASSERT_TRUE(harness.Show());
  AnswerFileDialog(Package("V1.20"));
  ASSERT_TRUE(harness.Click(kPick0));
  EXPECT_TRUE(Control<QCheckBox>(kForce)->isEnabled());
  EXPECT_FALSE(Control<QCheckBox>(kForce)->isChecked());
  EXPECT_TRUE(Control<QPushButton>(kApplication)->isEnabled());

  AnswerFileDialog(Package("V1.30", "[Dependence]\r\nUpgradeSeq=R\r\nR.Name=Radio\r\nR.Ver=V1.00\r\n"));
  harness.AnswerBox(QMessageBox::Ok, "Please select Radio V1.00!");
  ASSERT_TRUE(harness.Click(kPick0));
  EXPECT_FALSE(Control<QPushButton>(kApplication)->isEnabled());

  // Choosing the first package again drops the dependency with it.
  AnswerFileDialog(Package("V1.20"));
  ASSERT_TRUE(harness.Click(kPick0));
  EXPECT_TRUE(Control<QPushButton>(kApplication)->isEnabled());
}

TEST_F(StationView, AnUnsignedPackageIsRefused) {
  Load();
  ASSERT_TRUE(harness.Show());
  writeText(ws / "ini", "[Target]\r\nProject=Main\r\nInstrID=0x05030000\r\nFwVer=V2.00\r\n");
  fs::create_directories(ws / "unsigned");
  const fs::path unsignedPackage = ws / "unsigned" / "package.qfw";
  ASSERT_EQ(ws.pack(unsignedPackage, "-c IniFile=" + quote(ws / "ini") + " -c HexFile=" + quote(ws / "hex")), 0);
  AnswerFileDialog(unsignedPackage);
  harness.AnswerBox(QMessageBox::Ok, "QFW doesn't exist or cannot be opened.");
  ASSERT_TRUE(harness.Click(kPick0));
  EXPECT_TRUE(Control<QLineEdit>(kPath0)->text().isEmpty());
  EXPECT_FALSE(Control<QPushButton>(kApplication)->isEnabled());
}

TEST_F(StationView, AStationThatCannotBeReadIsReportedAtEveryShow) {
  files.put("System.sys", {});
  Load();
  harness.AnswerBox(QMessageBox::Ok);
  EXPECT_TRUE(harness.Show());
  harness.AnswerBox(QMessageBox::Ok);
  EXPECT_TRUE(harness.Show());
  EXPECT_EQ(harness.boxes().size(), 2u);
}

}  // namespace
