// velsim: runs a simulated instrument (optionally behind a relay or in a
// station cradle) on a pty or a loopback TCP port until stdin closes.
//   velsim [--pty | --tcp-server PORT | --tcp-client PORT] [--relay | --station CRADLE]
//          [--version V] [--baud B] [--silence] [--refuse] [--short] [--garbage N]
//          [--corrupt] [--slow MICROS] [--station-files DIR] [--config-instrument]
//          [--datalog plain|window] [--dump-bytes N] [--baud-codes HIGHEST]
//          [--family gamma|lumid|gaslib] [--first-gen 0x42|0x48|0x16]
//          [--remote-test-seconds S] [--sensors N] [--radio-delay MS] [--exit-dump]
//          [--calibration-records N] [--events N] [--dose N] [--cal-entry-delay MS]
//          [--boot-loader]
// --station-files serves DIR's files (sub-folders joined with '\\' as the
// station names them) through the station's file commands, with its remote
// tests; it makes the top node a station when --station did not. --station
// without --station-files plays a station whose first cradle holds the
// instrument with calibration and bump-test records, and whose remote tests
// take S seconds (default 20). --config-instrument has N sensors (default 4)
// and a radio module that comes on MS milliseconds after it is switched on
// (default 5000; -1: never), on the monotonic clock. --exit-dump prints, once
// stdin closes, what the instrument and station keep as "key=value" lines
// (see DumpState), so that a test reads back what the suite wrote.
// --boot-loader (on a pty, the instrument alone) gives the instrument the
// boot loader the firmware programmer upgrades it through; the pty then
// carries the rate the programmer sets, as a serial line would.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iomanip>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "calreport_fixture.h"
#include "played_station.h"
#include "remote_test_station.h"
#include "station_files.h"
#include "velsim/config_instrument.h"
#include "velsim/first_gen_instrument.h"
#include "datalog_sim/datalog_sim.h"
#include "flashsim/flashsim.h"
#include "velsim/gamma_instrument.h"
#include "velsim/gaslib_instrument.h"
#include "velsim/lumid_instrument.h"
#include "velsim/transport.h"

