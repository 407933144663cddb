/*
 * Searches serial ports, USB, drives and TCP addresses for instruments and reports them to a sink.
 * Start runs Run on its own thread; Run turns enumerated links, station clients and configured
 * addresses into headers and starts a probe thread for those that pass the mode's filter. A probe
 * opens its link, reads the device's identity and hands the record to ShowFoundInstrument, which
 * filters it and builds the row. The probes share one ProbeContext with the stop event that ends
 * them early and the counter of rows shown. The finish message goes out after the probes are
 * joined.
 */
#include "hostcore/detection.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>

#include "corehelp/input_parameters.h"
#include "hostcore/identity_reader.h"
#include "modkit/device_link_station.h"
#include "platform/text.h"

namespace hostcore {
namespace {

linkhelp::DevicePara Timeouts(uint32_t interval, uint32_t total, uint32_t constant, uint32_t write) {
  linkhelp::DevicePara p;
  p.ReadIntervalTimeout = interval;
  p.ReadTotalTimeout = total;
  p.ReadTotalTimeoutConstant = constant;
  p.WriteTotalTimeoutConstant = write;
  return p;
}

std::u16string Wide(const char16_t* text, size_t units) {
  // Stops at the terminator or at the field's end, since a full field may carry no terminator.
  size_t n = 0;
  while (n < units && text[n]) ++n;
  return std::u16string(text, n);
}

// Widens byte by byte, which is right for the ASCII texts made here, such as COM3.
std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Folds ASCII letters alone, so the result does not depend on a locale: A (65) becomes a (97), and
// other characters stay as they are.
char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool EqualsIgnoringCase(const std::u16string& a, const std::u16string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
           return Fold(x) == Fold(y);
         });
}

// What every probe of one pass shares.
struct ProbeContext {
  DetectionHost& host;
  DetectionSink& sink;
  velmora::ManualResetEvent& stop;
  const DetectionEnvironment& env;
  uint8_t dump;
  std::atomic<size_t>& rows;
};

void Show(ProbeContext& ctx, const DetectedInstrument& record) {
  // The counter is atomic because probes on different threads raise it.
  if (ShowFoundInstrument(ctx.host, ctx.sink, record)) ++ctx.rows;
}

void ProbeSerialPort(ProbeContext& ctx, DxbHeader h) {
  CDeviceLink link;
  DetectedInstrument record;
  bool answered = false;
  // The probe finds the protocol itself. A version kept from a project file
  // would have every open at every rate enter communication mode first,
  // which on a silent port takes many seconds a rate.
  h.version = 0;
  // The list is built before the loop changes h.baudRate, so a start value of 0 still walks all
  // three rates.
  for (int32_t baud : SerialBaudList(h.baudRate)) {
    if (ctx.stop.isSet()) return;
    h.baudRate = baud;
    link.SetDxbHeader(h);
    Linkhelp_SetDevicePara(link.handle, Timeouts(40, 500, 500, 400));
    const int opened = Linkhelp_OpenDevice(link.handle, &ctx.stop, ctx.dump, 1);
    // A port that does not open will not at another rate either; the user
    // hears which device and why (no device, no permission, busy).
    char problem[320];
    if (Linkhelp_GetOpenProblem(link.handle, problem, sizeof problem) == 1) {
      ctx.sink.OnPortProblem(problem);
      return;
    }
    if (opened == 0 && Linkhelp_DetectInstrument(link.handle, &h, 0) == 1) {
      answered = true;
      break;
    }
  }
  if (!answered) return;
  // Detection got h by pointer, so the link is given the header again as it stands now, with the
  // rate that answered.
  link.SetDxbHeader(h);
  if (!ReadInstrumentIdentity(1, &link, h, record, nullptr, ctx.host)) return;

  // A relay station on the port: look for the instrument behind its relay.
  const InputModuleExtra* entry = ctx.host.FindSupportedInstrument(NormalisedId(record.info.idValue()));
  if (!ctx.stop.isSet() && entry && entry->gasMonitor == 2) {
    Linkhelp_SetManualTotalTimeout(link.handle, 500);
    // Zero means the relay mode was accepted. From then on the relay has to be put back, whether
    // or not something answers behind it.
    if (link.SetRelayMode(h, 2, 0) == 0) {
      ctx.stop.wait(ctx.env.relayWait);
      if (Linkhelp_DetectInstrument(link.handle, &h, 0) == 1) {
        // Drops the header and the command revisions learned from the station, since the device
        // behind the relay may have others.
        link.Reset();
        h.cradle = 0x81;
        link.SetDxbHeader(h);
        DetectedInstrument behind;
        ReadInstrumentIdentity(1, &link, h, behind, nullptr, ctx.host);
      }
      link.SetRelayMode(h, 0, 0);
    }
  }
  Show(ctx, record);
}

