#pragma once
// One upgrade run: every firmware entry of a package written into the
// instrument through its boot loader, across relays, or loaded through the
// controller's ISP when no boot loader answers. The run owns what it needs
// for its whole life (the port, the relay hops, the entries); the dialog
// hands it a snapshot and reads the outcome when it has ended.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "flashtool/dxb_wrapper.h"
#include "flashtool/package_reader.h"
#include "flashtool/road_sink.h"
#include "flashtool/serial_port.h"
#include "flashtool/settings.h"

namespace flashtool {

// Result codes of an entry or a run.
enum : int {
  kResultOk = 0,
  kResultNoPackage = 1,
  kResultTempFiles = 2,
  kResultThread = 3,
  kResultComPort = 4,
  kResultNoIdentity = 5,
  kResultMismatch = 6,
  kResultSbe = 7,
  kResultHex = 8,
  kResultInfo = 9,
  kResultErase = 11,
  kResultWrite = 12,
  kResultNoBootLoader = 14,
  kResultEscape = 15,
  kResultBootLoaderVersion = 22,
  kResultNoApp = 23,
  kResultSilent = 99,
};

struct RunOptions {
  int comPort = 1;
  uint16_t hostId = 1, unitId = 1, relayId = 1;
  uint16_t deviceNumber = 0xFFFF;
  bool useRelay = false;
  std::map<int, int> targets;
  bool showDetails = false;
  bool keepInfoAreas = true;
  RelayMap relays;
  std::map<std::string, int> bootPackages{{"3VOVI", 216}};
  // "BOOT" resource n is <bootFolder>/<n>.qfw.
  std::filesystem::path bootFolder;
  qfw::QfwOpenOptions packageOptions;
  OpenedPackage package;
  PortResolver resolver;
  Sleeper sleeper;
};

class UpgradeRun {
public:
  UpgradeRun(RunOptions options, RoadSink& sink);
  ~UpgradeRun();

  // 0 when the package can be run, else the code Start shows (1 or 2).
  int Check() const;
  // The worker: the run's code (0, or 4 and 15 when it ended early).
  int Run();
  // The finishing step after Run (starts the application again, resets
  // the relays, closes the port).
  void Finish(int code);

  const std::map<int, CFirmware>& Firmwares() const { return options_.package.firmwares; }
  // Why the COM port did not open (its device and the reason), when it did not.
  const std::string& PortProblem() const { return port_.OpenProblem(); }
  // The finishing step left the instrument in its boot loader on purpose:
  // its flash holds a half-written application.
  bool StayedInBootLoader() const { return stayedInBootLoader_; }
  int BootLoaderEntered() const { return bootLoaderEntered_; }
  int ExtraTime() const { return extra_; }
  const std::map<int, LinkHeader>& RelaySteps() const { return relaySteps_; }
  const std::vector<UnitEntry>& Units() const { return units_; }
  const std::map<int, int>& Targets() const { return options_.targets; }
  bool UseRelay() const { return options_.useRelay; }
  const std::string& ShownPackage() const { return shownPackage_; }

  // Relay path steps, public for their tests.
  void DiscoverUnits();
  bool SelectEntryPath(const CFirmware& entry);
  void BuildRelaySteps(LinkHeader& instrumentHop);
  int SetupRelays(int baud, bool bootLoaderPhase);
  void SetUnits(std::vector<UnitEntry> units) { units_ = std::move(units); }
  void SetChosenPath(std::map<int, int> path) { chosenPath_ = std::move(path); }

private:
  void log(std::string_view text);
  int runEntry(int key, bool& endRun);
  int checkInstrumentId(const CFirmware& e, const LinkHeader& hop);
  int checkFirmwareVersion(const CFirmware& e, const LinkHeader& hop);
  int askProceed();
  int getBootLoaderInfo(const CFirmware& e);
  int loadEmbeddedBootLoader(const std::string& name);
  int ispLoad(std::string_view hexText, bool& loaded);
  int entryHex(const CFirmware& e, std::string& text) const;
  bool openPort(int baud);
  void setTimeouts(int readMs);

  RunOptions options_;
  RoadSink& sink_;
  Sleeper sleep_;
  CSerialPort port_;
  std::unique_ptr<CDxbWrapper> link_;
  std::map<int, LinkHeader> relaySteps_;
  std::vector<UnitEntry> units_;
  std::map<int, int> chosenPath_;
  bool pathFilter_ = false;
  int bootLoaderEntered_ = 0;
  bool proceedWithoutInfo_ = false;
  int extra_ = 0;
  bool stayedInBootLoader_ = false;
  bool lastEntryIncomplete_ = false;
  std::string shownPackage_;
};

}  // namespace flashtool
