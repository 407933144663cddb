/*
 * Programs the entries of a package into instruments over a serial port, directly or through up to
 * three relays. Run calls runEntry for the keys from the highest down to 0; each call picks a
 * path, sets up the relays, checks the instrument, moves it to its boot loader and writes the
 * flash. relaySteps_ holds the path in order, relays under 1 to 3 and the instrument under 100. A
 * failed step is stored in the entry and the run goes on, but a port that does not open ends it.
 * Finish belongs after Run, since it uses the state left there.
 */
#include "flashtool/road.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "flashtool/isp.h"
#include "platform/ini_file.h"

namespace flashtool {

namespace {

// A level missing from the path reads as 0, the same as a level with nothing chosen.
int level(const std::map<int, int>& m, int key) {
  auto it = m.find(key);
  return it == m.end() ? 0 : it->second;
}

// Returns a reference, so the empty record for an unknown key is static and outlives the call.
const RelayRecord& relayOf(const RelayMap& relays, int key) {
  static const RelayRecord none;
  auto it = relays.find(key);
  return it == relays.end() ? none : it->second;
}

LinkHeader hopOf(const RelayRecord& r, uint16_t relayId, uint16_t hostId, uint8_t port) {
  LinkHeader h;
  h.dxbVersion = static_cast<uint32_t>(r.dxbVersion);
  h.unitAddress = relayId;
  h.hostAddress = hostId;
  h.port = port;
  h.baud = static_cast<uint32_t>(r.baud);
  h.relayType = static_cast<uint32_t>(r.relayType);
  // A negative delay must become 0 before the cast, or it would turn into a huge unsigned wait.
  h.openDelayMs = static_cast<uint32_t>(std::max(0, r.openDelay));
  h.name = r.name;
  return h;
}

}  // namespace

// The parameter has been moved from by the time the sleeper is chosen, so the initialisers and the
// body read the member options_. The port gets its sleeper before the link is built on it.
UpgradeRun::UpgradeRun(RunOptions options, RoadSink& sink)
    : options_(std::move(options)), sink_(sink), sleep_(options_.sleeper ? options_.sleeper : RealSleeper()) {
  if (options_.resolver) port_.SetResolver(options_.resolver);
  port_.SetSleeper(sleep_);
  link_ = std::make_unique<CDxbWrapper>(port_, sleep_);
}

UpgradeRun::~UpgradeRun() = default;

void UpgradeRun::log(std::string_view text) {
  if (options_.showDetails) sink_.Log(text);
}

// Looks up the entries by name without extracting them. Run uses the package pointer without
// testing it, so a caller needs a 0 from here first.
int UpgradeRun::Check() const {
  if (!options_.package.package || !options_.package.package->IsOpen()) return kResultNoPackage;
  for (auto& [k, fw] : options_.package.firmwares)
    if (options_.package.package->FindEntry(fw.EntryName("IniFile")) < 0 ||
        options_.package.package->FindEntry(fw.EntryName("HexFile")) < 0)
      return kResultTempFiles;
  return 0;
}

bool UpgradeRun::openPort(int baud) { return port_.Open(options_.comPort, baud); }

void UpgradeRun::setTimeouts(int readMs) {
  port_.SetReadTimeout(readMs);
  port_.SetReadWindow(readMs);
  port_.SetWriteTimeout(200);
}

int UpgradeRun::entryHex(const CFirmware& e, std::string& text) const {
  std::vector<uint8_t> bytes;
  if (options_.package.package->ExtractEntry(e.EntryName("HexFile"), bytes) != qfw::QfwStatus::Ok)
    return kResultTempFiles;
  text.assign(bytes.begin(), bytes.end());
  return 0;
}

int UpgradeRun::Run() {
  bootLoaderEntered_ = 0;
  extra_ = 0;
  // A Yes to the missing device information answers for the whole run.
  proceedWithoutInfo_ = false;
  // SelectEntryPath clears options_.targets for each entry, so the path the user chose is kept
  // apart here.
  chosenPath_ = options_.useRelay ? options_.targets : std::map<int, int>{};
  auto& fws = options_.package.firmwares;
  // Levels count from 1, so the level numbered by the size is the deepest one: for {1:2, 2:3} it
  // is level 2 with value 3. Filtering applies only with several entries.
  pathFilter_ = !chosenPath_.empty() && level(chosenPath_, static_cast<int>(chosenPath_.size())) > 0 &&
                fws.size() > 1;
  for (auto& [k, fw] : fws) {
    fw.m_succeeded = 0;
    fw.m_resultCode = -1;
  }
  // Read as signed 16 bits, 65535 is -1 and counts as not set, just like 0. The relay name of key
  // 0 then supplies the number.
  if (static_cast<int16_t>(options_.deviceNumber) < 1 && !fws.empty())
    options_.deviceNumber = static_cast<uint16_t>(FindRelayByName(options_.relays, fws.begin()->second.m_relayName));
  relaySteps_.clear();
  units_.clear();
  if (static_cast<int16_t>(options_.deviceNumber) > 0 || fws.size() > 1) DiscoverUnits();

  // Needs the keys to run from 0 to size - 1 without gaps, as ReadPackageEntries numbers them,
  // because runEntry looks them up with at().
  for (int key = static_cast<int>(fws.size()) - 1; key >= 0; --key) {
    bool endRun = false;
    int code = runEntry(key, endRun);
    if (endRun) return code;
  }
  sink_.SetProgress(1000);
  return 0;
}

// Has two ways to report. With endRun set, the returned code becomes the result of the run;
// otherwise the outcome is in the entry's m_resultCode and the return value is 0. An entry skipped
// by the path filter keeps its -1.
int UpgradeRun::runEntry(int key, bool& endRun) {
  auto& fws = options_.package.firmwares;
  sink_.SelectEntry(key);
  relaySteps_.clear();
  lastEntryIncomplete_ = false;
  CFirmware* e = &fws.at(key);
  if (!SelectEntryPath(*e)) return 0;
  LinkHeader instrument;
  // The port for a direct connection. BuildRelaySteps replaces it with the port of the last relay
  // when there is one, so it must be set before that call.
  instrument.port = 1;
  if (options_.useRelay) BuildRelaySteps(instrument);
  instrument.dxbVersion = static_cast<uint32_t>(e->m_dxbVersion);
  instrument.unitAddress = options_.unitId;
  instrument.hostAddress = options_.hostId;
  instrument.baud = static_cast<uint32_t>(e->m_appBaud);
  instrument.relayType = 255;
  instrument.openDelayMs = 0;
  // Key 100 sorts behind the relay hops, so begin() is the first device on the cable: the first
  // relay, or the instrument itself when there is none. The port is opened at the baud rate of
  // that device.
  relaySteps_[100] = instrument;

  log("Try to open COM port by APP's baudrate...");
  extra_ += e->m_extraAckTimeout;
  if (!openPort(static_cast<int>(relaySteps_.begin()->second.baud))) {
    log("Failed!\r\n");
    endRun = true;
    return kResultComPort;
  }
  log("Succeeded!\r\n");
  sink_.SetProgress(40);
  // The extra time holds the relay delays as well as the entry's own setting: a total of 100 gives
  // read time-outs of 350 ms.
  setTimeouts(extra_ + 250);
  sink_.SetProgress(70);
  if (link_->SendRelayEscape() != 0) {
    endRun = true;
    return kResultEscape;
  }
  auto finishEntry = [&](int code) {
    e->m_resultCode = code;
    return 0;
  };
  if (int r = SetupRelays(e->m_appBaud, false); r != 0) return finishEntry(r);
  // The flag is tested again before each step because checkInstrumentId or checkFirmwareVersion
  // may set it. After a Yes from the user the remaining checks and the switch to the boot loader
  // are passed over.
  if (!proceedWithoutInfo_)
    if (int r = checkInstrumentId(*e, instrument); r != 0) return finishEntry(r);
  if (!proceedWithoutInfo_ && !e->m_compatibleVersions.empty())
    if (int r = checkFirmwareVersion(*e, instrument); r != 0) return finishEntry(r);
  if (!proceedWithoutInfo_) {
    log("Try to change the device to bootloader mode...");
    if (e->m_protocol == 1) {
      const uint8_t v[4] = {0x5B, 0x24, 0x56, 0x5D};
      for (int i = 0; i < 2; ++i) {
        port_.Write(v, 4);
        uint8_t sinkBuf[512];
        port_.Read(sinkBuf, sizeof sinkBuf, false, true);
      }
      log("Succeeded!\r\n");
    } else {
      // A failed switch is only logged. Whether the boot loader is running is decided by
      // getBootLoaderInfo in the loop below.
      log(link_->EnterBootLoader(instrument) == 0 ? "Succeeded!\r\n" : "Failed!\r\n");
    }
    bootLoaderEntered_ = 1;
  }
  sleep_(2000);

  bool embeddedLoaded = false;
  // Runs once, or a second time after an embedded boot loader was loaded. embeddedLoaded keeps a
  // boot loader that still gives no good answer from being loaded again and again.
  for (;;) {
    link_->SendRelayEscape();
    if (relaySteps_.size() > 1) link_->RelayFirmwareMode(relaySteps_.begin()->second, 0, 0);
    port_.Purge();
    // The instrument is always in relaySteps_, so a size above 1 means at least one relay. Then
    // the relays are set to the boot loader's baud rate, while on a direct cable the port itself
    // is reopened at it.
    if (relaySteps_.size() > 1) {
      if (int r = SetupRelays(e->m_blBaud, true); r != 0) return finishEntry(r);
    } else {
      log("Close COM port and try to reopen it in seconds.\r\n");
      port_.Close();
      sleep_(2000);
      log("Try to reopen COM port...");
      if (!openPort(e->m_blBaud)) {
        log("Failed!\r\n");
        endRun = true;
        return kResultComPort;
      }
      log("Succeeded!\r\n");
      sink_.SetProgress(80);
      setTimeouts(extra_ + 250);
    }
    int info = getBootLoaderInfo(*e);
    if (info == 0) break;
    auto boot = options_.bootPackages.find(e->m_bootloaderName);
    if (boot != options_.bootPackages.end() && !embeddedLoaded) {
      embeddedLoaded = true;
      if (int r = loadEmbeddedBootLoader(boot->first); r != 0) return finishEntry(r);
      // The dialog shows the user's package again; the entry is read anew
      // from the verified copy, by value, so nothing refers to the old one.
      OpenedPackage again;
      std::string why;
      if (ReadPackageEntries(options_.package.package, again, &why) != OpenResult::Ok || !again.firmwares.count(key))
        return finishEntry(kResultTempFiles);
      sink_.PackageShown(options_.package.path.string(), true);
      shownPackage_ = options_.package.path.string();
      CFirmware fresh = again.firmwares.at(key);
      fresh.m_succeeded = 0;
      fresh.m_resultCode = -1;
      fws.at(key) = std::move(fresh);
      e = &fws.at(key);
      continue;
    }
    // Without a required boot loader version the HEX file goes through IspLoader instead, and the
    // entry is finished here without the sector steps below.
    if (e->m_blVersion.empty()) {
      std::string hex;
      if (int r = entryHex(*e, hex); r != 0) return finishEntry(r);
      bool loaded = false;
      int r = ispLoad(hex, loaded);
      e->m_resultCode = r;
      e->m_succeeded = loaded ? 1 : 0;
      return 0;
    }
    return finishEntry(info);
  }

  auto transfer = CFirmware::Transfer{port_, sink_, sleep_, options_.showDetails};
  // Used instead of finishEntry from here on because the flash may already be partly erased: it
  // also records that for Finish, which must then not start the application.
  auto failExit = [&](int code) {
    log("Failed!\r\n");
    lastEntryIncomplete_ = e->m_flashIncomplete;
    return finishEntry(code);
  };
  log("Try to read the HEX content and parse it...");
  sink_.SetProgress(140);
  std::string hex;
  if (int r = entryHex(*e, hex); r != 0) return failExit(r);
  // A second run on the same entry starts from a clean map and image.
  for (auto& s : e->m_sectors) s.erase = s.done = false;
  e->m_image.assign(e->m_image.size(), 0xFF);
  for (auto& a : e->m_sbeAreas)
    if (a.priority == 1) e->MarkSectorsForEarlyWrite(a.start, a.end - a.start + 1);
  if (int r = e->ParseHex(hex); r != 0) return failExit(r);
  log("Succeeded!\r\n");
  sink_.SetProgress(160);
  if (e->m_bHasSbe) {
    log("Try to save SBE information...");
    if (int r = e->SaveSbeAreas(transfer); r != 0) return failExit(r);
    log("Succeeded!\r\n");
  }
  sink_.SetProgress(170);
  log("Try to handle INFO area...");
  if (options_.keepInfoAreas) {
    bool overlap = false;
    for (auto& s : e->m_sbeAreas)
      for (auto& i : e->m_infoAreas)
        if (s.end >= i.start && i.end >= s.start) overlap = true;
    if (overlap)
      if (int r = e->HandleInfoAreas(transfer); r != 0) return failExit(r);
  } else {
    for (auto& i : e->m_infoAreas) e->MarkSectorsForErase(i.start, i.end - i.start + 1);
  }
  log("Succeeded!\r\n");
  sink_.SetProgress(180);
  // Erasing and writing each wait for their own acknowledge time from the package, plus the extra
  // time; the 250 ms base comes back after the last page.
  port_.SetReadTimeout(extra_ + e->m_eraseAckTimeout);
  log("Try to erase memory...");
  if (int r = e->EraseSectors(transfer, extra_); r != 0) return failExit(r);
  log("Succeeded!\r\n");
  sink_.SetProgress(400);
  port_.SetReadTimeout(extra_ + e->m_writeAckTimeout);
  if (int r = e->WriteSectors(transfer); r != 0) return failExit(r);
  port_.SetReadTimeout(extra_ + 250);
  log("Upgrade accomplished! Try to switch to normal mode...");
  // The image is complete once the pages are written: an unanswered start
  // frame leaves the entry written (the finishing step tries the start
  // again), and the log says so whatever the mode.
  const bool started = e->SendBootFrame(kBootRun, 0, kKindRun, {}, port_);
  log(started ? "Succeeded!\r\n" : "Failed!\r\n");
  if (!started) sink_.LogAlways("The instrument did not acknowledge the start of its application.");
  link_->SendRelayEscape();
  e->m_resultCode = 0;
  e->m_succeeded = 1;
  return 0;
}

// A No ends just this entry with kResultNoIdentity. A Yes returns 0, and the mark 255 makes Finish
// try to start the application although no boot loader was confirmed yet.
int UpgradeRun::askProceed() {
  if (!sink_.AskProceedWithoutInfo()) return kResultNoIdentity;
  log("Continue. Try to go to bootloader process.\r\n");
  proceedWithoutInfo_ = true;
  bootLoaderEntered_ = 255;
  return 0;
}

int UpgradeRun::checkInstrumentId(const CFirmware& e, const LinkHeader& hop) {
  log("Try to get information from the device...");
  // A size of 1 means a direct cable, where 3 tries are made; behind relays it is 10. Only silence
  // leads to the question for the user, a wrong id is refused at once.
  const int tries = relaySteps_.size() == 1 ? 3 : 10;
  uint32_t id = 0;
  int r = e.m_protocol == 1 ? link_->QueryTextId(id, tries) : link_->ReadInstrumentId(hop, id, tries);
  if (r != 0) return askProceed();
  if (e.m_instrumentIds.count(NormaliseInstrumentId(id))) {
    log("Succeeded!\r\n");
    return 0;
  }
  log("Failed!\r\n");
  return kResultMismatch;
}

int UpgradeRun::checkFirmwareVersion(const CFirmware& e, const LinkHeader& hop) {
  FwVersion v{};
  int r = e.m_protocol == 1 ? link_->QueryTextVersion(v) : link_->ReadFirmwareVersion(hop, v);
  if (r != 0) return askProceed();
  // Details mode ("-p", typed by whoever runs the programmer by hand) reads
  // the version but lets any version through.
  auto it = e.m_compatibleVersions.find(v);
  // A version listed with the value 0 is refused just like one that is not listed.
  if (!options_.showDetails && (it == e.m_compatibleVersions.end() || it->second == 0)) {
    log("Failed!\r\n");
    return kResultMismatch;
  }
  log("Succeeded!\r\n");
  return 0;
}

// Asks up to three times with the same frame, but a short write gives up at once. A nonzero result
// does not yet fail the entry, since runEntry may still load a boot loader and ask again.
int UpgradeRun::getBootLoaderInfo(const CFirmware& e) {
  log("Try to get bootloader information...");
  const auto frame = BuildBootFrame(kBootInfo, 0, {}, 0);
  std::array<std::string, 5> texts;
  bool answered = false;
  for (int i = 0; i < 3 && !answered; ++i) {
    if (port_.Write(frame.data(), static_cast<int>(frame.size())) != static_cast<int>(frame.size())) {
      log("Failed!\r\n");
      return kResultNoBootLoader;
    }
    sleep_(250);
    std::vector<uint8_t> buf(512);
    int n = port_.Read(buf.data(), 512, false, false);
    // An answer without its five texts counts as no answer.
    answered = n > 0 && ParseBootLoaderInfo(std::span<const uint8_t>(buf.data(), static_cast<size_t>(n)), texts);
  }
  if (!answered) return kResultNoBootLoader;
  log("Succeeded!\r\n");
  sink_.SetProgress(100);
  log("{" + texts[0] + ", " + texts[1] + ", " + texts[2] + ", " + texts[3] + ", " + texts[4] + "}\r\n");
  // The platform must match exactly. Versions are compared as text: a required "V1.02" against a
  // reported "V1.01" is refused, while an equal or higher text passes.
  if (texts[2] != e.m_platform || e.m_blVersion.compare(texts[1]) > 0) return kResultBootLoaderVersion;
  log("Device is working under bootloader mode.\r\n");
  sink_.SetProgress(120);
  bootLoaderEntered_ = 1;
  return 0;
}

// On failure the loader's own text replaces the log before the closing message is added. The stage
// reached picks the code, so firmware that was written but not restarted gives kResultNoApp.
int UpgradeRun::ispLoad(std::string_view hexText, bool& loaded) {
  IspLoader isp(port_, sink_, sleep_);
  loaded = isp.Run(hexText);
  if (loaded) {
    log("Succeeded!\r\n");
    sink_.LogAlways("Firmware loaded. Please reset the unit!");
  } else {
    sink_.SetLogText(isp.Text());
    if (isp.FailStage() == IspFailStage::Written)
      sink_.LogAlways("Firmware loaded but failed to restart the application!");
    else
      sink_.IspFailed(isp.FailStage());
  }
  sink_.SetProgress(1000);
  if (loaded) return 0;
  // A failed load is no success: how far it got says what the instrument holds.
  switch (isp.FailStage()) {
    case IspFailStage::Erasing: return kResultWrite;
    case IspFailStage::Written: return kResultNoApp;
    default: return kResultNoBootLoader;
  }
}

// The name must be a key of bootPackages. Its number gives the file, so 3 means 3.qfw in the boot
// folder. Returning 0 says only that the load was attempted; the next pass of the loop in runEntry
// asks the instrument for the outcome.
int UpgradeRun::loadEmbeddedBootLoader(const std::string& name) {
  const int n = options_.bootPackages.at(name);
  const auto path = options_.bootFolder / (std::to_string(n) + ".qfw");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return kResultBootLoaderVersion;
  OpenedPackage boot;
  std::string why;
  auto pkg = std::make_shared<qfw::CQfwPackage>();
  if (pkg->Open(path, options_.packageOptions) != qfw::QfwStatus::Ok) return kResultTempFiles;
  std::vector<uint8_t> ini, hex;
  if (pkg->ExtractEntry("IniFile", ini) != qfw::QfwStatus::Ok || pkg->ExtractEntry("HexFile", hex) != qfw::QfwStatus::Ok)
    return kResultTempFiles;
  sink_.PackageShown(path.string(), false);
  shownPackage_ = path.string();
  bool loaded = false;
  ispLoad(std::string_view(reinterpret_cast<const char*>(hex.data()), hex.size()), loaded);
  sink_.SetProgress(500);
  return 0;
}

void UpgradeRun::Finish(int code) {
  if (bootLoaderEntered_ != 0) {
    if (lastEntryIncomplete_) {
      // Starting a half-written application could leave the instrument
      // unable to reach its boot loader again.
      log("The instrument stays in its bootloader: its flash is incomplete.\r\n");
      stayedInBootLoader_ = true;
    } else {
      log("Try to make the device return to APP mode...");
      bool ok = false;
      // The start frame needs no data from an entry, so an empty CFirmware is enough to send it.
      CFirmware any;
      for (int i = 0; i < 3 && !ok; ++i) {
        if (i) sleep_(50);
        ok = any.SendBootFrame(kBootRun, 0, kKindRun, {}, port_);
      }
      log(ok ? "Succeeded!\r\n" : "Failed!\r\n");
    }
  }
  CDxbWrapper link(port_, sleep_);
  // Empty when the last entry was skipped; then there is no first hop whose baud rate could be
  // used, and the port is just closed.
  if (!relaySteps_.empty()) {
    const LinkHeader first = relaySteps_.begin()->second;
    sleep_(2000);
    port_.Open(options_.comPort, static_cast<int>(first.baud));
    link.SendRelayEscape();
    if (bootLoaderEntered_ != 0 && relaySteps_.size() > 1)
      link.RelayFirmwareMode(first, 1, static_cast<uint8_t>(code));
  }
  port_.Close();
}

void UpgradeRun::DiscoverUnits() {
  LinkHeader h;
  if (!link_->DetectProtocol(h, options_.comPort, true)) return;
  link_->SetMode(h, 8);
  uint32_t id = 0;
  if (link_->ReadInstrumentId(h, id, 3) != 0) return;
  // A one-byte id moves up 16 bits, so 5 becomes 0x00050000. Its top byte stays 0, and such a unit
  // never takes the branch for top byte 4 below.
  if (id <= 255) id <<= 16;
  UnitEntry self{{}, id, {}};
  const int device = static_cast<int16_t>(options_.deviceNumber);
  if ((id >> 24) == 4) {
    link_->SendRelayEscape();
    link_->RelaySetLinkMode(h, 2);
    LinkHeader h2;
    if (link_->DetectProtocol(h2, options_.comPort, false)) {
      link_->SetMode(h2, 8);
      std::vector<UnitEntry> found;
      link_->ReadUnitList(h2, found);
      int x = 0;
      if (device > 0) {
        x = device;
      } else if (options_.useRelay) {
        for (auto& [k, v] : options_.targets)
          if (v > 0 && v != 10) {
            x = v;
            break;
          }
      }
      for (auto& u : found) {
        // Rebuilds the path with keys counted from 0. With x = 3 and a unit found at {5}, the
        // result is {0:10, 1:3, 2:5}; SelectEntryPath later shifts the keys up by one.
        std::map<int, int> path{{0, 10}};
        int at = 1;
        if (x > 0) path[at++] = x;
        for (auto& [k, v] : u.path) path[at++] = v;
        u.path = std::move(path);
        units_.push_back(std::move(u));
      }
      uint32_t id2 = 0;
      if (link_->ReadInstrumentId(h2, id2, 3) == 0) {
        if (id2 <= 255) id2 <<= 16;
        units_.push_back({{{0, 10}}, id2, {}});
      }
    }
  } else {
    std::vector<UnitEntry> found;
    link_->ReadUnitList(h, found);
    for (auto& u : found) {
      std::map<int, int> path{{0, device}};
      int at = 1;
      for (auto& [k, v] : u.path) path[at++] = v;
      u.path = std::move(path);
      units_.push_back(std::move(u));
    }
  }
  // Added last and with an empty path. SelectEntryPath takes the first match, so a unit found
  // behind it wins over the directly connected one.
  units_.push_back(std::move(self));
}

bool UpgradeRun::SelectEntryPath(const CFirmware& entry) {
  options_.targets.clear();
  bool matched = false;
  for (auto& u : units_) {
    if (!entry.m_instrumentIds.count(NormaliseInstrumentId(u.id))) continue;
    for (auto& [k, v] : u.path) options_.targets[k + 1] = v;
    // An empty path, or one that starts with 0 or less, means a direct connection.
    options_.useRelay = level(options_.targets, 1) > 0;
    matched = true;
    break;
  }
  if (!matched && !chosenPath_.empty()) {
    options_.useRelay = true;
    options_.targets = chosenPath_;
  }
  if (pathFilter_)
    for (auto& [k, v] : chosenPath_)
      if (level(options_.targets, k) != v) return false;
  return true;
}

// Adds a hop for each relay on the way and its delay to the extra time. For a first relay of a
// type other than 2, the targets {1:5, 2:3, 3:2} give relay 5 with unit 3, then the sub-relay at
// its port 3 with unit 2, provided that sub-relay has ports.
void UpgradeRun::BuildRelaySteps(LinkHeader& instrumentHop) {
  if (!options_.useRelay) return;
  const auto& t = options_.targets;
  const int t1 = level(t, 1), t2 = level(t, 2), t3 = level(t, 3), t4 = level(t, 4);
  if (t1 <= 0) return;
  const RelayRecord& r1 = relayOf(options_.relays, t1);
  auto add = [&](int key, const RelayRecord& r, int unit) {
    LinkHeader h = hopOf(r, options_.relayId, options_.hostId, RelayUnitPort(r, unit));
    extra_ += std::max(0, r.transDelay);
    relaySteps_[key] = h;
  };
  // Sub-relay at `port` of r, when r has one with ports.
  auto sub = [](const RelayRecord& r, int port) -> const RelayRecord* {
    // Ports count from 1, so port 3 reads index 2. A subRelays list that is not empty must hold
    // portCount records.
    if (r.subRelays.empty() || port < 1 || port > r.portCount) return nullptr;
    const RelayRecord& c = r.subRelays[static_cast<size_t>(port - 1)];
    return c.portCount > 0 ? &c : nullptr;
  };
  const RelayRecord* last = nullptr;
  if (r1.relayType == 2) {
    add(1, r1, 1);
    last = &r1;
    if (t3 > 0) {
      const RelayRecord& r2 = relayOf(options_.relays, t2);
      add(2, r2, t3);
      last = &r2;
      // Behind a hub the third hop hangs off the hub's own port, not off
      // the relay chosen at the second level.
      if (const RelayRecord* r3 = sub(r1, t3); r3 && t4 > 0) {
        add(3, *r3, t4);
        last = r3;
      }
    }
  } else {
    if (t2 <= 0) return;
    add(1, r1, t2);
    last = &r1;
    if (const RelayRecord* r2 = sub(r1, t2); r2 && t3 > 0) {
      add(2, *r2, t3);
      last = r2;
      if (const RelayRecord* r3 = sub(*r2, t3); r3 && t4 > 0) {
        add(3, *r3, t4);
        last = r3;
      }
    }
  }
  if (last && !relaySteps_.empty()) {
    instrumentHop.port = relaySteps_.rbegin()->second.port;
    extra_ += std::max(0, last->openDelay);
  }
}

// Works from the nearest relay outwards, because a relay can be reached only once those before it
// are set. In the boot loader phase the device selection stays as it was and just the baud rates
// change.
int UpgradeRun::SetupRelays(int baud, bool bootLoaderPhase) {
  char text[160];
  for (auto it = relaySteps_.begin(); it != relaySteps_.end() && it->first != 100; ++it) {
    const int key = it->first;
    const LinkHeader& hop = it->second;
    link_->ClearRevisionCache();
    // The unit on this hop is named one level further down the path. A type 2 relay has a single
    // unit, 1, because its next level names another relay instead.
    int n = hop.relayType == 2 ? 1 : (level(options_.targets, key + 1) > 0 ? level(options_.targets, key + 1) : 1);
    sleep_(static_cast<int>(hop.openDelayMs));
    log("Setup relay " + hop.name + ".\r\n");
    link_->SetMode(hop, 8);
    if (hop.relayType != 1 && hop.relayType != 2) continue;
    sink_.SetProgress(50);
    if (!bootLoaderPhase) {
      log("Try to cancel all devices selection...");
      // A failed selection ends the entry only for type 1; for type 2 the setup goes on.
      if (link_->RelaySelectDevice(hop, 255) != 0 && hop.relayType == 1) {
        log("Failed!\r\n");
        return 16;
      }
      log("Succeeded!\r\n");
      sink_.SetProgress(57);
      std::snprintf(text, sizeof text, "Try to select the specified device(%d)...", n);
      log(text);
      if (link_->RelaySelectDevice(hop, static_cast<uint8_t>(n)) != 0 && hop.relayType == 1) {
        log("Failed!\r\n");
        return 17;
      }
      log("Succeeded!\r\n");
    }
    sink_.SetProgress(60);
    auto next = std::next(it);
    // Each relay's port must match the device behind it. With a second relay at 19200 and an
    // instrument at 9600, the first relay is set to 19200 and the second to 9600.
    int b = (next == relaySteps_.end() || next->first == 100) ? baud : static_cast<int>(next->second.baud);
    std::snprintf(text, sizeof text, "Try to set UART%u's baudrate to APP(%d)...", hop.port, b);
    log(text);
    if (int r = link_->SetupRelayLevel(hop, b, false); r != 0) {
      log("Failed!\r\n");
      return r;
    }
    log("Succeeded!\r\n");
    sink_.SetProgress(63);
  }
  return 0;
}

}  // namespace flashtool
