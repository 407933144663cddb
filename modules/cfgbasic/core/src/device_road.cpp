/*
 * Moves an instrument's configuration over a device link, as a whole or for the page now on
 * screen. The commands come from ctx.commands, and ItemTables turns replies into module data and
 * module data into payloads. A full download parses into ctx.device and copies that to ctx.work
 * only after the last reply has been parsed, while a page read goes straight into ctx.work.
 * Uploads build their payloads from ctx.work and never look at the controls, so CheckUploadValues
 * has to bring the control values there first. Errors travel as result codes in the outcome
 * structs, with kRoadOk for success.
 */
#include "cfgbasic/device_road.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "modkit/device_link.h"

namespace cfgbasic {

DeviceRoadLink::DeviceRoadLink(CDeviceLink& link, const InputModuleData& record, LinkhelpStopEvent stopEvent,
                               bool otherInstrument)
    : link_(link), record_(record), stop_(stopEvent), other_(otherInstrument) {}

int DeviceRoadLink::Open() {
  link_.SetDxbHeader(record_.link);
  int r = link_.OpenDevice(stop_, record_.dumpEnabled, 1);
  if (r != 0) return r;
  // Set before the identity check, so that Close still shuts the device when the check below
  // fails.
  open_ = true;
  // One byte longer than the record's field, so the copy ends in a zero even when the serial fills
  // the whole field.
  char serial[sizeof record_.serial + 1] = {};
  std::copy_n(record_.serial, sizeof record_.serial, serial);
  // The result of the comparison becomes the result of Open; callers go on only when it is 0.
  return other_ ? Linkhelp_GetAndCompareInstrID(link_.handle, record_.id) : link_.GetAndCompareTheSN(0, serial);
}

bool DeviceRoadLink::Send(uint16_t code, std::span<const uint8_t> payload, std::vector<uint8_t>& reply,
                          uint16_t& replyCode) {
  // The command's revision goes in the upper 16 bits and the code in the lower: revision 2 with
  // code 0x2030 gives 0x00022030.
  const uint32_t word = uint32_t(link_.GetCommandRevision(code)) << 16 | code;
  uint32_t status = 0;
  uint8_t* data = nullptr;
  int length = 0;
  // Cleared before sending, so a failed call leaves no bytes of the previous reply behind. On
  // failure replyCode keeps its old value.
  reply.clear();
  if (!Linkhelp_SendAndRecv4(link_.handle, 0, word, payload.data(), int(payload.size()), &status, &data, &length, 3))
    return false;
  // A successful exchange without data returns true with an empty reply; callers that need bytes
  // must check for that themselves.
  if (data && length > 0) reply.assign(data, data + length);
  replyCode = uint16_t(status & 0xFFFF);
  return true;
}

bool DeviceRoadLink::Stopped() { return link_.IsStopped() != 0; }

void DeviceRoadLink::Close() {
  // Does nothing unless OpenDevice succeeded, and a second call is harmless because open_ is
  // reset. The guards rely on this, since they also call Close after a failed Open.
  if (open_) link_.CloseDevice();
  open_ = false;
}

namespace {

void Report(const RoadProgress& p, int position) {
  if (p.position) p.position(position);
}
void Status(const RoadProgress& p, const char* key) {
  if (p.status) p.status(key);
}

bool ReadsSensorList(uint8_t model, bool pid) {
  static constexpr uint8_t kModels[] = {46, 50, 66, 72, 73, 74, 75, 128};
  return pid || std::find(std::begin(kModels), std::end(kModels), model) != std::end(kModels);
}

std::u16string TrimmedPiece(std::string_view piece) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!piece.empty() && blank(piece.front())) piece.remove_prefix(1);
  while (!piece.empty() && blank(piece.back())) piece.remove_suffix(1);
  // Indexing through unsigned char matters: a plain char above 127 may be negative and would widen
  // to 0xFFxx.
  std::u16string out;
  // Names come as single-byte text; bytes above 127 are Windows-1252,
  // whose printable range matches Latin-1 closely enough for a name.
  for (char c : piece.substr(0, 49)) out.push_back(char16_t(static_cast<unsigned char>(c)));
  return out;
}

// Closes the link on every path out.
struct OpenLink {
  // Declared ahead of link.Open in each function that uses it, so a failed Open is followed by
  // Close too.
  RoadLink& link;
  ~OpenLink() { link.Close(); }
};

}  // namespace

