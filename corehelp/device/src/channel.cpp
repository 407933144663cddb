#include "channel.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "nodrel/nodrel.h"

namespace corehelp {

using linkhelp::FAILED;
using linkhelp::HRESULT;
using Clock = std::chrono::steady_clock;

namespace {

bool routedToServer(const LinkhelpChannel& c) {
  return c.server && !c.para2.strIpAddress.empty();
}

// How many bytes to ask a serial link for next. A serial read that is asked
// for exactly what a frame still lacks returns the moment it is in, instead of
// waiting for the line to go quiet. The parser keeps a partial frame at the
// front of the gathering buffer, and its checked header tells the frame's
// length; until that header is there, a frame is at least its header and
// check. A wrong guess only costs time: the parser alone decides what a reply
// is.
int nextReadSize(const uint8_t* gather, int count) {
  const int room = kLinkBufferSize - count;
  int want = NODREL_OVERHEAD - count;
  if (count >= NODREL_HEADER_SIZE && gather[0] == NODREL_SYNC0 && gather[1] == NODREL_SYNC1) {
    const int payload = gather[14] | (gather[15] << 8);
    if (payload <= NODREL_MAX_PAYLOAD) want = NODREL_OVERHEAD + payload - count;
  }
  if (want <= 0) return room;
  return std::min(want, room);
}

}  // namespace

int writeRaw(LinkhelpChannel& c, const void* data, int length, uint8_t pipe) {
  if (!c.device) return 0;
  if (length <= 0 || !data) return 0;
  try {
    long written = 0;
    HRESULT hr;
    if (routedToServer(c)) {
      if (c.para2.DevicePara.hExitEvent && c.para2.DevicePara.hExitEvent->isSet()) return 0;
      hr = c.server->SendDataToServer(c.para2.strIpAddress, c.para2.DevicePara.dwDataPort, length,
                                      static_cast<const uint8_t*>(data), &written);
    } else {
      hr = c.device->WriteBytes(length, pipe, static_cast<const uint8_t*>(data), &written);
    }
    if (FAILED(hr)) return -1;
    if (written < 0 || written > length) return -1;
    return static_cast<int>(written);
  } catch (...) {
    return -1;
  }
}

int readRaw(LinkhelpChannel& c, void* buffer, int maximum, uint8_t pipe) {
  if (!c.device) return 0;
  if (maximum <= 0 || !buffer) return 0;
  try {
    long got = 0;
    HRESULT hr;
    if (routedToServer(c)) {
      if (c.para2.DevicePara.hExitEvent && c.para2.DevicePara.hExitEvent->isSet()) return 0;
      hr = c.server->ReadDataFromServer(c.para2.strIpAddress, c.para2.DevicePara.dwDataPort, maximum,
                                        static_cast<uint8_t*>(buffer), &got);
    } else {
      hr = c.device->ReadBytes(maximum, pipe, static_cast<uint8_t*>(buffer), &got);
    }
    if (FAILED(hr)) return -1;
    // A transport that claims more than it was allowed to give is not trusted.
    if (got < 0 || got > maximum) return -1;
    return static_cast<int>(got);
  } catch (...) {
    return -1;
  }
}

int clearBuffer(LinkhelpChannel& c, uint8_t pipe) {
  if (!c.device) return 0;
  try {
    c.device->ClearBuffer(pipe);
  } catch (...) {
  }
  return 0;
}

int reopenWithPara(LinkhelpChannel& c) {
  if (!c.device) return 0;
  try {
    return FAILED(c.device->OpenDevice(c.para)) ? 1 : 0;
  } catch (...) {
    return 1;
  }
}

bool pause(LinkhelpChannel& c, std::chrono::milliseconds ms) {
  const velmora::ManualResetEvent* ev = c.stopEvent ? c.stopEvent : c.ownEvent.get();
  if (ev) return !ev->wait(ms);
  std::this_thread::sleep_for(ms);
  return true;
}

int exchange(LinkhelpChannel& c, const DxbHeader& h, uint32_t word, const void* payload, int length,
             uint32_t* status, const uint8_t** reply, int* replyLength, int tries) {
  if (!c.device) return 0;
  if (c.para.ReadTotalTimeout == 0) c.para.ReadTotalTimeout = 200;
  clearBuffer(c, c.header.pipe);
  if (status) *status = 0;
  if (length < 0 || (length > 0 && !payload)) return 0;

  const uint16_t code = static_cast<uint16_t>(word & 0xFFFF);
  int requestLength = 0;
  if (code != 0) {
    if (!SetDXBPacket2(c.request, &requestLength, h.version, h.address1, h.address2, word, word >> 16, payload,
                       length))
      return 0;
  } else {
    if (length > kLinkBufferSize) return 0;
    if (length > 0) std::memmove(c.request, payload, static_cast<size_t>(length));
    requestLength = length;
  }
  if (tries <= 0) return 0;
  // Computed wide so that a command of 0xFF00 or above can never match.
  const uint32_t expected = uint32_t(code) + 0x100;
  // The link was opened from the channel's own header. Links other than a
  // serial port read in their own units (USB packets, the station server's
  // buffer) and are always asked for the whole room.
  const bool sizedReads = c.header.transport == DXB_TRANSPORT_SERIAL && !routedToServer(c);

  for (int t = 0; t < tries; ++t) {
    // A stop cuts the wait for the reply short; trying again would only send
    // the command anew to an instrument whose user has stopped.
    if (t > 0 && c.stopEvent && c.stopEvent->isSet()) break;
    int written = writeRaw(c, c.request, requestLength, h.pipe);
    if (written <= 0 || written < requestLength) {
      clearBuffer(c, c.header.pipe);
      continue;
    }
    int count = 0;
    if (c.para.ReadTotalTimeout > 15000) c.para.ReadTotalTimeout = 15000;
    const auto start = Clock::now();
    const auto limit = std::chrono::milliseconds(c.para.ReadTotalTimeout);
    for (;;) {
      if (code == 0) {
        int n = readRaw(c, c.reply, kLinkBufferSize, h.pipe);
        if (n <= 0) {
          clearBuffer(c, c.header.pipe);
          break;
        }
        if (reply) *reply = c.reply;
        if (replyLength) *replyLength = n;
        return 1;
      }
      // The parser keeps at most one partial frame, so there is always room.
      const int ask = sizedReads ? nextReadSize(c.gather, count) : kLinkBufferSize - count;
      int n = readRaw(c, c.gather + count, ask, h.pipe);
      if (n <= 0) {
        clearBuffer(c, c.header.pipe);
        break;
      }
      count += n;
      // Several frames may have come in one read: a stray one is dropped and
      // the real reply behind it is still taken from the same bytes.
      for (;;) {
        int replyCode = 0, payloadLength = 0;
        uint8_t flags = 0;
        if (!GetDXBPacket2(c.work, nullptr, nullptr, nullptr, nullptr, &replyCode, &flags, c.reply, &payloadLength,
                           c.gather, &count, 0))
          break;
        if (linkIsRefusal(static_cast<uint16_t>(replyCode))) {
          if (status) *status = static_cast<uint32_t>(replyCode);
          return 0;
        }
        if (static_cast<uint32_t>(replyCode) == expected) {
          if (status) *status = (uint32_t(flags) << 16) | static_cast<uint32_t>(replyCode);
          if (reply) *reply = c.reply;
          if (replyLength) *replyLength = payloadLength;
          return 1;
        }
      }
      if (count >= kLinkBufferSize) count = 0;  // cannot happen with an intact parser; never overrun
      if (Clock::now() - start > limit) break;
      // Serial, USB and TCP-client reads wait for bytes themselves; only the
      // station server's buffered reads return at once and need the pause.
      if (routedToServer(c)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Every try went unanswered: the instrument is not there, unless the
  // user's stop cut the wait short.
  if (!(c.stopEvent && c.stopEvent->isSet())) noteLinkLost(c);
  return 0;
}

namespace {

std::mutex gLostWatchLock;
LinkhelpLostWatch gLostWatch = nullptr;
void* gLostWatchContext = nullptr;

}  // namespace

void noteLinkLost(const LinkhelpChannel& c) {
  // Called under the lock, so a watcher that is removed is never called
  // afterwards; a watcher only hands the news on and returns.
  std::lock_guard<std::mutex> lock(gLostWatchLock);
  if (gLostWatch) gLostWatch(&c.header, gLostWatchContext);
}

uint8_t inquiryRevision(LinkhelpChannel& c, uint16_t code) {
  if (code == 0) return 0;
  if (!NeedCommandRev(c.header.version)) return static_cast<uint8_t>(LINK_NO_REVISION);
  uint32_t status = 0;
  if (exchange(c, c.header, linkCommandWord(code, 0xFF), nullptr, 0, &status, nullptr, nullptr, 3))
    return static_cast<uint8_t>((status >> 16) & 0xFF);
  return static_cast<uint8_t>(LINK_NO_REVISION);
}

int ownCommand(LinkhelpChannel& c, const DxbHeader& h, uint16_t code, const void* payload, int length,
               uint32_t* status) {
  uint8_t revision = inquiryRevision(c, code);
  uint32_t st = 0;
  const uint8_t* reply = nullptr;
  int replyLength = 0;
  int ok = exchange(c, h, linkCommandWord(code, revision), payload, length, &st, &reply, &replyLength, 3);
  if (status) *status = st;
  if (ok) {
    c.lastReply = reply;
    c.lastReplyLength = replyLength;
    c.lastReplyCode = static_cast<uint16_t>(st & 0xFFFF);
  }
  return ok;
}

}  // namespace corehelp

extern "C" {

void Linkhelp_SetLostWatch(LinkhelpLostWatch watch, void* context) {
  std::lock_guard<std::mutex> lock(corehelp::gLostWatchLock);
  corehelp::gLostWatch = watch;
  corehelp::gLostWatchContext = watch ? context : nullptr;
}

void Linkhelp_ClearLostWatch(void* context) {
  std::lock_guard<std::mutex> lock(corehelp::gLostWatchLock);
  if (corehelp::gLostWatchContext != context) return;
  corehelp::gLostWatch = nullptr;
  corehelp::gLostWatchContext = nullptr;
}

}  // extern "C"
