#include "usertool/apply.h"

#include <strings.h>

#include "modkit/device_link.h"
#include "nodrel/nodrel.h"
#include "platform/atomic_file.h"

namespace usertool {
namespace {

bool Stopped(const ApplyHooks& h) { return h.stopFlag && h.stopFlag->load(); }

// The frame as the log shows it: three hidden characters per byte, or the
// hidden "Too long to hex." for a frame of 512 bytes or more.
void LogFrame(const ApplyHooks& h, const char* arrow, const DxbHeader& link, uint16_t code,
              const std::vector<uint8_t>& payload) {
  if (!h.log) return;
  uint8_t frame[2048 + NODREL_MAX_PAYLOAD];
  int length = 0;
  if (!SetDXBPacket(frame, &length, link.version, link.address1, link.address2, code,
                    payload.empty() ? nullptr : payload.data(), static_cast<int>(payload.size())))
    return;
  const size_t hidden = length >= 512 ? 16 : 3 * static_cast<size_t>(length);
  h.log(std::string(arrow) + std::string(hidden, '*') + "\r\n");
}

int Run(const ApplyRequest& request, const ApplyHooks& hooks, std::vector<UserCfgItem>& items) {
  // One read: the digest, the level and the items are all checked on these
  // bytes, so a file changed after it was chosen is judged as it is now.
  // A package in the trusted folder is read from its resolved place, so
  // the file judged trusted is the file read.
  const auto trusted = TrustedPackagePath(request.package, request.trustedFolder);
  auto read = velmora::readWholeFile(trusted ? *trusted : request.package, kMaxPackageBytes);
  if (read.status != velmora::FileReadStatus::Ok) return kApplyBadPackage;
  auto xml = ExtractXml(read.bytes);
  if (!xml) return kApplyBadPackage;
  auto info = ParseInfo(*xml);
  if (!info) return kApplyBadPackage;
  if (hooks.info) hooks.info(*info);
  // The level is judged again on the bytes applied: a package rewritten
  // for a higher level after it was chosen is not the package the user may
  // apply, and is refused as an incorrect one; so is one that does not lie
  // where only the machine's administrator puts packages, unless the user
  // is the Administrator.
  if (!MayApply(request.accessMask, EffectiveRight(info->right), trusted.has_value())) return kApplyBadPackage;
  auto parsed = ParseItems(*xml);
  if (!parsed) return kApplyBadPackage;

  // The package's link settings apply to this run only.
  DxbHeader link = request.link;
  if (info->dxbVersion) link.version = info->dxbVersion;
  if (info->dest) link.address1 = info->dest;
  if (info->src) link.address2 = info->src;
  if (info->baudRate) link.baudRate = info->baudRate;
  CDeviceLink device;
  device.SetDxbHeader(link);
  if (device.OpenDevice(hooks.stopEvent, request.dump, 1) != 0) return kApplyCannotOpen;
  device.SetManualTotalTimeout(static_cast<uint32_t>(info->timeout > 0 ? info->timeout : 1000));

  if (!SplitList(info->idList).empty()) {
    uint8_t b[4] = {};
    if (Linkhelp_GetInstrumentID(device.handle, b) != 0) return kApplyCommFailed;
    const uint32_t id = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    if (!IdListMatches(info->idList, id)) return kApplyWrongInstrument;
  }
  if (!SplitList(info->serialList).empty()) {
    char serial[21] = {};
    if (Linkhelp_GetSerialNumber(device.handle, serial, 20) != 0) return kApplyCommFailed;
    if (!SerialListMatches(info->serialList, serial)) return kApplyWrongInstrument;
  }

  items = std::move(*parsed);
  for (size_t i = 0; i < items.size(); ++i) {
    if (Stopped(hooks)) return kApplyStopped;
    UserCfgItem& item = items[i];
    if (!item.datasource.empty()) {
      const UserCfgItem* source = nullptr;
      for (const auto& other : items)
        if (other.replied && strcasecmp(other.name.c_str(), item.datasource.c_str()) == 0) {
          source = &other;
          break;
        }
      if (!source) continue;
      if (!source->reply.empty()) item.payload = source->reply;
    }
    ApplyMask(item);
    uint16_t replyCode = 0;
    uint8_t* reply = nullptr;
    int replyLength = 0;
    if (!device.SendAndRecv(0, item.command, item.payload.empty() ? nullptr : item.payload.data(),
                            static_cast<int>(item.payload.size()), &replyCode, &reply, &replyLength, 3)) {
      // A cancel that ended this exchange through the stop event is a failed
      // exchange; the stop itself is seen before the next item.
      if (item.op == kOpNoise) continue;
      return kApplyCommFailed;
    }
    if (reply && replyLength > 0) item.reply.assign(reply, reply + replyLength);
    item.replied = true;
    LogFrame(hooks, ">> ", link, item.command, item.payload);
    LogFrame(hooks, "<< ", link, replyCode, item.reply);
  }
  return kApplyOk;
}

}  // namespace

int ApplyPackage(const ApplyRequest& request, const ApplyHooks& hooks) {
  std::vector<UserCfgItem> items;
  return Run(request, hooks, items);
}

}  // namespace usertool