int ReadSensorList(CfgbasicContext& ctx, RoadLink& link, uint8_t modelCode) {
  ctx.work.ClearSensors();
  if (!ReadsSensorList(modelCode, ctx.Is3GPID())) return kRoadOk;
  std::vector<uint8_t> reply;
  uint16_t code = 0;

  if (!link.Send(0x2030, {}, reply, code)) return kNoAnswer;
  // The first byte is the sensor count and one type byte follows for each sensor, so a count of 4
  // needs at least 5 bytes.
  if (reply.empty() || reply[0] > kMaxSensors || reply.size() < size_t(reply[0]) + 1) return kBadReply;
  std::vector<StruSensor> sensors(reply[0]);
  for (size_t k = 0; k < sensors.size(); ++k) sensors[k].rec.Set(sensor::kType, reply[k + 1]);

  if (!link.Send(0x2031, {}, reply, code)) return kNoAnswer;
  if (reply.empty()) return kBadReply;
  std::string_view names(reinterpret_cast<const char*>(reply.data()), reply.size());
  // Names are separated by commas and matched to sensors by position. With fewer names than
  // sensors the remaining ones stay unnamed, and surplus names are ignored. After the last name
  // start is one past the end of the text, which ends the loop.
  for (size_t k = 0, start = 0; k < sensors.size() && start <= names.size(); ++k) {
    size_t comma = names.find(',', start);
    if (comma == std::string_view::npos) comma = names.size();
    sensors[k].SetName(TrimmedPiece(names.substr(start, comma - start)));
    start = comma + 1;
  }

  if (!link.Send(0x2032, {}, reply, code)) return kNoAnswer;
  // Exactly two bytes per sensor are accepted; the indexing below depends on it.
  if (reply.size() != 2 * sensors.size()) return kBadReply;
  for (size_t k = 0; k < sensors.size(); ++k) {
    static constexpr int32_t kDivisors[] = {1, 10, 100, 1000};
    // Bits 2 and 3 of the first byte select the divisor: 0x08 >> 2 & 3 is 2, which gives 100.
    // UpdateFormat must come after this, as it derives the decimals from the divisor.
    sensors[k].rec.Set(sensor::kDivisor, uint32_t(kDivisors[(reply[2 * k] >> 2) & 3]));
    sensors[k].rec.Set(sensor::kUnitClass, reply[2 * k + 1]);
    sensors[k].UpdateFormat();
  }
  ctx.work.sensors = sensors;

  if (modelCode == 22 || modelCode == 23 || modelCode == 25 || modelCode == 26) {
    if (!link.Send(0x203F, {}, reply, code)) return kNoAnswer;
    if (reply.empty() || reply[0] > 3) return kBadReply;
    // The device record holds it too: the download's final copy would
    // otherwise wipe it from the work record.
    ctx.work.items.Set(item::kPidLampType, reply[0]);
    ctx.device.items.Set(item::kPidLampType, reply[0]);
  }
  return kRoadOk;
}

// Sends each sensor's index and unit class from ctx.work, for 3GPID instruments only. The results
// of Send are not examined, so a missing answer here does not end the upload.
void WriteSensorUnits(CfgbasicContext& ctx, RoadLink& link) {
  if (!ctx.Is3GPID()) return;
  std::vector<uint8_t> reply;
  uint16_t code = 0;
  for (size_t i = 0; i < ctx.work.sensors.size(); ++i) {
    const uint8_t payload[2] = {uint8_t(i), uint8_t(ctx.work.sensors[i].UnitClass())};
    link.Send(0x2232, payload, reply, code);
  }
}

