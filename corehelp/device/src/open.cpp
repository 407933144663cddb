// Opening and closing a link, protocol detection and the running modes.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "channel.h"
#include "corehelp/input_parameters.h"
#include "corehelp/shared_files.h"
#include "platform/folders.h"

using namespace corehelp;
using linkhelp::FAILED;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint16_t kReadMode = 0x2085;
constexpr uint16_t kSetMode = 0x228A;

DxbHeader* headerOr(LinkhelpChannel& c, DxbHeader* h) { return h ? h : &c.header; }

std::string utf16ToUtf8(std::u16string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      // A surrogate pair gives ten bits from each half: D83D DE00 becomes 10000 + F400 + 200, the
      // code point 1F600 in hex.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      // A half without its partner cannot be written in UTF-8, so the replacement character U+FFFD
      // takes its place.
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Expects well-formed UTF-8: the lead byte alone decides how many bytes belong to a character.
// Code points from 10000 hex up are split again into two surrogates, so 1F600 comes back as D83D
// DE00.
std::u16string utf8ToUtf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    uint32_t cp = b;
    size_t len = 1;
    if (b >= 0xF0) { cp = b & 0x07; len = 4; } else if (b >= 0xE0) { cp = b & 0x0F; len = 3; } else if (b >= 0xC0) { cp = b & 0x1F; len = 2; }
    for (size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// A raw exchange of one try over the own header: the first chunk read back.
int rawProbe(LinkhelpChannel& c, const uint8_t* probe, int length, const uint8_t*& answer) {
  int n = 0;
  answer = nullptr;
  if (!exchange(c, c.header, 0, probe, length, nullptr, &answer, &n, 1)) return 0;
  return n;
}

// At least three bytes are asked for, so a caller may read a[1] after this test passes.
bool braced(const uint8_t* a, int n) { return n >= 3 && a[0] == 0x7B && a[n - 1] == 0x7D; }

// Sends a probe up to three times until an answer passes the test. Returns
// the answer's length, 0 when nothing came at all, -1 when answers came but
// none passed.
template <typename Test>
int probe3(LinkhelpChannel& c, const uint8_t* probe, int length, const uint8_t*& answer, Test valid) {
  bool any = false;
  for (int i = 0; i < 3; ++i) {
    int n = rawProbe(c, probe, length, answer);
    if (n <= 0) {
      // Silence on the first try ends the probe at once, so an absent instrument costs one read
      // and not three. Once something has answered, a silent try only uses up one of the three.
      if (!any) return 0;
      continue;
    }
    any = true;
    if (valid(answer, n)) return n;
  }
  return any ? -1 : 0;
}

// Reads the running mode: 0 with the mode, 770 without a reply, 517 for an
// empty one.
int readMode(LinkhelpChannel& c, const DxbHeader& h, uint32_t& mode) {
  if (!ownCommand(c, h, kReadMode, nullptr, 0)) return LINK_ERR_NO_ANSWER;
  if (c.lastReplyLength <= 0) return LINK_ERR_BAD_REPLY;
  mode = c.lastReply[0];
  return 0;
}

int setMode(LinkhelpChannel& c, const DxbHeader& h, uint8_t mode) {
  uint32_t status = 0;
  if (ownCommand(c, h, kSetMode, &mode, 1, &status)) return 0;
  return linkIsRefusal(static_cast<uint16_t>(status & 0xFFFF)) ? LINK_ERR_REFUSED : LINK_ERR_NO_ANSWER;
}

// The closing mode check of an open. Only a mode that was read and is wrong
// fails the open: an instrument that has just switched into communication
// mode may not answer the read yet, and the caller's first command tells.
int expectMode(LinkhelpChannel& c, uint32_t expected) {
  uint32_t mode = 0;
  if (readMode(c, c.header, mode) != 0) return 0;
  return mode == expected ? 0 : LINK_ERR_REFUSED;
}

std::u16string fixedU16(const DxbHeader& h, size_t offset, size_t units) {
  std::u16string s;
  for (size_t i = 0; i < units; ++i) {
    // The offset counts from the start of the header and is turned into an index of the connection
    // bytes. Each unit is two bytes, low byte first: 43 00 gives the letter C.
    size_t o = offset - DXB_CONNECTION_OFFSET + 2 * i;
    if (o + 1 >= sizeof h.connection) break;
    char16_t ch = static_cast<char16_t>(h.connection[o] | (h.connection[o + 1] << 8));
    if (!ch) break;
    s.push_back(ch);
  }
  return s;
}

// Brings a link that may run through a station to its end point. With a station mode and a cradle
// it finds the station on pipe 0, puts it into communication mode and resets its relay, and goes
// on to the cradle only if toInstrument is set. Otherwise it talks to the instrument directly.
int stationSteps(LinkhelpChannel& c, int toInstrument) {
  Linkhelp_SetRelayMode(&c, c.header, 0, 0);
  if (c.header.stationMode && c.header.cradle) {
    DxbHeader station{};
    if (!Linkhelp_DetectInstrument(&c, &station, 0)) return LINK_ERR_NO_ANSWER;
    int r = Linkhelp_EnterCommMode(&c, &station);
    if (r == 0) r = Linkhelp_SetRelayMode(&c, station, 0, c.header.stationMode);
    if (!toInstrument || r) return r;
    // The header is passed by value, so only the channel's own pipe moves to the cradle's; the
    // station is still addressed on pipe 0 in the next call.
    r = Linkhelp_SelectCradle(&c, station, &c.header.pipe, c.header.cradle);
    if (r) return r;
    // A cradle number above 128 changes the switching. Cradle 138 selects cradle 10 and uses relay
    // mode 2, with mode 14 expected at the end; cradle 3 uses relay mode 3 and expects mode 8.
    r = Linkhelp_SetRelayMode(&c, station, c.header.cradle > 128 ? 2 : 3, c.header.stationMode);
    if (r) return r;
    if (!Linkhelp_DetectInstrument(&c, &c.header, c.header.pipe)) return LINK_ERR_NO_ANSWER;
    if (c.header.version == 0) return 0;
    Linkhelp_EnterCommMode(&c, nullptr);
    return expectMode(c, c.header.cradle > 128 ? 14 : 8);
  }
  // Version 0 ends the open here, before any command to an instrument is sent.
  if (c.header.version == 0) return 0;
  int r = Linkhelp_EnterCommMode(&c, nullptr);
  if (r) return r;
  return Linkhelp_SetRelayMode(&c, c.header, 0, c.header.stationMode);
}

int openSerial(LinkhelpChannel& c) {
  c.para.DeviceType = linkhelp::DT_SERIAL;
  c.para.bySerialPort = static_cast<uint8_t>(c.header.serialPort & 0xFF);
  c.para.dwBaudRate = static_cast<uint32_t>(c.header.baudRate);
  c.para.hExitEvent = c.stopEvent;
  auto start = Clock::now();
  try {
    if (c.device->OpenDevice(c.para) != linkhelp::S_OK) return LINK_ERR_NO_DEVICE_OBJECT;
  } catch (...) {
    return LINK_ERR_NO_DEVICE_OBJECT;
  }
  if (Clock::now() - start > std::chrono::milliseconds(4000)) Linkhelp_SetManualTotalTimeout(&c, 2000);
  Linkhelp_SetRelayMode(&c, c.header, 0, 0);
  if (c.header.stationMode == 0 && c.header.cradle > 128) {
    // An instrument behind a serial relay box: switch the box through first.
    DxbHeader relay{};
    if (!Linkhelp_DetectInstrument(&c, &relay, 0)) return LINK_ERR_NO_ANSWER;
    Linkhelp_EnterCommMode(&c, &relay);
    // The box is addressed with its own detected header. After the switch the same line reaches
    // the instrument, so the next calls use the channel's header.
    int r = Linkhelp_SetRelayMode(&c, relay, 2, 0);
    if (r) return r;
    if (c.header.version == 0) return 0;
    Linkhelp_EnterCommMode(&c, nullptr);
    return expectMode(c, 14);
  }
  if (c.header.version == 0) return 0;
  // Detection fills in the version and addresses it finds, but its result does not end the open;
  // expectMode gives the verdict, and there only a wrong mode fails.
  Linkhelp_DetectInstrument(&c, &c.header, c.header.pipe);
  Linkhelp_EnterCommMode(&c, nullptr);
  return expectMode(c, 8);
}

}  // namespace

extern "C" {

static int openDevice(LinkhelpHandle h, LinkhelpStopEvent stopEvent, uint8_t dump, int toInstrument) {
  if (!h) return LINK_ERR_BAD_ARGUMENT;
  LinkhelpChannel& c = *h;
  // The device object outlives an open and is reused by the next one, until Linkhelp_CloseDevice
  // is called with release set.
  if (!c.device) {
    c.device = createDevice(linkhelp::kProgIdDevice);
    if (!c.device) c.device = createDevice("Linkhelp.Device");
    if (!c.device) return LINK_ERR_NO_DEVICE_OBJECT;
  }
  // Cleared on each open, so a dump file named for an earlier link is not carried over.
  c.para.strDumpFile.clear();
  if (dump && c.header.transport < DXB_TRANSPORT_DRIVE) {
    char16_t text[129] = {};
    InputParameters_ToString(&c.header, text, 129);
    // The connection text of a USB link is the device's own display name:
    // it becomes one safe file name before it names a file.
    c.para.strDumpFile = utf8ToUtf16(DeviceDumpFile(utf16ToUtf8(text)).string());
  }
  if (!stopEvent) {
    if (!c.ownEvent) c.ownEvent = std::make_unique<velmora::ManualResetEvent>();
    // With no event from the caller the stop event stays null, and the relay pauses, which wait on
    // it, are skipped.
    c.stopEvent = nullptr;
  } else {
    c.stopEvent = stopEvent;
  }

  switch (c.header.transport) {
    case DXB_TRANSPORT_SERIAL:
      return openSerial(c);
    case DXB_TRANSPORT_USB: {
      c.para.DeviceType = linkhelp::DT_USB;
      c.para.strParentDeviceID = fixedU16(c.header, 23, 20);
      c.para.hExitEvent = c.stopEvent;
      try {
        if (c.device->OpenDevice(c.para) != linkhelp::S_OK) return LINK_ERR_NO_DEVICE_OBJECT;
      } catch (...) {
        return LINK_ERR_NO_DEVICE_OBJECT;
      }
      return stationSteps(c, toInstrument);
    }
    case DXB_TRANSPORT_STATION: {
      // Bytes 107..110 are never taken as a reference: the station is always
      // reached as a TCP client of its own address and port.
      c.server.reset();
      c.para2.DevicePara.DeviceType = linkhelp::DT_TCP_CLIENT;
      c.para2.DevicePara.dwDataPort = static_cast<uint32_t>(corehelp::dxbTcpPort(c.header));
      c.para2.DevicePara.hExitEvent = c.stopEvent;
      c.para2.DevicePara.ReadTotalTimeout = 2000;
      c.para2.strIpAddress = fixedU16(c.header, 23, 40);
      try {
        if (c.device->OpenDevice2(c.para2) != linkhelp::S_OK) return LINK_ERR_NO_DEVICE_OBJECT;
      } catch (...) {
        return LINK_ERR_NO_DEVICE_OBJECT;
      }
      return stationSteps(c, toInstrument);
    }
    // Opens with the parameters held in para2, which Linkhelp_StartServer fills, so that call has
    // to come first. No relay or detection steps follow.
    case DXB_TRANSPORT_SERVER:
      try {
        if (c.device->OpenDevice2(c.para2) != linkhelp::S_OK) return LINK_ERR_NO_DEVICE_OBJECT;
      } catch (...) {
        return LINK_ERR_NO_DEVICE_OBJECT;
      }
      return 0;
    default:
      return 0;
  }
}

// A link whose device is gone (an unplugged adapter) or whose instrument does
// not answer is told to the process's watcher; a stop is the user's, not the
// instrument's absence.
int Linkhelp_OpenDevice(LinkhelpHandle h, LinkhelpStopEvent stopEvent, uint8_t dump, int toInstrument) {
  const int r = openDevice(h, stopEvent, dump, toInstrument);
  if (h && (r == LINK_ERR_NO_DEVICE_OBJECT || r == LINK_ERR_NO_ANSWER) && !(h->stopEvent && h->stopEvent->isSet()))
    noteLinkLost(*h);
  return r;
}

int Linkhelp_CloseDevice(LinkhelpHandle h, int release) {
  if (!h) return 0;
  LinkhelpChannel& c = *h;
  // The relay is reset while the device is still open, since the escape has to be written through
  // it.
  if (c.device) Linkhelp_SetRelayMode(&c, c.header, 0, 0);
  if (c.server && c.header.transport == DXB_TRANSPORT_SERVER) {
    try {
      c.server->StopServer();
    } catch (...) {
    }
  }
  c.server.reset();
  if (c.device) {
    try {
      c.device->CloseDevice();
    } catch (...) {
    }
  }
  if (release) c.device.reset();
  c.ownEvent.reset();
  return 0;
}

int Linkhelp_DetectInstrument(LinkhelpHandle h, DxbHeader* header, uint8_t pipe) {
  if (!h || !header) return 0;
  LinkhelpChannel& c = *h;
  // The probes travel over the channel's own header, so its pipe has to be set first. A separate
  // header passed in keeps its pipe and receives only version and addresses.
  c.header.pipe = pipe;
  // Bytes left from earlier traffic could otherwise be taken for the answer to the first probe.
  clearBuffer(c, pipe);
  const uint8_t* a = nullptr;

  static const uint8_t probe80[] = {0x7B, 0x80, 0x7D};
  int n = probe3(c, probe80, 3, a, braced);
  if (n <= 0) return 0;
  // Bit 2 of the second byte has to be set: 84 passes, while a bare echo of 80 does not.
  if (!(a[1] & 0x04)) return 0;

  Linkhelp_SetManualTotalTimeout(&c, 2000);

  static const uint8_t probe8C[] = {0x7B, 0x8C, 0x7D};
  n = probe3(c, probe8C, 3, a, braced);
  if (n <= 0) return 0;
  if (!(a[1] & 0x04)) return 0;
  // More than the three framing bytes settles the matter as version 19, without the version query
  // and echo below.
  if (n > 3) {
    header->version = 19;
    header->address1 = 5;
    header->address2 = 1;
    return 1;
  }

  static const uint8_t probeB0[] = {0x7B, 0xB0, 0x7D};
  n = probe3(c, probeB0, 3, a, [](const uint8_t* b, int len) { return len >= 12 && b[1] == 0xB0 && braced(b, len); });
  if (n <= 0) return 0;
  // The candidate is the first of bytes 2 to 4 that is not zero. A reply starting 7B B0 00 15
  // gives 15 hex, version 21.
  uint8_t v = a[2] ? a[2] : a[3] ? a[3] : a[4];
  if (!v) return 0;

  for (int i = 0; i < 3; ++i) {
    const uint8_t echo[] = {0x7B, 0xB8, v, v, 0x7D};
    if (writeRaw(c, echo, 5, pipe) <= 0) return 0;
    uint8_t r[kLinkBufferSize];
    int got = readRaw(c, r, kLinkBufferSize, pipe);
    // The candidate is stored before it is confirmed, so after a return of 0 the header can
    // already hold it.
    header->version = v;
    header->address1 = 5;
    header->address2 = 1;
    if (got == 5 && r[2] == r[3]) {
      header->version = r[2];
      return 1;
    }
    // The nine-byte form carries two address words, high byte first, ahead of the doubled version:
    // 01 02 gives 0102 hex.
    if (got == 9 && r[6] == r[7]) {
      header->version = r[6];
      header->address1 = (r[2] << 8) | r[3];
      header->address2 = (r[4] << 8) | r[5];
      return 1;
    }
    // An instrument that has just switched to the version may not echo it:
    // silence lets the candidate stand. A failed read or another answer is
    // no confirmation.
    if (got == 0) return 1;
  }
  return 0;
}

int Linkhelp_GetRunningMode(LinkhelpHandle h, DxbHeader* header, uint32_t* mode) {
  if (!h) return LINK_ERR_BAD_ARGUMENT;
  uint32_t m = 0;
  int r = readMode(*h, *headerOr(*h, header), m);
  if (r == 0 && mode) *mode = m;
  return r;
}

int Linkhelp_EnterCommMode(LinkhelpHandle h, DxbHeader* header) {
  if (!h) return LINK_ERR_BAD_ARGUMENT;
  LinkhelpChannel& c = *h;
  const DxbHeader hd = *headerOr(c, header);
  uint32_t mode = 0;
  int r = readMode(c, hd, mode);
  if (r) return r;
  // Modes 8 and 14 both count as communication mode, so no change is sent.
  if (mode == 8 || mode == 14) return 0;
  // The change goes through mode 9: it is set, up to ten reads wait for the instrument to answer
  // again, and then mode 8 is set and read back. From mode 1 the instrument passes 1, 9, 8.
  if ((r = setMode(c, hd, 9))) return r;
  bool read = false;
  for (int i = 0; i < 10 && !read; ++i) read = ownCommand(c, hd, kReadMode, nullptr, 0) != 0;
  if (!read || c.lastReplyLength <= 0) return LINK_ERR_NO_ANSWER;
  if ((r = setMode(c, hd, 8))) return r;
  r = readMode(c, hd, mode);
  if (r == LINK_ERR_NO_ANSWER) return r;
  return (r == 0 && mode == 8) ? 0 : LINK_ERR_BAD_REPLY;
}

int Linkhelp_EnterRunningMode(LinkhelpHandle h, DxbHeader* header, uint8_t wanted) {
  if (!h) return LINK_ERR_BAD_ARGUMENT;
  LinkhelpChannel& c = *h;
  const DxbHeader hd = *headerOr(c, header);
  uint32_t mode = 0;
  int r = readMode(c, hd, mode);
  if (r) return r;
  // An instrument reporting mode 0 is left alone, and this still counts as success.
  if (mode == wanted || mode == 0) return 0;
  if ((r = setMode(c, hd, wanted))) return r;
  // Mode 2 is not read back; for the others the instrument must report the wanted mode.
  if (wanted == 2) return 0;
  r = readMode(c, hd, mode);
  if (r == LINK_ERR_NO_ANSWER) return r;
  return (r == 0 && mode == wanted) ? 0 : LINK_ERR_BAD_REPLY;
}

int Linkhelp_EnumDevice(LinkhelpHandle h, uint32_t type, linkhelp::DevicePara* list, long* count) {
  if (!h || !h->device || !count) return 0;
  if (*count < 0) *count = 0;
  if (!list) *count = 0;
  try {
    return linkhelp::SUCCEEDED(h->device->EnumDevice(type, list, count)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int Linkhelp_EnumTcpClients(LinkhelpHandle h, linkhelp::TCPCLIENT* list, uint32_t* count) {
  return Linkhelp_EnumTcpClientsCancellable(h, list, count, nullptr);
}

int Linkhelp_EnumTcpClientsCancellable(LinkhelpHandle h, linkhelp::TCPCLIENT* list, uint32_t* count,
                                       const velmora::ManualResetEvent* cancel) {
  if (!h || !list || !count) return 0;
  LinkhelpChannel& c = *h;
  int result = 1;
  if (c.server) {
    try {
      result = c.server->EnumTcpClients(c.listPort, list, 20, count) == linkhelp::S_OK ? 1 : 0;
    } catch (...) {
      result = 0;
    }
  }
  // The list is taken to hold 20 entries, and without a server the caller's count says where the
  // stations start. It must therefore be set before the call.
  if (*count > 20) *count = 20;
  discoverStations(c, cancel);
  uint32_t index = *count;
  for (const StationInfo& s : c.stations) {
    if (index >= 20) break;
    list[index].dwTcpPort = s.port;
    if (s.ip[0]) {
      for (size_t i = 0; i < 16; ++i) list[index].strIp[i] = static_cast<unsigned char>(s.ip[i]);
      list[index].strIp[15] = 0;
    }
    ++index;
  }
  *count = index;
  return result;
}

int Linkhelp_GetOpenProblem(LinkhelpHandle h, char* text, int size) {
  if (!h || !text || size <= 0) return 0;
  // Set before the later steps that can fail, so a return of 0 from them leaves an empty string.
  text[0] = '\0';
  LinkhelpChannel& c = *h;
  if (!c.device) return 0;
  try {
    linkhelp::ComPtr<linkhelp::IDeviceOpenInfo> info;
    if (linkhelp::FAILED(c.device->QueryInterface(linkhelp::IID_IDeviceOpenInfo, info.putVoid())) || !info) return 0;
    std::string problem;
    if (info->GetOpenProblem(&problem) != linkhelp::S_OK || problem.empty()) return 0;
    size_t n = std::min(problem.size(), static_cast<size_t>(size - 1));
    std::memcpy(text, problem.data(), n);
    text[n] = '\0';
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
