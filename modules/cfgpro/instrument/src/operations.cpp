/*
 * Runs the operations of a configuration page against the instrument: reading it, writing it,
 * applying a unit and sending a push-button command. They start with Open, and where the sensors
 * matter CheckSensors follows before page data move. A page entry is offered to the gas data
 * first, then to the table of special commands, and last to the generic path that builds, sends
 * and parses. The steps share ctx.work, and the contents of controls are read and shown inside
 * ui.bridge->run.
 */
#include "cfgpro/operations.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>

#include "cfgpro/context.h"
#include "cfgpro/link_channel.h"
#include "cfgpro/sensor_list.h"
#include "modkit/device_link.h"
#include "platform/text.h"

namespace cfgpro {

namespace {

constexpr int kShown = 5;
constexpr uint8_t kAccessWrite = 0x02;
constexpr size_t kMaxExtra = 128;
constexpr size_t kGlanceSequenceMax = 256;

// The first control decides for the whole entry. An entry without controls counts as not shown, so
// both page loops skip it.
bool FirstControlShown(CfgproContext& ctx, const std::vector<int>& ctrls) {
  if (ctrls.empty()) return false;
  return ctx.pages.controls.GetShowCommand(ctx.pages.controls.GetControl(ctrls[0])) == kShown;
}

const CommandStruct* CurrentPage(CfgproContext& ctx) {
  return ctx.pages.commands.Find(ctx.pages.controls.GetCurrentPageId());
}

void Post(RoadUi& ui, UiPost::Kind kind, int value) {
  if (ui.bridge) ui.bridge->post({kind, value, {}});
}

// The lambda writes a local by reference, so this relies on run returning only after the question
// has been answered. Without a bridge or an ask callback the answer stays 0.
int Ask(RoadUi& ui, RoadQuestion q) {
  int answer = 0;
  if (ui.bridge && ui.ask) ui.bridge->run([&] { answer = ui.ask(q); });
  return answer;
}

void ContentModified(RoadUi& ui) {
  Post(ui, UiPost::Kind::HostMessage, kMsgHostContentModified);
  if (ui.bridge && ui.refreshSummary) ui.bridge->run(ui.refreshSummary);
}

// Opening steps: link, header, open, then the serial check. The revision
// cache follows the instrument.
int Open(CfgproContext& ctx, CDeviceLink& link, bool needPage) {
  link.SetDxbHeader(ctx.record.link);
  const int opened = link.OpenDevice(nullptr, ctx.record.dumpEnabled, 1);
  // Stored before the early return below, so the context still tells what went wrong when opening
  // fails.
  ctx.openProblem = link.OpenProblem();
  if (opened) return opened;
  if (needPage && !CurrentPage(ctx)) return kResultNoCommandSet;
  if (int rc = link.GetAndCompareTheSN(0, ctx.record.serial)) return rc;
  // Done only after the serial has matched; keyed earlier, the cache could be tied to an
  // instrument that turns out to be the wrong one.
  ctx.revisions.KeyTo(ctx.record.serial, ctx.record.firmwareNumber);
  return 0;
}

// 529 asks whether to download everything again; the operation then ends
// with 0 whatever the answer.
int CheckSensors(CfgproContext& ctx, ItemChannel& ch, RoadUi& ui) {
  const int rc = ReadAndCompareSensorList(ctx, ch, true);
  if (rc == kResultSensorsDiffer) {
    if (Ask(ui, RoadQuestion::SensorsChanged) == kAnswerYes) Post(ui, UiPost::Kind::ModuleMessage, kMsgConfigRunDownload);
    // Negative, so that callers can tell it from 0, which means go on. They stop and turn it into
    // a result of 0.
    return -1;
  }
  return rc;
}

bool SendBytes(ItemChannel& ch, uint32_t word, std::initializer_list<uint8_t> bytes, std::vector<uint8_t>& reply) {
  std::vector<uint8_t> p(bytes);
  return ch.Send(word, p, reply);
}

// The scan is bounded by size because a reply need not hold a closing zero; such a text takes size
// characters, or max if that is less.
std::string NarrowText(const uint8_t* p, size_t size, size_t max) {
  const char* c = reinterpret_cast<const char*>(p);
  return std::string(c, std::min(strnlen(c, size), max));
}

// -- special commands

using Special = int (*)(CfgproContext&, CModuleData&, ItemChannel&, int, uint32_t, RoadUi*);

// Sends the link type, then goes through at most 32 submodules and sends 0x2706 for those of kind
// 11, 14, 15 or 16. The first missing answer ends it, with the earlier modules already done.
int Special2292(CfgproContext& ctx, CModuleData& d, ItemChannel& ch, int, uint32_t, RoadUi*) {
  std::vector<uint8_t> r;
  uint8_t b = static_cast<uint8_t>(d.Get(area::WirelessLinkType));
  if (!SendBytes(ch, 0x2292, {b}, r)) return kResultNoAnswer;
  const int count = ctx.record.subModules ? std::min<int>(ctx.record.subModuleCount, 32) : 0;
  for (int i = 0; i < count; ++i) {
    const int kind = ctx.record.subModules[i].kind;
    if (kind != 11 && kind != 14 && kind != 15 && kind != 16) continue;
    const uint32_t word = static_cast<uint32_t>(ch.Revision(0x2706)) << 16 | 0x2706;
    // At revision 2 the byte in b is replaced by the module index found for this kind; at other
    // revisions the link type goes out again.
    if ((word >> 16) == 2) IsCommandApplicable(ctx, word, d, &b, kind);
    if (!SendBytes(ch, 0x2706, {b}, r)) return kResultNoAnswer;
    // The answer is parsed under its own code with the revision kept: at revision 2 the word is
    // 0x00022806.
    ParseItemReply(ctx, (word & 0xFFFF0000u) | 0x2806, r.data(), static_cast<int>(r.size()), &d, kind);
  }
  return 0;
}

int Special2800(CfgproContext& ctx, CModuleData& d, ItemChannel& ch, int index, uint32_t, RoadUi*) {
  return ReadItem(ctx, d, ch, index, 0x2800);
}

// Setting and reading share command 0x4097, and the first payload byte tells them apart: 1
// followed by a value sets, 0 alone reads. Either way the second reply byte is stored, so after a
// set the data hold what the instrument answered, not what was sent.
int Item4197(CModuleData& d, ItemChannel& ch, std::initializer_list<uint8_t> payload) {
  std::vector<uint8_t> r;
  if (!SendBytes(ch, 0x4097, payload, r)) return kResultNoAnswer;
  if (r.size() < 2) return kResultRejected;
  d.Set(area::Item4197, r[1]);
  return 0;
}
int Special4097(CfgproContext&, CModuleData& d, ItemChannel& ch, int, uint32_t, RoadUi*) {
  return Item4197(d, ch, {1, static_cast<uint8_t>(d.Get(area::Item4197))});
}
int Special4197(CfgproContext&, CModuleData& d, ItemChannel& ch, int, uint32_t, RoadUi*) {
  return Item4197(d, ch, {0});
}

// Reads the glance items and then their sequence. Both are cleared first, so after a failed
// exchange the data hold just what arrived before it, and the result is still 0.
int Special4192(CfgproContext&, CModuleData& d, ItemChannel& ch, int, uint32_t, RoadUi*) {
  d.GlanceItems.clear();
  d.GlanceSequence.clear();
  std::vector<uint8_t> r;
  for (int n = 0; n <= 254; ++n) {
    // The first number that is not answered with 1, 1 ends the list, so items behind a gap are not
    // read. Number 255 is left out; in a sequence 0xFF is the end mark.
    if (!SendBytes(ch, 0x4090, {static_cast<uint8_t>(n)}, r) || r.size() < 3 || r[0] != 1 || r[1] != 1) break;
    d.GlanceItems[static_cast<uint8_t>(n)] = {static_cast<uint8_t>(n), r[1], r[0], NarrowText(r.data() + 2, r.size() - 2, 39)};
  }
  // The offset is one byte: four blocks of 64 are all a sequence can have.
  for (size_t offset = 0; offset < kGlanceSequenceMax; offset += 64) {
    if (!SendBytes(ch, 0x4092, {static_cast<uint8_t>(offset), 64}, r) || r.empty()) break;
    // A first byte of 0 takes the block and goes on, 2 takes it and stops, and other values stop
    // without taking it. The items of a block end at 0xFF or at the end of the reply.
    if (r[0] == 0 || r[0] == 2) {
      auto end = std::find(r.begin() + 1, r.end(), 0xFF);
      d.GlanceSequence.insert(d.GlanceSequence.end(), r.begin() + 1, end);
      if (d.GlanceSequence.size() > kGlanceSequenceMax) d.GlanceSequence.resize(kGlanceSequenceMax);
    }
    if (r[0] != 0) break;
  }
  return 0;
}

// Sends the sequence and its end mark in blocks of at most 64, each led by its offset and length.
// With 70 items there are 71 bytes: 64 at offset 0, then 7 at offset 64.
int Special4292(CfgproContext&, CModuleData& d, ItemChannel& ch, int, uint32_t, RoadUi*) {
  std::vector<uint8_t> seq = d.GlanceSequence, r;
  seq.push_back(0xFF);
  for (size_t offset = 0; offset < seq.size(); offset += 64) {
    const size_t n = std::min<size_t>(64, seq.size() - offset);
    std::vector<uint8_t> p{static_cast<uint8_t>(offset), static_cast<uint8_t>(n)};
    p.insert(p.end(), seq.begin() + static_cast<long>(offset), seq.begin() + static_cast<long>(offset + n));
    if (!ch.Send(0x4292, p, r)) break;
  }
  return 0;
}

int Special424A(CfgproContext&, CModuleData& d, ItemChannel& ch, int, uint32_t word, RoadUi*) {
  // Declining with this code lets WritePageToInstrument send the entry the generic way. The next
  // test differs: there 0 counts as done, so for an instrument whose revision is not 2 nothing is
  // sent at all.
  if ((word >> 16) < 2) return kResultNoCommandSet;
  if (ch.Revision(word) != 2) return 0;
  std::vector<uint8_t> r;
  for (const StruSensor& s : d.Sensors)
    if (!SendBytes(ch, 2u << 16 | 0x424A, {s.Socket(), static_cast<uint8_t>(s.Get(sensor::Enabled))}, r)) break;
  return 0;
}

// Asks sockets 0 to 15 in turn and stops at the first that does not answer with a leading 4, so
// MaxSensor ends as the number of sockets that did.
int Special413B(CfgproContext& ctx, CModuleData& d, ItemChannel& ch, int, uint32_t, RoadUi*) {
  d.InstalledSensors.clear();
  d.SupportedSensors.clear();
  d.MaxSensor = 0;
  std::vector<uint8_t> r;
  for (int p = 0; p < 16; ++p) {
    if (!SendBytes(ch, 0x403B, {static_cast<uint8_t>(p), 4}, r) || r.empty() || r[0] != 4) break;
    ++d.MaxSensor;
    // Pairs of id and sub id start at byte 2; an odd byte at the end is ignored. A pair missing
    // from the sensor table is still listed, with an empty name.
    for (size_t i = 2; i + 1 < r.size(); i += 2) {
      const modkit::SensorPara* para = ctx.sensors.Find(r[i], r[i + 1]);
      SensorSlot slot{static_cast<uint8_t>(p), r[i], r[i + 1], para ? para->Name2.substr(0, 16) : std::string(), {}};
      // Socket, id and sub id make up the key: socket 2 with 0x90 and 0x0B gives 0x0002900B.
      // Special4246 builds its lookup in the same form, so the two must stay alike.
      d.SupportedSensors[static_cast<uint32_t>(p) << 16 | r[i] << 8 | r[i + 1]] = slot;
    }
  }
  return 0;
}

int Special7462(CfgproContext&, CModuleData& d, ItemChannel& ch, int, uint32_t, RoadUi*) {
  std::vector<uint8_t> r;
  for (size_t i = 0; i < kWifiMessageCount; ++i) {
    // One index byte and 21 UTF-16 units, low byte first, make 1 + 2 * 21 = 43 bytes. A shorter
    // text is followed by zeros; one of 21 units or more fills the field without a closing zero.
    std::vector<uint8_t> p(43, 0);
    p[0] = static_cast<uint8_t>(i);
    const std::u16string text = velmora::utf8ToUtf16(d.WifiMessages[i]);
    for (size_t k = 0; k < text.size() && k < 21; ++k) {
      p[1 + 2 * k] = static_cast<uint8_t>(text[k]);
      p[2 + 2 * k] = static_cast<uint8_t>(text[k] >> 8);
    }
    if (!ch.Send(0x7462, p, r)) break;
  }
  return 0;
}

int Special7563(CfgproContext&, CModuleData& d, ItemChannel& ch, int, uint32_t, RoadUi*) {
  std::vector<uint8_t> r;
  for (size_t i = 0; i < kWifiMessageCount; ++i) {
    if (!SendBytes(ch, 0x7463, {static_cast<uint8_t>(i)}, r) || r.empty()) break;
    std::u16string text;
    // Stops at a zero unit, at a lone last byte or after 63 units, whichever comes first.
    for (size_t k = 0; k + 1 < r.size() && text.size() < 63; k += 2) {
      const char16_t c = static_cast<char16_t>(r[k] | r[k + 1] << 8);
      if (!c) break;
      text.push_back(c);
    }
    d.WifiMessages[i] = velmora::utf16ToUtf8(text);
  }
  return 0;
}

int Special7567(CfgproContext&, CModuleData& d, ItemChannel& ch, int, uint32_t, RoadUi*) {
  std::vector<uint8_t> r;
  for (uint32_t i = 0; i < 10; ++i) {
    if (!SendBytes(ch, 0x7467, {static_cast<uint8_t>(i)}, r) || r.empty()) break;
    // Brought to exactly 39 bytes: a short reply is padded with zeros, which wipe the rest of the
    // old text, and a long one cannot run into the next slot. Message 3 starts 3 * 39 = 117 bytes
    // into the field.
    r.resize(39, 0);
    d.area.SetRaw({area::RemoteMessages.offset + 39 * i, 39}, r);
  }
  return 0;
}

// Reads the nine current bytes, replaces bytes 0, 1 and 8 from the data and sends them back, so
// bytes 2 to 7 keep the values the instrument holds. A shorter answer is rejected before anything
// is written.
int Special7464(CfgproContext&, CModuleData& d, ItemChannel& ch, int, uint32_t word, RoadUi*) {
  std::vector<uint8_t> r;
  if (!ch.Send(0x7465, {}, r)) return kResultNoAnswer;
  if (r.size() < 9) return kResultRejected;
  r.resize(9);
  auto data = d.area.Raw(area::Item7565Data);
  r[0] = data[0];
  r[1] = data[1];
  r[8] = static_cast<uint8_t>(d.Get(area::Item7565Flag));
  std::vector<uint8_t> ignored;
  return ch.Send(word, r, ignored) ? 0 : kResultNoAnswer;
}

// Works in two passes. The first collects the sockets whose installed entry differs from the
// sensor list in type, serial or date, and sends only reads; the second writes them after a single
// question. Without a difference or without a yes nothing is written and the result is 0.
int Special4246(CfgproContext& ctx, CModuleData& d, ItemChannel& ch, int, uint32_t word, RoadUi* ui) {
  const uint32_t h = word >> 16;
  if (h == 0) return kResultNoCommandSet;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int currentYear = local.tm_year + 1900;
  auto decode = [&](const std::string& serial, int* y, int* m) {
    // The two date characters stand at positions 8 and 9 below revision 2 and at 10 and 11 from
    // there on. A serial too short to hold both gives no date, and the date steps are then
    // skipped.
    const size_t at = h < 2 ? 8 : 10;
    if (serial.size() <= at + 1) return false;
    return DecodeSerialDate(d, static_cast<uint8_t>(serial[at]), static_cast<uint8_t>(serial[at + 1]), currentYear, y, m);
  };
  const bool pellum3 = InputModuleData_IsPellum3(&ctx.record) != 0;
  std::vector<std::pair<SensorSlot, StruSensor>> changes;
  std::vector<uint8_t> r;
  bool lastOk = true;
  for (auto& [socket, e0] : d.InstalledSensors) {
    SensorSlot e = e0;
    StruSensor s;
    for (const StruSensor& x : d.Sensors)
      if (x.Socket() == e.socket) s = x;
    const uint8_t cat = ctx.sensors.Find(e.id, e.subId) ? ctx.sensors.Find(e.id, e.subId)->Category : 0;
    // On these models a sensor of either category is taken as id 0x90, whatever the entry says.
    // The sub id is 0x09 if the serial starts with S01403 and the socket supports that type,
    // otherwise 0x0B. This comes before the comparison, so the replaced pair is what gets compared
    // and written.
    if (pellum3 && (cat == modkit::kSensorLel || cat == 8)) {
      const bool s01403 = e.serial.compare(0, 6, "S01403") == 0;
      const bool has9009 = d.SupportedSensors.count(static_cast<uint32_t>(e.socket) << 16 | 0x9009) != 0;
      e.id = 0x90;
      e.subId = s01403 && has9009 ? 0x09 : 0x0B;
    }
    bool changed = false;
    SensorSlot entry = e;
    if (s.IdHigh() != e.id || s.IdLow() != e.subId) {
      changed = true;
      // With its serial emptied, a sensor of a new type gets only 0x2230 in the second pass;
      // serial and date are not sent for it.
      entry.serial.clear();
    }
    if (e.id || e.subId) {
      lastOk = SendBytes(ch, 0x4051, {e.socket}, r);
      int y = 0, m = 0;
      // A date counts as different only if the read succeeded, the serial yields a date and both
      // reply bytes are there. The year is compared as a single byte, in the form in which it is
      // sent later.
      if (lastOk && decode(e.serial, &y, &m) && r.size() >= 2 && (static_cast<uint8_t>(y) != r[0] || m != r[1]))
        changed = true;
      if (e.serial != s.SerialA) changed = true;
    }
    if (changed) changes.emplace_back(entry, s);
  }
  if (changes.empty()) return 0;
  int answer = 0;
  if (ui) answer = Ask(*ui, RoadQuestion::ConfirmSensorRestart);
  if (answer != kAnswerYes) return 0;
  for (auto& [e, s] : changes) {
    if (s.IdHigh() != e.id || s.IdLow() != e.subId) {
      lastOk = SendBytes(ch, 0x2230, {e.socket, e.id, e.subId}, r);
      if (!lastOk) return 0;
      // The instrument takes the new sensor in before it hears of it again.
      if (ui && ui->waiter) {
        // A false from the waiter ends the command with 0, and the remaining changes stay
        // unwritten.
        if (!ui->waiter->Wait(std::chrono::milliseconds(3000))) return 0;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
      }
    }
    if (!e.serial.empty() && e.serial.size() <= 15 && (e.id || e.subId)) {
      std::vector<uint8_t> p{e.socket};
      std::string serial = e.serial;
      // Padding to 12 keeps the range copied below inside the string: a serial of 7 characters
      // goes out as 10 bytes at revision 1 and as 12 from revision 2. A longer one loses its tail.
      serial.resize(12, '\0');
      p.insert(p.end(), serial.begin(), serial.begin() + (h < 2 ? 10 : 12));
      lastOk = ch.Send(0x4246, p, r);
      if (!lastOk) return 0;
      int y = 0, m = 0;
      if (decode(e.serial, &y, &m))
        lastOk = SendBytes(ch, 0x4251, {e.socket, static_cast<uint8_t>(y), static_cast<uint8_t>(m), 1, 0, 0}, r);
    }
  }
  if (lastOk) {
    // Only a LinkChannel has a link to put back into running mode; for another kind of channel the
    // cast gives null and the step falls away.
    if (auto* lc = dynamic_cast<LinkChannel*>(&ch)) lc->link().EnterRunningMode(nullptr, 2);
  }
  return 0;
}

// Keyed by the low 16 bits, so one handler serves a command at any revision; it gets the full word
// and can look at the high half itself.
const std::map<uint16_t, Special>& Specials() {
  static const std::map<uint16_t, Special> table = {
      {0x2292, Special2292}, {0x2800, Special2800}, {0x4097, Special4097}, {0x4192, Special4192},
      {0x4197, Special4197}, {0x4246, Special4246}, {0x424A, Special424A}, {0x4292, Special4292},
      {0x413B, Special413B}, {0x7462, Special7462}, {0x7464, Special7464}, {0x7563, Special7563},
      {0x7567, Special7567},
  };
  return table;
}

// Payload of an entry: its extra bytes (at most 128) in a zeroed buffer.
struct EntryPayload {
  // Twice the 128 bytes copied below, because WritePageToInstrument lets BuildItemPayload fill the
  // buffer up to 256.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(256, 0);
  int length = 0;
  int index = 0;
  explicit EntryPayload(const CommandEntry& e) {
    length = static_cast<int>(std::min(e.extra.size(), kMaxExtra));
    std::copy(e.extra.begin(), e.extra.begin() + length, bytes.begin());
    // The first extra byte serves both as index and as first payload byte. An entry without extra
    // bytes also gets index 0, so callers that must tell the two apart look at extra itself.
    index = e.extra.empty() ? 0 : e.extra[0];
  }
};

}  // namespace

// An index outside the sensor list passes through unchanged, so extra bytes that are no sensor
// index survive. With sensors on sockets 1 and 3, index 1 gives 3 and index 5 stays 5.
int SocketOfIndex(const CModuleData& data, int index) {
  return index >= 0 && static_cast<size_t>(index) < data.Sensors.size() ? data.Sensors[index].Socket() : index;
}

// Tells whether a command makes sense for an index. The commands named first are settled before
// the sensor range check, which they could fail. outByte may be written even when the answer is
// false, and is left alone where neither a module nor a sensor is looked up.
bool IsCommandApplicable(CfgproContext& ctx, uint32_t word, const CModuleData& data, uint8_t* outByte, int index) {
  const uint16_t code = static_cast<uint16_t>(word);
  if (code == 0x4097) return true;
  if (code == 0x2706 || code == 0x2707) {
    if ((word >> 16) != 2) return true;
    // Here index is the kind of a submodule, not a position in the sensor list.
    const int n = FindWirelessModuleIndex(&ctx.record, index);
    if (outByte) *outByte = static_cast<uint8_t>(n);
    return n >= 0;
  }
  if (code == 0x5010 || code == 0x5011) return index >= 0 && static_cast<size_t>(index) < data.Gas.bottles.size();
  if (index < 0 || static_cast<size_t>(index) >= data.Sensors.size()) return false;
  const StruSensor& s = data.Sensors[index];
  if (outByte) *outByte = s.Socket();
  return !(InputModuleData_IsDunmere2(&ctx.record) && s.Category(ctx.sensors) == modkit::kSensorCategory10);
}

int RunSpecialCommand(CfgproContext& ctx, uint32_t word, CModuleData& data, ItemChannel& ch, int index, RoadUi* ui) {
  auto it = Specials().find(static_cast<uint16_t>(word));
  return it == Specials().end() ? kResultNoCommandSet : it->second(ctx, data, ch, index, word, ui);
}

int ReadItem(CfgproContext& ctx, CModuleData& data, ItemChannel& ch, int index, uint32_t replyWord) {
  if ((replyWord & 0xFFFF) == 0x2800) {
    // The mask is reset and 0x2817 is read ahead of the item itself. The result of that read is
    // ignored, so a failure there does not stop 0x2800.
    data.Set(area::ChannelMask, 0);
    ReadItem(ctx, data, ch, index, 0x2817);
  }
  // Callers name the reply; the request lies 0x100 below it, so 0x2800 is asked for as 0x2700.
  const uint32_t request = replyWord - 0x100;
  std::vector<uint8_t> payload, r;
  // Index 0 sends an empty payload; another index goes out as the module index found for it.
  if (index) payload.push_back(static_cast<uint8_t>(FindWirelessModuleIndex(&ctx.record, index)));
  uint32_t status = 0;
  if (!ch.Send(request, payload, r, &status)) return kResultNoAnswer;
  const uint32_t word = (request & 0xFFFF0000u) | (replyWord & 0xFFFF);
  return ParseItemReply(ctx, word, r.data(), static_cast<int>(r.size()), &data, index) ? 0 : kResultNoAnswer;
}

int WriteItem(CfgproContext& ctx, CModuleData& data, ItemChannel& ch, int index, uint32_t setWord) {
  std::vector<uint8_t> buffer(128, 0), r;
  int length = 0;
  if (!BuildItemPayload(ctx, setWord, &data, buffer.data(), &length, 128, index)) return kResultNoAnswer;
  // The clamp keeps a length reported outside 0 to 128 from shrinking or growing the buffer
  // wrongly.
  buffer.resize(static_cast<size_t>(std::clamp(length, 0, 128)));
  return ch.Send(setWord, buffer, r) ? 0 : kResultNoAnswer;
}

int ReadPageFromInstrument(CfgproContext& ctx, CDeviceLink& link, RoadUi& ui) {
  if (int rc = Open(ctx, link, false)) return rc;
  LinkChannel ch(link, ctx.revisions);
  CModuleData& data = ctx.work;
  if (int rc = CheckSensors(ctx, ch, ui)) return rc < 0 ? 0 : rc;
  const CommandStruct* page = CurrentPage(ctx);
  // A missing or empty page is no error: the sensor check has run by then and the result is 0.
  if (!page || page->get.entries.empty()) return 0;
  // The loop runs over its own copy, so a change to the page's entries between exchanges cannot
  // invalidate it.
  const std::vector<CommandEntry> entries = page->get.entries;
  for (const CommandEntry& e : entries) {
    if (e.cmd == 0) return kResultNoCommandSet;
    EntryPayload p(e);
    const uint16_t code = static_cast<uint16_t>(e.cmd);
    // This replaces the first payload byte by the socket or module index, while p.index keeps the
    // list index that parsing and showing need.
    if (!e.extra.empty() && !IsCommandApplicable(ctx, static_cast<uint32_t>(e.cmd), data, p.bytes.data(), p.index)) continue;
    if (p.index >= 0 && static_cast<size_t>(p.index) < data.Sensors.size()) {
      const StruSensor& s = data.Sensors[p.index];
      if (code == 0x4043) {
        if (!s.Get(sensor::Installed)) return kResultNoAnswer;
        // The mask follows the first byte, high byte first: 0x0180 goes out as 0x01, 0x80.
        const uint32_t mask = s.Get(sensor::LimitMask);
        p.bytes[1] = static_cast<uint8_t>(mask >> 8);
        p.bytes[2] = static_cast<uint8_t>(mask);
        p.length = 3;
      } else if (code == 0x4054) {
        p.bytes[1] = 1;
        p.length = 2;
      } else if (code == 0x2626) {
        // This command asks by sensor type, so the id pair takes the place of the socket written
        // above.
        p.bytes[0] = s.IdHigh();
        p.bytes[1] = s.IdLow();
        p.length = 2;
      }
    }
    if (!CurrentPage(ctx)) return kResultNoCommandSet;
    if (!FirstControlShown(ctx, e.ctrls)) continue;
    // Read handlers are filed under the reply code, 0x100 above the request: an entry 0x4092 runs
    // Special4192.
    uint32_t word = static_cast<uint32_t>(e.cmd) + 0x100;
    // Zero means that the gas data have taken the entry; other values send it on to the special
    // and generic paths.
    const int g = data.Gas.ReadItem(ch, static_cast<uint32_t>(e.cmd), SocketOfIndex(data, p.index), &ctx.work.Gas);
    if (g != 0) {
      const int sp = RunSpecialCommand(ctx, word, data, ch, p.index, &ui);
      if (sp != 0 && sp != kResultNoCommandSet) return kResultNoAnswer;
      if (sp == kResultNoCommandSet) {
        const uint8_t rev = ch.Revision(static_cast<uint32_t>(e.cmd));
        std::vector<uint8_t> r;
        uint32_t status = 0;
        if (!ch.Send(static_cast<uint32_t>(e.cmd), std::span(p.bytes.data(), static_cast<size_t>(p.length)), r, &status)) {
          // A missing answer to 0x2626 skips the entry; for other commands it ends the read.
          if (code == 0x2626) continue;
          return kResultNoAnswer;
        }
        // Cleared before the parse, so that a flag found set afterwards belongs to this reply.
        ctx.item2150Flag = false;
        word = status;
        // The revision resolved for the request wins over the one in the status unless it is 255:
        // at revision 2 a status of 0x00014143 is parsed as 0x00024143.
        if ((word >> 16) != rev && rev != 255) word = static_cast<uint32_t>(rev) << 16 | (word & 0xFFFF);
        if (!ParseItemReply(ctx, word, r.data(), static_cast<int>(r.size()), &data, p.index)) return kResultRejected;
        if (ctx.item2150Flag) ContentModified(ui);
      }
    }
    if (ui.bridge) ui.bridge->run([&] { ShowItemInControls(ctx, word, &data, &e.ctrls, p.index); });
  }
  return 0;
}

int WritePageToInstrument(CfgproContext& ctx, CDeviceLink& link, RoadUi& ui, int button) {
  if (button == kButtonUnitSwitch || button == kButtonCommand7468) {
    // Push buttons stay enabled on read-only pages: the access mask decides.
    if (!(ctx.record.accessMask & kAccessWrite)) return kResultNoCommandSet;
    return button == kButtonUnitSwitch ? ApplyUnitToSensors(ctx, link, ui) : SendCommand7468(ctx, link, ui);
  }
  if (int rc = Open(ctx, link, true)) return rc;
  LinkChannel ch(link, ctx.revisions);
  CModuleData& data = ctx.work;
  const CommandStruct* page = CurrentPage(ctx);
  // Open was called with needPage set and has refused a missing page, which is why page is used
  // here without a test.
  const std::vector<CommandEntry> entries = page->set.entries;
  bool downloadAfter = false, readAfter = false;
  if (entries.empty() || (entries[0].cmd & 0xFFFF) != 0x424A) {
    if (int rc = CheckSensors(ctx, ch, ui)) return rc < 0 ? 0 : rc;
  } else {
    // A page led by 0x424A skips the sensor comparison; a download is requested at the end
    // instead.
    downloadAfter = true;
  }
  // Units only once the instrument is known to hold these sensors.
  SetSensorUnits(ctx, ch);
  ctx.configChanged = false;
  int valid = 1;
  for (const CommandEntry& e : entries) {
    if (e.cmd == 0) continue;
    const int index = e.extra.empty() ? 0 : e.extra[0];
    ui.bridge->run([&] {
      ctx.validationMessages = true;
      valid = ReadItemFromControls(ctx, static_cast<uint32_t>(e.cmd), &data, &e.ctrls, index, 0);
    });
    // The controls are read and checked in a loop of their own, before the first set command of
    // the page goes out. An invalid input therefore ends the operation with no entry written,
    // though the sensor units have been sent by then.
    if (!valid) return 0;
    if ((e.cmd & 0xFFFF) == 0x427F) data.Gas.ReadItem(ch, 0x407D, SocketOfIndex(data, index));
  }
  if (ctx.configChanged) ContentModified(ui);
  for (const CommandEntry& e : entries) {
    if (e.cmd == 0) return kResultNoCommandSet;
    if (!CurrentPage(ctx)) return kResultNoCommandSet;
    if (!FirstControlShown(ctx, e.ctrls)) continue;
    EntryPayload p(e);
    const uint32_t word = static_cast<uint32_t>(e.cmd);
    if (data.Gas.WriteItem(ch, word, SocketOfIndex(data, p.index)) == 0) continue;
    // Set handlers are filed under the command itself, without the 0x100 used for reading.
    const int sp = RunSpecialCommand(ctx, word, data, ch, p.index, &ui);
    if (sp == 0) continue;
    if (sp != kResultNoCommandSet) return kResultNoAnswer;
    int length = p.length;
    // An entry whose payload cannot be built is passed over; the rest of the page is still
    // written.
    if (!BuildItemPayload(ctx, word, &data, p.bytes.data(), &length, 256, p.index)) continue;
    std::vector<uint8_t> r;
    if (!ch.Send(word, std::span(p.bytes.data(), static_cast<size_t>(std::clamp(length, 0, 256))), r))
      return kResultNoAnswer;
    if ((word & 0xFFFF) == 0x425A || (word & 0xFFFF) == 0x427F) readAfter = true;
  }
  // At most one follow-up is posted, and a download takes precedence over reading the page again.
  if (downloadAfter) Post(ui, UiPost::Kind::ModuleMessage, kMsgConfigRunDownload);
  else if (readAfter) Post(ui, UiPost::Kind::ModuleCommand, kCmdReadPage);
  // Reached only when the loop has gone through the entries; a failed exchange returns earlier and
  // leaves the hook uncalled.
  if (ctx.uploadConfiguration) ui.bridge->run([&] { ctx.uploadConfiguration(ctx, ctx.work); });
  return 0;
}

int ApplyUnitToSensors(CfgproContext& ctx, CDeviceLink& link, RoadUi& ui) {
  if (int rc = Open(ctx, link, true)) return rc;
  LinkChannel ch(link, ctx.revisions);
  if (int rc = CheckSensors(ctx, ch, ui)) return rc < 0 ? 0 : rc;
  std::string text;
  bool combo = false;
  ui.bridge->run([&] {
    auto& view = ctx.pages.controls.view();
    const auto h = ctx.pages.controls.GetControl(kControlUnitCombo);
    // The kind is checked before the text is read, so a page without this control, or with another
    // kind in its place, ends with 0 and no unit sent.
    combo = h && view.Kind(h) == config_controls::CtrlKind::Combo;
    if (combo) text = view.GetItemText(h, view.GetCurSel(h));
  });
  uint8_t unit = 0;
  if (!combo || !ctx.units.FindUnitCode(text, &unit)) return 0;
  ctx.work.SensorDisplayUnit = unit;
  std::vector<uint8_t> r;
  for (const StruSensor& s : ctx.work.Sensors) {
    const uint32_t id = s.UnitId();
    // Sensors with another unit code than 0, 15 or 49 are left as they are.
    if (id != 0 && id != 15 && id != 49) continue;
    if (!SendBytes(ch, 0x2232, {s.Socket(), unit}, r)) return kResultNoAnswer;
  }
  Post(ui, UiPost::Kind::ModuleMessage, kMsgConfigRunDownload);
  if (ctx.uploadConfiguration) ui.bridge->run([&] { ctx.uploadConfiguration(ctx, ctx.work); });
  return 0;
}

// Needs a current page and a matching serial like the other writes, but does not compare the
// sensor list.
int SendCommand7468(CfgproContext& ctx, CDeviceLink& link, RoadUi&) {
  if (int rc = Open(ctx, link, true)) return rc;
  LinkChannel ch(link, ctx.revisions);
  std::vector<uint8_t> r;
  return ch.Send(0x7468, {}, r) ? 0 : kResultNoAnswer;
}

}  // namespace cfgpro