DownloadOutcome DownloadConfig(CfgbasicContext& ctx, const ItemTables& tables, RoadLink& link,
                               const RoadOptions& opts, const std::atomic<bool>& stop, const RoadProgress& progress) {
  DownloadOutcome out;
  Report(progress, 0);
  OpenLink guard{link};
  // Common exit for all results, the early failures included: it moves the progress to its end and
  // turns a success into kStoppedByUser if a stop came in meanwhile. It runs before the guard
  // closes the link, so link.Stopped is still asked on an open link. On failure the list of items
  // to show is emptied, but sensorsRead stays set, because the sensors have already been replaced.
  auto finish = [&](int result) {
    Report(progress, 1000);
    if (result == kRoadOk && (stop || link.Stopped())) result = kStoppedByUser;
    out.result = result;
    if (result != kRoadOk) {
      out.show.clear();
      out.replyChanged = false;
    } else {
      out.queueFleet = true;
    }
    return out;
  };

  if (int r = link.Open(); r != 0) return finish(r);
  if (opts.readSensorsFirst) {
    Status(progress, "precommand");
    Report(progress, 50);
    if (int r = ReadSensorList(ctx, link, opts.modelCode); r != 0) return finish(r);
    // The final CopyFrom copies the sensors as well, so ctx.device needs the new list or the copy
    // would put the old one back.
    ctx.device.CopySensorsFrom(ctx.work);
    out.sensorsRead = true;
    Report(progress, 150);
  }
  Status(progress, "download");
  ctx.replyChanged = 0;
  const auto& entries = ctx.commands.entries();
  // The commands share the range from 150 to 930. With 4 entries the step is 195, and the
  // positions reported are 150, 345, 540 and 735.
  const float step = entries.empty() ? 0.f : 780.f / float(entries.size());
  std::vector<uint8_t> reply;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (stop || link.Stopped()) return finish(kStoppedByUser);
    const CommandStruct& e = *entries[i];
    if (e.getCmd != 0) {
      // At most kMaxExtra bytes of the extra data are sent, the same limit that PayloadBuffer
      // applies to writes.
      std::vector<uint8_t> extra(e.getExtra.begin(),
                                 e.getExtra.begin() + long(std::min<size_t>(e.getExtra.size(), PayloadBuffer::kMaxExtra)));
      uint16_t code = 0;
      if (!link.Send(uint16_t(e.getCmd), extra, reply, code)) return finish(kNoAnswer);
      // The device returns only a 16-bit code, so the upper half is taken from the command, where
      // a 2 selects the variant-2 handlers. Command 0x22040 answered with 0x2140 is looked up as
      // 0x22140.
      const uint32_t replyCode = code | (uint32_t(e.getCmd) & 0xFFFF0000u);
      if (!tables.ParseItemReply(ctx, replyCode, reply, ctx.device)) return finish(kBadReply);
      out.show.push_back({replyCode, e.getCtrls});
    }
    Report(progress, int(float(i) * step) + 150);
  }
  // Last stop check before ctx.work is overwritten; up to here a stop leaves its items as they
  // were, apart from the lamp type.
  if (stop || link.Stopped()) return finish(kStoppedByUser);
  ctx.work.CopyFrom(ctx.device);
  out.replyChanged = ctx.replyChanged != 0;
  Status(progress, "parsing");
  Report(progress, 980);
  return finish(kRoadOk);
}

// Reads the controls of each item that has a set command into ctx.work and ends at the first one
// rejected. Items read before that keep their new values in ctx.work, and controlsChanged is then
// not written.
int CheckUploadValues(CfgbasicContext& ctx, const ItemTables& tables, bool* controlsChanged) {
  ctx.controlsChanged = 0;
  for (const auto& e : ctx.commands.entries()) {
    if (e->setCmd == 0) continue;
    ctx.rangeReport = RangeReport::Message;
    if (!tables.ReadItemFromControls(ctx, uint32_t(e->setCmd), ctx.work, e->setCtrls)) return kValueRejected;
  }
  if (controlsChanged) *controlsChanged = ctx.controlsChanged != 0;
  return kRoadOk;
}

UploadOutcome UploadConfig(CfgbasicContext& ctx, const ItemTables& tables, RoadLink& link, const RoadOptions& opts,
                           const std::atomic<bool>& stop, const RoadProgress& progress) {
  UploadOutcome out;
  Report(progress, 50);
  OpenLink guard{link};
  auto finish = [&](int result) {
    Report(progress, 1000);
    if (result == kRoadOk && (stop || link.Stopped())) result = kStoppedByUser;
    out.result = result;
    out.queueFleet = result == kRoadOk;
    return out;
  };
  if (int r = link.Open(); r != 0) return finish(r);
  WriteSensorUnits(ctx, link);
  Status(progress, "upload");
  const auto& entries = ctx.commands.entries();
  // Here the range is 50 to 980: 3 entries give a step of 310 and the positions 50, 360 and 670.
  const float step = entries.empty() ? 0.f : 930.f / float(entries.size());
  std::vector<uint8_t> reply;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (stop || link.Stopped()) return finish(kStoppedByUser);
    const CommandStruct& e = *entries[i];
    // Only the lower 16 bits are compared, so this command is left out for another instrument
    // whatever variant it carries.
    if (opts.otherInstrument && (e.setCmd & 0xFFFF) == 0x2242) continue;
    if (e.setCmd != 0) {
      PayloadBuffer buf(e.setExtra);
      // Only Refused ends the upload. NoHandler passes, and the command then goes out with just
      // its extra bytes as payload.
      if (tables.BuildItemPayload(ctx, uint32_t(e.setCmd), ctx.work, buf) == BuildResult::Refused)
        return finish(kValueRejected);
      uint16_t code = 0;
      if (!link.Send(uint16_t(e.setCmd), buf.data(), reply, code)) return finish(kNoAnswer);
    }
    Report(progress, int(float(i) * step) + 50);
  }
  Report(progress, 980);
  return finish(kRoadOk);
}