// A station controller reached over USB or as a TCP client.
void ProbeStation(ProbeContext& ctx, DxbHeader h, bool usb) {
  CDeviceLink link;
  h.stationMode = 1;
  link.SetDxbHeader(h);
  if (usb) Linkhelp_SetDevicePara(link.handle, Timeouts(20, 250, 250, 200));
  if (Linkhelp_OpenDevice(link.handle, &ctx.stop, ctx.dump, 1) != 0) return;
  // The model is given a pointer to view, and view is built on link, so they are declared in this
  // order and destroyed in the reverse one.
  modkit::DeviceLinkStation view(link);
  station::COmbrel2 model(&view);
  DetectedInstrument record;
  // A silent device ends the probe here, before communication mode or the relay is touched.
  if (Linkhelp_DetectInstrument(link.handle, &h, h.pipe) != 1) return;
  link.SetDxbHeader(h);
  Linkhelp_EnterCommMode(link.handle, &h);
  link.SetRelayMode(h, 0, 1);
  if (ReadStationFiles(model)) return;
  if (ReadInstrumentIdentity(1, &link, h, record, &model, ctx.host) == 1) Show(ctx, record);
  // Newer controllers go back to running mode when the probe lets go.
  if (!usb && record.info.firmwareNumber >= 12400) link.SetRestoreRunningMode(1);
}

void ProbeStationDrive(ProbeContext& ctx, DxbHeader h) {
  CDeviceLink link;
  link.SetDxbHeader(h);
  // The header holds the folder in the ANSI code page.
  const std::string folder = velmora::fromAnsi(corehelp::dxbDrivePath(h));
  Linkhelp_SetDevicePara(link.handle, Timeouts(20, 250, 250, 200));
  if (Linkhelp_OpenDevice(link.handle, &ctx.stop, ctx.dump, 1) != 0) return;
  // The model reads plain files from the folder; nothing is sent over the
  // link, so it is not asked to detect anything there either.
  station::COmbrel2 model(nullptr);
  model.SetFolder(folder);
  DetectedInstrument record;
  if (ReadStationFiles(model)) return;
  if (ReadInstrumentIdentity(1, nullptr, h, record, &model, ctx.host) == 1) Show(ctx, record);
}

enum class ProbeKind { Serial, Usb, Drive, Tcp };

std::vector<linkhelp::DevicePara> DefaultEnumerate(CDeviceLink& link) {
  std::vector<linkhelp::DevicePara> list(kMaxProbes);
  // count goes in as the room in the list and comes back as the number of entries; the clamp below
  // keeps a negative or larger value from reaching resize.
  long count = static_cast<long>(list.size());
  Linkhelp_EnumDevice(link.handle, linkhelp::DT_ALL, list.data(), &count);
  list.resize(static_cast<size_t>(std::clamp<long>(count, 0, static_cast<long>(kMaxProbes))));
  return list;
}

}  // namespace

// Zero stands for an unknown rate. The serial probe tries the rates in the order given here and
// stops at the first that answers.
std::vector<int32_t> SerialBaudList(int32_t baud) {
  if (baud == 0) return {19200, 115200, 38400};
  return {baud};
}