namespace {

constexpr const char* kUsage =
    "usage: velsim [--pty | --tcp-server PORT | --tcp-client PORT] [--relay | --station CRADLE]\n"
    "              [--config-instrument [--sensors N] [--radio-delay MS]] [--first-gen 0x42|0x48|0x16]\n"
    "              [--datalog plain|window] [--dump-bytes N] [--baud-codes HIGHEST]\n"
    "              [--family gamma|lumid|gaslib] [--station-files DIR] [--remote-test-seconds S]\n"
    "              [--version V] [--baud B] [--slow MICROS] [--silence] [--refuse] [--short]\n"
    "              [--garbage N] [--corrupt] [--calibration-records N] [--events N] [--dose N]\n"
    "              [--cal-entry-delay MS] [--boot-loader] [--exit-dump]\n"
    "Prints the pty (or TCP address) it answers on and runs until stdin closes.\n"
    "  --config-instrument  the configuration module's instrument: N sensors (default 4), a radio\n"
    "                       that comes on MS ms after it is switched on (default 5000; -1 never)\n"
    "  --calibration-records N  the instrument keeps N (at most 5) calibration records\n"
    "  --datalog plain      a data log of --events N short sessions (default 5)\n"
    "  --family gamma       the dose instrument, its accumulated dose --dose N (default 300)\n"
    "  --family gaslib      the gas-library instrument; --cal-entry-delay MS pauses the first\n"
    "                       read of its first calibration entry (default 0)\n"
    "  --station CRADLE     a docking station with the instrument in that cradle; its remote\n"
    "                       tests take S seconds (default 20)\n"
    "  --boot-loader        (--pty, no relay or station) the instrument has a boot loader the\n"
    "                       firmware programmer writes a new image through\n"
    "  --exit-dump          once stdin closes, print what the instrument and station kept,\n"
    "                       one key=value a line, up to \"end\"\n";

std::string Hex(const velsim::Bytes& b) {
  std::ostringstream out;
  for (uint8_t c : b) out << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(c);
  return out.str();
}

std::string Code(uint16_t c) {
  std::ostringstream out;
  out << std::hex << std::setw(4) << std::setfill('0') << c;
  return out.str();
}

// What the simulated parts keep, one "key=value" a line: the requests each
// node answered (seen.<node>.<code>=count), the configuration instrument's
// items, sensors, writes and restarts, the first-generation instrument's
// items, the station's remote-test starts. Codes and bytes in hex.
void DumpState(std::ostream& out, const velsim::Node& instrument, const velsim::Node& top,
               const velsim::cfgpro::ConfigInstrument* config, velsim::firstgen::FirstGenInstrument* firstGen,
               const stationsim::PlayedStation* played, const stationsim::RemoteTestStation& remote,
               const std::vector<std::string>& familyLines) {
  auto seen = [&](const char* name, const velsim::Node& n) {
    std::map<uint16_t, int> count;
    for (uint16_t c : n.seen()) ++count[c];
    for (const auto& [c, k] : count) out << "seen." << name << "." << Code(c) << "=" << k << "\n";
  };
  seen("instrument", instrument);
  if (&top != &instrument) seen("top", top);
  out << "mode=" << static_cast<int>(instrument.mode) << "\n";
  if (config) {
    for (const auto& [c, b] : config->items) out << "item." << Code(c) << "=" << Hex(b) << "\n";
    for (const auto& s : config->sensors) {
      const std::string k = "sensor." + std::to_string(s.socket) + ".";
      out << k << "id=" << static_cast<int>(s.idHigh) << "/" << static_cast<int>(s.idLow) << "\n"
          << k << "serial=" << s.serial << "\n"
          << k << "bumpInterval=" << s.bumpInterval << "\n"
          << k << "calInterval=" << s.calInterval << "\n";
    }
    for (const auto& [c, list] : config->writes)
      if (!list.empty()) out << "writes." << Code(c) << "=" << list.size() << "\nlastwrite." << Code(c) << "=" << Hex(list.back()) << "\n";
    out << "restarts=" << config->restarts << "\nradioOn=" << (config->radioOn ? 1 : 0) << "\n";
  }
  if (firstGen) {
    for (const auto& [c, item] : firstGen->items) out << "item." << Code(c) << "=" << Hex(firstGen->Value(c)) << "\n";
    std::map<uint16_t, int> count;
    for (const auto& [c, b] : firstGen->writes) ++count[c];
    for (const auto& [c, k] : count) out << "writes." << Code(c) << "=" << k << "\n";
  }
  if (played || !remote.starts().empty()) {
    const auto& r = played ? played->remote : remote;
    for (const auto& b : r.starts()) out << "remote.start=" << Hex(b) << "\n";
    out << "remote.ended=" << (r.ended() ? 1 : 0) << "\n";
  }
  for (const auto& line : familyLines) out << line << "\n";
  out << "end\n";
  out.flush();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velsim;
  auto instrument = std::make_shared<Node>();
  std::shared_ptr<Node> top = instrument;
  std::string mode = "--pty";
  uint16_t port = 0;
  std::string stationFolder;
  std::unique_ptr<cfgpro::ConfigInstrument> config;
  std::unique_ptr<firstgen::FirstGenInstrument> firstGen;
  std::string datalog;
  size_t dumpBytes = 0x800000;
  int highestCode = -1;
  long remoteSeconds = 20;
  long sensorCount = -1;
  long radioDelay = -2;
  long calibrationRecords = 0;
  long plainEvents = 5;
  bool exitDump = false;
  bool bootLoader = false;
  velsim::gamma::GammaInstrument gammaFamily;
  velsim::lumid::LumidInstrument lumidFamily;
  velsim::gaslib::GaslibInstrument gaslibFamily;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> long { return i + 1 < argc ? std::strtol(argv[++i], nullptr, 10) : 0; };
    if (a == "--pty") mode = a;
    else if (a == "--tcp-server" || a == "--tcp-client") { mode = a; port = static_cast<uint16_t>(next()); }
    else if (a == "--relay") { top = std::make_shared<Node>(Node::Kind::Relay); top->setDownstream(instrument); }
    else if (a == "--station") { top = std::make_shared<Node>(Node::Kind::Station); top->setCradle(static_cast<int>(next()), instrument); }
    else if (a == "--version") instrument->version = static_cast<uint8_t>(next());
    else if (a == "--baud") top->faults.baud = static_cast<uint32_t>(next());
    else if (a == "--silence") instrument->faults.silence = true;
    else if (a == "--refuse") instrument->faults.refuseAll = true;
    else if (a == "--short") instrument->faults.shortReplies = true;
    else if (a == "--garbage") instrument->faults.garbageBefore = static_cast<size_t>(next());
    else if (a == "--corrupt") instrument->faults.corruptCheck = true;
    else if (a == "--slow") top->faults.byteDelayMicros = static_cast<uint32_t>(next());
    else if (a == "--station-files" && i + 1 < argc) stationFolder = argv[++i];
    else if (a == "--config-instrument") {
      // The configuration module's instrument: sensors, gas library, bottles.
      config = std::make_unique<cfgpro::ConfigInstrument>(instrument);
      config->Populate(4);
    }
    else if (a == "--first-gen" && i + 1 < argc) {
      // A first-generation instrument of the model code given (0x42, 0x48, 0x16).
      firstGen = std::make_unique<firstgen::FirstGenInstrument>(
          instrument, static_cast<uint8_t>(std::strtol(argv[++i], nullptr, 0)));
    }
    else if (a == "--datalog" && i + 1 < argc) datalog = argv[++i];
    else if (a == "--dump-bytes") dumpBytes = static_cast<size_t>(next());
    else if (a == "--baud-codes") highestCode = static_cast<int>(next());
    else if (a == "--remote-test-seconds") remoteSeconds = std::max(0L, next());
    else if (a == "--sensors") sensorCount = std::clamp(next(), 1L, 16L);
    else if (a == "--radio-delay") radioDelay = std::max(-1L, next());
    else if (a == "--exit-dump") exitDump = true;
    else if (a == "--boot-loader") bootLoader = true;
    else if (a == "--calibration-records") calibrationRecords = std::clamp(next(), 0L, 5L);
    else if (a == "--events") plainEvents = std::clamp(next(), 1L, 100L);
    else if (a == "--dose") gammaFamily.dose = static_cast<uint32_t>(std::max(0L, next()));
    else if (a == "--cal-entry-delay") gaslibFamily.calEntryDelayMs = static_cast<int>(std::clamp(next(), 0L, 60000L));
    else if (a == "--family" && i + 1 < argc && std::string(argv[i + 1]) == "gamma") { ++i; gammaFamily.installOn(*instrument); }
    else if (a == "--family" && i + 1 < argc && std::string(argv[i + 1]) == "lumid") { ++i; lumidFamily.installOn(*instrument); }
    else if (a == "--family" && i + 1 < argc && std::string(argv[i + 1]) == "gaslib") { ++i; gaslibFamily.installOn(*instrument); }
    else if (a == "--help") { std::cout << kUsage; return 0; }
    else { std::cerr << "velsim: unknown argument " << a << "\n" << kUsage; return 2; }
  }
  if (config && sensorCount > 0) config->Populate(static_cast<int>(sensorCount));
  if (config && radioDelay >= -1) config->radioDelay = static_cast<int>(radioDelay);
  if ((sensorCount > 0 || radioDelay >= -1) && !config) {
    std::cerr << "velsim: --sensors and --radio-delay need --config-instrument\n";
    return 2;
  }
  // The instrument's event list: calibration records (--calibration-records N,
  // default none) or, with --datalog, a datalog with its image and dump; it
  // lives as long as the node answers from it.
  datalogsim::DatalogSim log;
  if (calibrationRecords > 0 && !datalog.empty()) {
    std::cerr << "velsim: --calibration-records and --datalog both fill the event list\n";
    return 2;
  }
  log.events = stationsim::FixtureStation().InstrumentRecords(static_cast<int>(calibrationRecords));
  log.installEventsOn(*instrument);
  stationsim::StationFiles files;
  stationsim::RemoteTestStation remote(files);
  if (!stationFolder.empty()) {
    if (top->kind() != Node::Kind::Station) {
      top = std::make_shared<Node>(Node::Kind::Station);
      top->setCradle(1, instrument);
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(stationFolder, ec); !ec && it != fs::end(it); it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      std::string name = fs::relative(it->path(), stationFolder).generic_string();
      for (char& c : name)
        if (c == '/') c = '\\';
      std::ifstream in(it->path(), std::ios::binary);
      files.put(name, stationsim::Bytes(std::istreambuf_iterator<char>(in), {}));
    }
    files.installOn(*top);
    remote.installOn(*top);
  }
  std::unique_ptr<stationsim::PlayedStation> played;
  if (stationFolder.empty() && top->kind() == Node::Kind::Station) {
    played = std::make_unique<stationsim::PlayedStation>(std::chrono::seconds(remoteSeconds));
    played->Install(*top, *instrument);
  }
  if (!datalog.empty()) {
    if (datalog == "window") log.events = datalogsim::WindowFixture();
    else if (datalog == "plain") log.events = datalogsim::PlainEvents(static_cast<size_t>(plainEvents), 10, datalogsim::kSimulatorSerial);
    else { std::cerr << "velsim: unknown datalog " << datalog << "\n"; return 2; }
    for (const auto& e : log.events) log.image.insert(log.image.end(), e.begin(), e.end());
    log.memory = datalogsim::MemoryWithEvents(dumpBytes, log.events);
    for (int c = 0; c <= highestCode && c < 12; ++c) log.baudCodes.push_back(static_cast<uint8_t>(c));
    log.installOn(*instrument);
  }
  if (bootLoader && (mode != "--pty" || top != instrument)) {
    std::cerr << "velsim: --boot-loader needs --pty and no relay or station\n";
    return 2;
  }
  std::unique_ptr<Transport> t;
  // The boot loader's own line: the programmer's rate changes are heard,
  // bytes sent at a rate the boot loader does not listen at are noise. The
  // application takes any rate, as the instrument always did here.
  std::shared_ptr<flashsim::Instrument> loader;
  std::unique_ptr<flashsim::PtyLink> loaderLine;
  if (bootLoader) {
    flashsim::Instrument::Config cfg;
    cfg.appBaud = 0;
    loader = std::make_shared<flashsim::Instrument>(cfg, instrument);
    loaderLine = std::make_unique<flashsim::PtyLink>(loader);
    if (!loaderLine->ok()) {
      std::cerr << "velsim: could not open the transport\n";
      return 1;
    }
    std::cout << loaderLine->slavePath() << std::endl;
  } else if (mode == "--pty") {
    auto p = std::make_unique<PtyTransport>(top);
    if (p->ok()) std::cout << p->slavePath() << std::endl;
    t = std::move(p);
  } else if (mode == "--tcp-server") {
    auto p = std::make_unique<TcpServerTransport>(top, port);
    if (p->ok()) std::cout << "127.0.0.1:" << p->port() << std::endl;
    t = std::move(p);
  } else {
    t = std::make_unique<TcpClientTransport>(top, port);
  }
  if (t && !t->ok()) {
    std::cerr << "velsim: could not open the transport\n";
    return 1;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  // No request is under way once the transport is gone.
  t.reset();
  loaderLine.reset();
  if (exitDump) {
    // The families' own state: the gamma instrument's dose, the gas-search
    // instrument's custom gases (name and correction factor in hundredths),
    // the gas-library instrument's table reads and custom-gas writes.
    std::vector<std::string> familyLines;
    if (instrument->id == velsim::gamma::kGammaId)
      familyLines = {"gamma.dose=" + std::to_string(gammaFamily.dose), "gamma.clears=" + std::to_string(gammaFamily.clears)};
    if (instrument->id == velsim::lumid::kLumidId)
      for (size_t k = 0; k < lumidFamily.slots.size(); ++k) {
        const Bytes& slot = lumidFamily.slots[k];
        const std::string name(reinterpret_cast<const char*>(slot.data()), strnlen(reinterpret_cast<const char*>(slot.data()), 17));
        familyLines.push_back("lumid.slot." + std::to_string(k) + "=" + name + "|" + std::to_string(slot[17] << 8 | slot[18]));
      }
    if (instrument->id == velsim::gaslib::kGaslibId)
      familyLines = {"gaslib.tableReads=" + std::to_string(gaslibFamily.tableReads),
                     "gaslib.customWrites=" + std::to_string(gaslibFamily.customWrites.size())};
    if (loader) {
      // The boot loader's work and the flash it left: the bytes from the
      // first to the last one not erased, after their start address.
      familyLines.push_back("boot.pageWrites=" + std::to_string(loader->pageWrites()));
      familyLines.push_back("boot.erases=" + std::to_string(loader->erases()));
      familyLines.push_back("boot.runs=" + std::to_string(loader->runs()));
      familyLines.push_back("boot.mode=" + std::to_string(static_cast<int>(loader->mode())));
      familyLines.push_back("firmware=" + loader->firmware());
      const Bytes flash = loader->flash();
      const auto used = [](uint8_t b) { return b != 0xFF; };
      const auto first = std::find_if(flash.begin(), flash.end(), used);
      if (first != flash.end()) {
        const auto last = std::find_if(flash.rbegin(), flash.rend(), used).base();
        std::ostringstream at;
        at << std::hex << (first - flash.begin());
        familyLines.push_back("boot.flash=" + at.str() + ":" + Hex(Bytes(first, last)));
      }
    }
    DumpState(std::cout, *instrument, *top, config.get(), firstGen.get(), played.get(), remote, familyLines);
  }
  return 0;
}