DownloadOutcome ReadCurrentPage(CfgbasicContext& ctx, const ItemTables& tables, RoadLink& link) {
  DownloadOutcome out;
  OpenLink guard{link};
  // The comma expression stores the result first and then yields out as the return value.
  if (int r = link.Open(); r != 0) return out.result = r, out;
  const int group = ctx.controls.GetCurrentPageId();
  const CommandStruct* e = ctx.commands.Find(group);
  if (!e || e->getCmd == 0) return out.result = kNoGetCommand, out;
  std::vector<uint8_t> extra(e->getExtra.begin(),
                             e->getExtra.begin() + long(std::min<size_t>(e->getExtra.size(), PayloadBuffer::kMaxExtra)));
  std::vector<uint8_t> reply;
  uint16_t code = 0;
  if (!link.Send(uint16_t(e->getCmd), extra, reply, code)) return out.result = kNoAnswer, out;
  ctx.replyChanged = 0;
  const uint32_t replyCode = code | (uint32_t(e->getCmd) & 0xFFFF0000u);
  // Parses straight into ctx.work, so ctx.device keeps what the last full download gave it.
  if (!tables.ParseItemReply(ctx, replyCode, reply, ctx.work)) return out.result = kBadReply, out;
  out.replyChanged = ctx.replyChanged != 0;
  out.show.push_back({replyCode, e->getCtrls});
  return out;
}

// Does the part of a page write that needs the controls, without touching the link.
// SendPreparedWrite then works from the returned copy of the payload alone, apart from the sensor
// units, which it takes from ctx.work.
PreparedWrite PrepareCurrentPageWrite(CfgbasicContext& ctx, const ItemTables& tables) {
  PreparedWrite out;
  const CommandStruct* e = ctx.commands.Find(ctx.controls.GetCurrentPageId());
  if (!e || e->setCmd == 0) return out.result = kNoSetCommand, out;
  ctx.controlsChanged = 0;
  ctx.rangeReport = RangeReport::Message;
  // The rejection was already reported by the item table.
  if (!tables.ReadItemFromControls(ctx, uint32_t(e->setCmd), ctx.work, e->setCtrls)) return out;
  out.controlsChanged = ctx.controlsChanged != 0;
  PayloadBuffer buf(e->setExtra);
  if (tables.BuildItemPayload(ctx, uint32_t(e->setCmd), ctx.work, buf) == BuildResult::Refused)
    return out.result = kValueRejected, out;
  out.command = uint16_t(e->setCmd);
  const auto bytes = buf.data();
  out.payload.assign(bytes.begin(), bytes.end());
  out.send = true;
  return out;
}

UploadOutcome SendPreparedWrite(CfgbasicContext& ctx, RoadLink& link, const PreparedWrite& write) {
  UploadOutcome out;
  out.result = write.result;
  // Nothing is opened or sent unless the preparation ran to its end; its result is passed on
  // unchanged.
  if (!write.send) return out;
  OpenLink guard{link};
  if (int r = link.Open(); r != 0) return out.result = r, out;
  WriteSensorUnits(ctx, link);
  std::vector<uint8_t> reply;
  uint16_t code = 0;
  if (!link.Send(write.command, write.payload, reply, code)) return out.result = kNoAnswer, out;
  out.queueFleet = true;
  return out;
}

UploadOutcome WriteCurrentPage(CfgbasicContext& ctx, const ItemTables& tables, RoadLink& link) {
  return SendPreparedWrite(ctx, link, PrepareCurrentPageWrite(ctx, tables));
}

// Returns true only when the values were accepted and at least one changed. False therefore also
// covers an unknown group, one without a set command, and a rejected value.
bool ApplyPageFromControls(CfgbasicContext& ctx, const ItemTables& tables, int groupId) {
  const CommandStruct* e = ctx.commands.Find(groupId);
  if (!e || e->setCmd == 0) return false;
  ctx.controlsChanged = 0;
  ctx.rangeReport = RangeReport::Beep;
  return tables.ReadItemFromControls(ctx, uint32_t(e->setCmd), ctx.work, e->setCtrls) && ctx.controlsChanged != 0;
}

}  // namespace cfgbasic