// Splits at semicolons and takes the port behind the first colon: with default port 700,
// "alpha:502;beta" gives alpha on 502 and beta on 700. An entry with an empty address or a bad
// port is dropped, and the rest still count.
std::vector<StationAddress> ParseClientAddresses(const std::u16string& text, uint16_t defaultPort) {
  std::vector<StationAddress> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(u';', start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string entry = text.substr(start, end - start);
    // At the last entry end is text.size(), so start moves past it and the loop ends; an empty
    // text makes one pass and adds nothing.
    start = end + 1;
    if (entry.empty()) continue;
    StationAddress a;
    size_t colon = entry.find(u':');
    if (colon == std::u16string::npos) {
      a.address = entry;
      a.port = defaultPort;
    } else {
      a.address = entry.substr(0, colon);
      std::u16string digits = entry.substr(colon + 1);
      if (digits.empty() || digits.size() > 5 ||
          !std::all_of(digits.begin(), digits.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
        continue;
      unsigned long port = 0;
      // At most five digits get here, so the value stays at 99999 or below and fits; 70000 is then
      // refused by the range check.
      for (char16_t c : digits) port = port * 10 + (c - u'0');
      if (port < 1 || port > 65535) continue;
      a.port = static_cast<uint16_t>(port);
    }
    if (a.address.empty() || a.port == 0) continue;
    out.push_back(std::move(a));
  }
  return out;
}

void RowTexts(const DxbHeader& link, std::u16string& connection, std::u16string& baud) {
  baud = u"N/A";
  switch (link.transport) {
    case DXB_TRANSPORT_SERIAL:
      connection = Ascii("COM" + std::to_string(link.serialPort));
      baud = Ascii(std::to_string(link.baudRate));
      break;
    case DXB_TRANSPORT_USB:
    case DXB_TRANSPORT_STATION:
    case DXB_TRANSPORT_SERVER:
      connection = ConnectionText(link);
      break;
    case DXB_TRANSPORT_DRIVE:
      connection = velmora::ansiToUtf16(corehelp::dxbDrivePath(link));
      break;
    default:
      connection = u"N/A";
  }
}

// Returns 1 when a row was shown, and 0 when the model code of an opened file rules the record
// out.
int ShowFoundInstrument(DetectionHost& host, DetectionSink& sink, const DetectedInstrument& record) {
  const InstrumentInfoToGet& r = record.info;
  if (auto code = host.OpenedFromFileModelCode(); code && *code != GetModelCode(r.idValue())) return 0;
  DetectionRow row;
  row.record = record;
  row.name = Wide(r.productNameW, 100);
  row.version = Wide(r.firmwareText, 7);
  row.serial = Wide(r.serialW, 16);
  RowTexts(r.link, row.connection, row.baud);
  const InputModuleExtra* entry = host.FindSupportedInstrument(NormalisedId(r.idValue()));
  row.icon = entry && entry->icon ? entry->icon : 1;
  // The lock spans the count, the callback and the queueing, so rows from parallel probes reach
  // the sink one after another. A handler must not wait for another thread that needs this lock.
  std::lock_guard lock(host);
  const size_t n = host.DetectedCount();
  // The row points at the list's last entry as counted now: 3 entries give index 2. A row that
  // finds itself alone in the list is preselected.
  row.index = n ? n - 1 : 0;
  row.selected = n == 1;
  sink.OnInstrumentFound(row);
  host.QueueLocalDatabase(record);
  return 1;
}

DetectionPass::DetectionPass(DetectionHost& host, DetectionSink& sink, velmora::ManualResetEvent& stopEvent,
                             DetectionEnvironment env)
    : host_(host), sink_(sink), stop_(stopEvent), env_(std::move(env)) {}

DetectionPass::~DetectionPass() {
  // Destroying a joinable std::thread ends the program, so the pass is stopped and waited for
  // first.
  if (thread_.joinable()) {
    stop_.set();
    thread_.join();
  }
}

// Waits for an earlier pass, so it must not be called on the pass's own thread, for instance out
// of a sink callback: a thread cannot join itself.
bool DetectionPass::Start(const DetectionConfig& config) {
  if (thread_.joinable()) {
    // The old pass ends by itself once it sees the stop event.
    stop_.set();
    thread_.join();
  }
  {
    std::lock_guard lock(host_);
    host_.ClearDetectedList();
  }
  // Comes after the join; done sooner, the old pass could miss its stop.
  stop_.reset();
  probesStarted_ = 0;
  rowsAdded_ = 0;
  // Set before the thread exists, as a quick pass could otherwise clear the flag first and have it
  // overwritten with true.
  running_ = true;
  try {
    // config is captured by value because the caller's object may be gone before Run reads it.
    thread_ = std::thread([this, config] {
      try {
        Run(config);
      } catch (...) {
        // A pass that failed to set itself up ends like one that found nothing.
        sink_.OnPassFinished(false);
      }
      running_ = false;
    });
  } catch (const std::system_error&) {
    running_ = false;
    return false;
  }
  return true;
}

// Asks the pass to end and returns at once. Join does the waiting, and without a cancel it waits
// for the natural end.
void DetectionPass::Cancel() { stop_.set(); }

void DetectionPass::Join() {
  if (thread_.joinable()) thread_.join();
}

void DetectionPass::Run(DetectionConfig cfg) {
  {
    std::lock_guard lock(host_);
    host_.ClearDetectedList();
  }
  ProbeContext ctx{host_, sink_, stop_, env_, cfg.dumpEnabled, rowsAdded_};
  // jthreads: whatever happens below, every probe is joined before ctx goes.
  std::vector<std::jthread> probes;
  std::vector<StationAddress> tcpCandidates;

  // Starts one probe; false means the limit is reached or no thread could be made. kind and h are
  // copied into the thread because the caller's header lives for one loop turn, while ctx outlives
  // the probes and goes by reference.
  auto start = [&](ProbeKind kind, const DxbHeader& h) {
    if (probes.size() >= kMaxProbes) return false;
    try {
      probes.emplace_back([&ctx, kind, h] {
        try {
          switch (kind) {
            case ProbeKind::Serial: ProbeSerialPort(ctx, h); break;
            case ProbeKind::Usb: ProbeStation(ctx, h, true); break;
            case ProbeKind::Drive: ProbeStationDrive(ctx, h); break;
            case ProbeKind::Tcp: ProbeStation(ctx, h, false); break;
          }
        } catch (...) {
          // A probe that ran out of memory lists nothing.
        }
      });
    } catch (const std::system_error&) {
      return false;  // no more threads to be had: the pass goes on with those it has
    }
    ++probesStarted_;
    return true;
  };

  const bool location = cfg.mode == DetectionMode::Location;
  const std::u16string configured = ConnectionText(cfg.configuredLink);
  {
    CDeviceLink enumLink;
    std::vector<linkhelp::DevicePara> entries =
        env_.enumerateLinks ? env_.enumerateLinks(enumLink) : DefaultEnumerate(enumLink);
    if (entries.size() > kMaxProbes) entries.resize(kMaxProbes);
    for (const auto& e : entries) {
      // Location keeps the remaining fields of the configured link and overwrites those set below;
      // the other modes start from a blank header.
      DxbHeader h = location ? cfg.configuredLink : DxbHeader{};
      ProbeKind kind;
      switch (e.DeviceType) {
        case linkhelp::DT_SERIAL:
          h.transport = DXB_TRANSPORT_SERIAL;
          h.serialPort = e.bySerialPort;
          // Zero makes the probe go through its own list of rates. The configured rate is used in
          // a manual search without automatic rate.
          h.baudRate = cfg.mode == DetectionMode::Manual && !cfg.autoBaudRate ? cfg.configuredLink.baudRate : 0;
          kind = ProbeKind::Serial;
          break;
        case linkhelp::DT_USB:
          h.transport = DXB_TRANSPORT_USB;
          if (!e.strParentDeviceID.empty()) corehelp::dxbSetUsbInstance(h, e.strParentDeviceID.substr(0, 19));
          if (!e.strDisplayName.empty()) corehelp::dxbSetUsbDisplayName(h, e.strDisplayName.substr(0, 29));
          kind = ProbeKind::Usb;
          break;
        case linkhelp::DT_DISK: {
          h.transport = DXB_TRANSPORT_DRIVE;
          const std::string root = velmora::utf16ToUtf8(e.strDisplayName);
          // With no root in Location mode the lookup is skipped, and the header keeps the path it
          // took over from the configured link.
          if (!root.empty() || !location) {
            auto folder = StationFolderOfDrive(root, env_.driveSearchRoots);
            if (!folder) continue;
            // The header keeps the path in the ANSI code page; a path that
            // page cannot hold could not be opened again from it.
            const std::string ansi = velmora::toAnsi(*folder);
            if (velmora::fromAnsi(ansi) != *folder) continue;
            corehelp::dxbSetDrivePath(h, ansi);
          }
          kind = ProbeKind::Drive;
          break;
        }
        default:
          continue;
      }
      // A manual search keeps a link whose text matches the configured one, ignoring ASCII case.
      if (cfg.mode == DetectionMode::Manual && !EqualsIgnoringCase(ConnectionText(h), configured)) continue;
      if (!start(kind, h)) break;
    }
  }
  // The configured folder may lie on no enumerated drive, so a manual search that started nothing
  // tries it directly.
  if (probes.empty() && cfg.mode == DetectionMode::Manual && cfg.configuredLink.transport == DXB_TRANSPORT_DRIVE)
    start(ProbeKind::Drive, cfg.configuredLink);

  auto startStation = [&](const std::u16string& address, uint16_t port) {
    DxbHeader h{};
    h.transport = DXB_TRANSPORT_STATION;
    corehelp::dxbSetIpAddress(h, address.substr(0, 39));
    corehelp::dxbSetTcpPort(h, port);
    // Noted whether or not the thread starts, so the duplicate check further down knows the
    // addresses handed in so far.
    tcpCandidates.push_back({address, port});
    return start(ProbeKind::Tcp, h);
  };
  std::vector<linkhelp::TCPCLIENT> clients = host_.EnumStationClients(stop_);
  for (size_t i = 0; i < clients.size() && i < kMaxStationClients && probes.size() < kMaxProbes; ++i) {
    const auto& c = clients[i];
    // A client that reports no port is tried on the configured one.
    uint16_t port = c.dwTcpPort ? static_cast<uint16_t>(c.dwTcpPort) : cfg.tcpPort;
    startStation(Wide(c.strIp, 16), port);
  }
  // Addresses already tried as station clients, or listed twice, are skipped; the same address on
  // another port counts as a different one.
  for (const auto& a : ParseClientAddresses(cfg.clientAddress.substr(0, 1023), cfg.tcpPort)) {
    if (probes.size() >= kMaxProbes) break;
    bool known = std::any_of(tcpCandidates.begin(), tcpCandidates.end(), [&](const StationAddress& c) {
      return c.address == a.address && c.port == a.port;
    });
    if (!known) startStation(a.address, a.port);
  }

  // Every probe ends at its next look at the stop event or when its current
  // exchange gives up; each is joined.
  for (auto& t : probes) t.join();

  // Location announces the end of probing first, pauses unless stopped, and judges success by the
  // rows shown. The other modes judge by the length of the detected list.
  if (location) {
    sink_.OnProbesFinished();
    stop_.wait(env_.locationPause);
    sink_.OnPassFinished(rowsAdded_.load() > 0);
    return;
  }
  bool found;
  {
    std::lock_guard lock(host_);
    found = host_.DetectedCount() > 0;
  }
  sink_.OnPassFinished(found);
}

}  // namespace hostcore
