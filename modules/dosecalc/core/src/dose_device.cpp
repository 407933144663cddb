/*
 * Runs each instrument action as a short session: construct an ActionLink, check open(), send
 * through Exchange, and let the destructor close the link on whichever return is taken. Failures
 * come back as false or nullopt, with no reason given. ShutDown also writes raw bytes to the
 * link's handle before its Exchange.
 */
#include "dosecalc/dose_device.h"

#include "modkit/device_link.h"

namespace dosecalc {
namespace {

// One link per action, closed when it goes out of scope.
class ActionLink {
public:
  ActionLink(const DxbHeader& header, uint8_t dump) {
    link_.SetDxbHeader(header);
    open_ = link_.OpenDevice(nullptr, dump, 1) == 0;
    if (open_) link_.SetManualTotalTimeout(kExchangeTimeoutMs);
  }
  ~ActionLink() {
    if (open_) link_.CloseDevice();
  }
  bool open() const { return open_; }
  CDeviceLink& link() { return link_; }

  // On failure the outputs stay untouched; on success without reply bytes the length is forced to
  // 0.
  bool Exchange(uint16_t code, const void* payload, int length, int tries, const uint8_t** reply, int* replyLength) {
    uint16_t replyCode = 0;
    uint8_t* bytes = nullptr;
    int count = 0;
    if (!link_.SendAndRecv(0, code, payload, length, &replyCode, &bytes, &count, tries)) return false;
    if (reply) *reply = bytes;
    if (replyLength) *replyLength = bytes ? count : 0;
    return true;
  }

private:
  CDeviceLink link_;
  bool open_ = false;
};

}  // namespace

std::optional<uint32_t> ReadDose(const DxbHeader& header, uint8_t dump) {
  ActionLink a(header, dump);
  if (!a.open()) return std::nullopt;
  const uint8_t* reply = nullptr;
  int length = 0;
  if (!a.Exchange(kCmdGetDose, nullptr, 0, 3, &reply, &length) || !reply || length < 4) return std::nullopt;
  // The dose arrives high byte first: 00 00 01 2C gives 300. It is assembled before the link
  // closes.
  return (uint32_t(reply[0]) << 24) | (uint32_t(reply[1]) << 16) | (uint32_t(reply[2]) << 8) | reply[3];
}

bool ClearDose(const DxbHeader& header, uint8_t dump) {
  ActionLink a(header, dump);
  if (!a.open()) return false;
  // The clear command carries four zero bytes; success needs only a completed exchange, as the
  // reply is not examined.
  const uint8_t zeros[4] = {};
  return a.Exchange(kCmdClearDose, zeros, 4, 3, nullptr, nullptr);
}

bool ShutDown(const DxbHeader& header, uint8_t dump) {
  ActionLink a(header, dump);
  if (!a.open()) return false;
  LinkhelpHandle h = a.link().handle;
  // Two raw probes first; each must be written whole and get some answer.
  for (uint8_t probe : {uint8_t(0x80), uint8_t(0x8C)}) {
    const uint8_t bytes[3] = {0x7B, probe, 0x7D};
    if (Linkhelp_WriteBytes(h, bytes, 3, 0) != 3) return false;
    uint8_t answer[256];
    // Any answer of one byte or more passes; its content is ignored.
    if (Linkhelp_ReadBytes(h, answer, sizeof answer, 0) <= 0) return false;
  }
  // Sent with a try count of 1, where the dose commands pass 3.
  return a.Exchange(kCmdShutDown, nullptr, 0, 1, nullptr, nullptr);
}

}  // namespace dosecalc
