/*
 * Runs three instrument transfers to completion: reading the configuration, writing it, and
 * writing the wireless page on show. A download fills the device record page by page and replaces
 * the work record only once the whole read went well. The two writing functions first validate the
 * controls into the work record, and open the link only after that. A failure code in result skips
 * the later steps, but control still reaches the common tail, where a cancel overrides whatever
 * result stood. Each exit posts Finished with the value it returns, and an opened link is closed
 * on the way out.
 */
#include "cfgpro/comm_threads.h"

#include <cmath>

#include "cfgpro/context.h"
#include "cfgpro/link_channel.h"
#include "cfgpro/operations.h"
#include "cfgpro/sensor_list.h"
#include "modkit/device_link.h"
#include "platform/manual_reset_event.h"

namespace cfgpro {

// The event's wait tells whether it was set, so the negation turns a full, undisturbed wait into
// true and a cancel into false.
bool EventWaiter::Wait(std::chrono::milliseconds ms) { return !cancel_.wait(ms); }

namespace {

constexpr int kShown = 5;

// Read once at the start of a transfer, so the language table is not consulted again while the
// link is busy. A text longer than 128 bytes is cut to that length.
struct Texts {
  std::string precommand, download, upload, parsing;
  explicit Texts(const CfgproContext& ctx) {
    auto read = [&](const char* key, const char* def) {
      std::string s = ctx.lang.Read("comm_thread", key, def);
      if (s.size() > 128) s.resize(128);
      return s;
    };
    precommand = read("precommand", "Handling precommands...");
    download = read("download", "Downloading...");
    upload = read("upload", "Uploading...");
    parsing = read("parsing", "Parsing...");
  }
};

// Without a cancel event the transfer counts as never cancelled. The event is only looked at here,
// not waited for.
bool Cancelled(const CommParams& p) { return p.cancel && p.cancel->isSet(); }
void Progress(CommParams& p, int value) {
  if (p.ui.bridge) p.ui.bridge->post({UiPost::Kind::Progress, value, {}});
}
void Status(CommParams& p, const std::string& text) {
  if (p.ui.bridge) p.ui.bridge->post({UiPost::Kind::Status, 0, text});
}
void Finished(CommParams& p, int result) {
  if (p.ui.bridge) p.ui.bridge->post({UiPost::Kind::Finished, result, {}});
}
void PostModule(CommParams& p, int message) {
  if (p.ui.bridge) p.ui.bridge->post({UiPost::Kind::ModuleMessage, message, {}});
}
// Blocks the worker until the user has answered. With no bridge, no ask function, or a stop before
// the question could run, the answer stays 0, which is not kAnswerYes, so callers take the
// cautious branch.
int Ask(CommParams& p, RoadQuestion q) {
  int answer = 0;
  if (p.ui.bridge && p.ui.ask) p.ui.bridge->run([&] { answer = p.ui.ask(q); });
  return answer;
}
void ContentModified(CommParams& p) {
  if (!p.ui.bridge) return;
  p.ui.bridge->post({UiPost::Kind::HostMessage, kMsgHostContentModified, {}});
  if (p.ui.refreshSummary) p.ui.bridge->run(p.ui.refreshSummary);
}
// The first control decides for the whole entry. An entry without controls counts as not shown, so
// neither transfer exchanges it.
bool Shown(CfgproContext& ctx, const std::vector<int>& ctrls) {
  return !ctrls.empty() && ctx.pages.controls.GetShowCommand(ctx.pages.controls.GetControl(ctrls[0])) == kShown;
}
// The hook runs through the bridge because packing the record shows pages in the controls, which
// is work for the window thread.
void Upload(CfgproContext& ctx, CommParams& p) {
  if (ctx.uploadConfiguration && p.ui.bridge) p.ui.bridge->run([&] { ctx.uploadConfiguration(ctx, ctx.work); });
}

int OpenLink(CfgproContext& ctx, CDeviceLink& link, CommParams& p) {
  link.SetDxbHeader(ctx.record.link);
  const int opened = link.OpenDevice(p.cancel, ctx.record.dumpEnabled, 1);
  // Kept for a successful open as well as a failed one, so the context describes the latest
  // attempt.
  ctx.openProblem = link.OpenProblem();
  return opened;
}

// The page id of the tree's wireless branch, 0 when there is none.
int WirelessPageId(const CfgproContext& ctx) {
  if (ctx.pages.wirelessBranchItem < 0) return 0;
  for (const auto& [key, node] : ctx.pages.controls.treeItems)
    if (node == ctx.pages.wirelessBranchItem) return key;
  return 0;
}

// Validation of set entries through table 5 on the window thread; false at
// the first invalid one.
bool ValidateEntries(CfgproContext& ctx, CommParams& p, const CommandStruct& page, bool applicability) {
  for (const CommandEntry& e : page.set.entries) {
    if (e.cmd == 0) continue;
    const int index = e.extra.empty() ? 0 : e.extra[0];
    if (applicability && !e.extra.empty() &&
        !IsCommandApplicable(ctx, static_cast<uint32_t>(e.cmd), ctx.work, nullptr, index))
      continue;
    int valid = 1;
    const bool ran = p.ui.bridge->run([&] {
      ctx.validationMessages = true;
      valid = ReadItemFromControls(ctx, static_cast<uint32_t>(e.cmd), &ctx.work, &e.ctrls, index, 0);
    });
    // ran is false when the stop event came before the window thread got to the entry. valid would
    // still be 1 then, so both have to be tested.
    if (!ran || !valid) return false;
  }
  return true;
}

int FailedValidation(CommParams& p) {
  // A cancel while the user was told about the entry is a cancel, not success.
  const int rc = Cancelled(p) ? kResultCancelled : kResultInvalidEntry;
  // Validation comes before the link is opened, so there is nothing to close here.
  Finished(p, rc);
  return rc;
}

// The pages again from the work record, after a download that did not
// finish: the controls must not show device data the record does not hold.
void RestoreFromWork(CfgproContext& ctx, CommParams& p) {
  // Runs for any nonzero result, even when no device value was shown yet; filling the controls
  // again from the work record is then merely redundant.
  if (!p.ui.bridge) return;
  p.ui.bridge->run([&] {
    FillAllPageControls(ctx);
    if (p.ui.showSensors) p.ui.showSensors(ctx.work);
  });
}

}  // namespace

int DownloadThread(CfgproContext& ctx, CDeviceLink& link, CommParams& p) {
  // RunSpecialCommand is handed p.ui and not p, so the waiter has to be in there too for its waits
  // to end on the same cancel. A waiter already set is kept.
  if (!p.ui.waiter) p.ui.waiter = p.waiter;
  Progress(p, 0);
  const Texts texts(ctx);
  int result = OpenLink(ctx, link, p);
  if (!result) result = link.GetAndCompareTheSN(0, ctx.record.serial);
  LinkChannel ch(link, ctx.revisions);
  bool finished = false;
  if (!result) {
    // Must come before the first exchange, because the channel takes command revisions from this
    // cache and they belong to one serial number and firmware.
    ctx.revisions.KeyTo(ctx.record.serial, ctx.record.firmwareNumber);
    CModuleData& dev = ctx.device;
    if (p.precommands) {
      Status(p, texts.precommand);
      Progress(p, 50);
      // Into the device record: the work record keeps what the user loaded
      // until the whole download went well. The device record starts from
      // the work record, so what this download does not read again stays
      // as the user had it.
      dev.CopyAllFrom(ctx.work);
      result = ReadSensorListInto(ctx, ch, dev);
      if (!result) {
        Progress(p, 150);
        if (p.ui.showSensors && p.ui.bridge) p.ui.bridge->run([&] { p.ui.showSensors(dev); });
      }
    } else {
      // The list is only compared on this path, so the device record borrows the sensors from the
      // work record; the page loop below needs them for indexes and sockets.
      dev.CopySensorsGasAndExtras(ctx.work);
      result = ReadAndCompareSensorList(ctx, ch, true);
      if (result == kResultSensorsDiffer) {
        if (Ask(p, RoadQuestion::SensorsChanged) == kAnswerYes) {
          // This run ends as a success and the module is asked to start a new download, so the
          // normal tail with its restore and configuration upload is skipped.
          Finished(p, 0);
          PostModule(p, kMsgConfigRunDownload);
          link.CloseDevice();
          return 0;
        }
        result = 0;
        finished = true;  // nothing more is read
      }
    }
    if (!result && !finished) {
      Status(p, texts.download);
      const auto& order = ctx.pages.commands.PageOrder();
      // The pages share the range from 150 up to 930. With 10 pages the step is 78, so the first
      // page reports 150 and the last 9 * 78 + 150 = 852.
      const float step = order.empty() ? 0.0f : 780.0f / static_cast<float>(order.size());
      // Cleared before the pages are read, so that when it is tested after the loop it speaks for
      // this download alone.
      ctx.item2150Flag = false;
      for (size_t pi = 0; pi < order.size() && !result; ++pi) {
        // Leaves result at 0. The test after the loop sees the same stop and keeps the half-filled
        // device record out of the work record, and the tail turns the result into a cancel.
        if (link.IsStopped() || Cancelled(p)) break;
        const CommandStruct* page = ctx.pages.commands.Find(order[pi]);
        if (!page) continue;
        for (const CommandEntry& e : page->get.entries) {
          if (e.cmd == 0) continue;
          std::vector<uint8_t> payload(256, 0);
          // At most 128 extra bytes go into the zeroed 256-byte buffer, and the first of them
          // doubles as the sensor index.
          size_t length = std::min<size_t>(e.extra.size(), 128);
          std::copy(e.extra.begin(), e.extra.begin() + static_cast<long>(length), payload.begin());
          const int index = e.extra.empty() ? 0 : e.extra[0];
          // The payload buffer is passed as outByte, so the check can change the request's first
          // byte. The fixed request bytes below are therefore set after it.
          if (!e.extra.empty() && !IsCommandApplicable(ctx, static_cast<uint32_t>(e.cmd), dev, payload.data(), index))
            break;  // the rest of this page is not for this instrument
          if (!Shown(ctx, e.ctrls)) continue;
          // The low half is the command code and the high half its revision, so the comparisons
          // below hold for any revision.
          const uint16_t code = static_cast<uint16_t>(e.cmd);
          if (index >= 0 && static_cast<size_t>(index) < dev.Sensors.size()) {
            const StruSensor& s = dev.Sensors[index];
            if (code == 0x4043) {
              // The mask goes out high byte first behind the index byte: a LimitMask of 0x0102
              // gives payload[1] = 0x01 and payload[2] = 0x02, three bytes in all.
              payload[1] = static_cast<uint8_t>(s.Get(sensor::LimitMask) >> 8);
              payload[2] = static_cast<uint8_t>(s.Get(sensor::LimitMask));
              length = 3;
            } else if (code == 0x4054) {
              payload[1] = 1;
              length = 2;
            } else if (code == 0x2626) {
              // This request names the sensor by its id, so the index byte copied from the extras
              // is overwritten.
              payload[0] = s.IdHigh();
              payload[1] = s.IdLow();
              length = 2;
            }
          }
          // A reply carries the request's code plus 0x100, so 0x2706 is answered by 0x2806. This
          // computed word stands when the gas or special handler took the item; the plain exchange
          // below replaces it with the word received.
          uint32_t word = static_cast<uint32_t>(e.cmd) + 0x100;
          // Three handlers are tried in turn: the gas table, the special commands, then a plain
          // exchange. 0 means the item is done and 770 ends the download; another value means the
          // gas table did not take it.
          const int g = dev.Gas.ReadItem(ch, static_cast<uint32_t>(e.cmd), SocketOfIndex(dev, index), &ctx.work.Gas);
          if (g == kResultNoAnswer) {
            result = kResultNoAnswer;
            break;
          }
          if (g != 0) {
            const int sp = RunSpecialCommand(ctx, word, dev, ch, index, &p.ui);
            if (sp != 0 && sp != kResultNoCommandSet) {
              result = kResultNoAnswer;
              break;
            }
            if (sp == kResultNoCommandSet) {
              const uint8_t rev = ch.Revision(static_cast<uint32_t>(e.cmd));
              std::vector<uint8_t> r;
              uint32_t status = 0;
              if (!ch.Send(static_cast<uint32_t>(e.cmd), std::span(payload.data(), length), r, &status)) {
                // An index past the sensor list names a socket that holds no listed sensor, so
                // silence there is expected and the entry is skipped. Any other unanswered request
                // ends the download.
                if (!e.extra.empty() && static_cast<size_t>(index) >= dev.Sensors.size()) continue;
                result = kResultNoAnswer;
                break;
              }
              word = status;
              // The reply is parsed in the layout of the revision that was asked for. With rev 2
              // and a status of 0x00012806 the word becomes 0x00022806; a rev of 255 leaves the
              // received word alone.
              if ((word >> 16) != rev && rev != 255) word = static_cast<uint32_t>(rev) << 16 | (word & 0xFFFF);
              if (!ParseItemReply(ctx, word, r.data(), static_cast<int>(r.size()), &dev, index)) {
                result = kResultRejected;
                break;
              }
            }
          }
          // The controls show device data before the work record holds it, which is why a failed
          // download has to restore them. A refused run means a stop, and the page loop then ends
          // at its own check.
          if (p.ui.bridge && !p.ui.bridge->run([&] { ShowItemInControls(ctx, word, &dev, &e.ctrls, index); })) break;
        }
        Progress(p, static_cast<int>(static_cast<float>(pi) * step + 150.0f));
      }
      // The one place where the work record takes over the download. The stop is tested again
      // because a loop left early by a cancel still has result 0.
      if (!result && !link.IsStopped() && !Cancelled(p)) {
        ctx.work.CopyAllFrom(dev);
        if (p.ui.showSensors && p.ui.bridge) p.ui.bridge->run([&] { p.ui.showSensors(ctx.work); });
        if (ctx.item2150Flag && p.ui.bridge) p.ui.bridge->post({UiPost::Kind::HostMessage, kMsgHostContentModified, {}});
        // The summary describes the record as just read, whether or not the
        // host is told of a change: it must never show older values.
        if (p.ui.refreshSummary && p.ui.bridge) p.ui.bridge->run(p.ui.refreshSummary);
        Status(p, texts.parsing);
        Progress(p, 980);
        if (p.precommands && p.ui.reselectPage && p.ui.bridge) p.ui.bridge->run(p.ui.reselectPage);
      }
    }
  }
  Progress(p, 1000);
  const bool stopped = link.IsStopped() || Cancelled(p);
  // A cancel outranks a failure code, since stopping the link can itself make an exchange fail.
  if (stopped) result = kResultCancelled;
  else if (!result) Upload(ctx, p);
  if (result) RestoreFromWork(ctx, p);
  link.CloseDevice();
  Finished(p, result);
  return result;
}

// Brings the radio up if needed, writes the wireless items, then leaves the radio as the work
// record wanted it. Returns 0, 770 for a failed exchange or a radio that does not come on, or 518
// for a cancel. The caller opens and closes the link and posts the result.
int WriteWirelessSequence(CfgproContext& ctx, ItemChannel& ch, CommParams& p, bool showProgress,
                          const CommandStruct& page) {
  CModuleData& w = ctx.work;
  // wait(0) is a pure cancel check between steps. Without a waiter each wait succeeds at once, so
  // the radio gets no time to settle.
  auto wait = [&](int ms) { return !p.waiter || p.waiter->Wait(std::chrono::milliseconds(ms)); };
  auto progress = [&](int v) {
    if (showProgress) Progress(p, v);
  };
  // These three are written for every page; the loop below adds the other three codes only where
  // the page sets them, in the page's order.
  std::vector<uint32_t> writes{0x2710, 0x2709, 0x270B};
  for (const CommandEntry& e : page.set.entries)
    for (uint16_t c : {0x2719, 0x270F, 0x270D})
      if ((e.cmd & 0xFFFF) == c) writes.push_back(c);
  // Defaults for a page that lists neither command. A matching entry supplies its full word,
  // revision included, and its index; where both entries carry an index, the one from the set
  // entry wins.
  uint32_t readWord = 0x2806, switchWord = 0x2707;
  int b = 0;
  for (const CommandEntry& e : page.get.entries)
    if ((e.cmd & 0xFFFF) == 0x2706) {
      readWord = static_cast<uint32_t>(e.cmd) + 0x100;
      b = e.extra.empty() ? 0 : e.extra[0];
      break;
    }
  for (const CommandEntry& e : page.set.entries)
    if ((e.cmd & 0xFFFF) == 0x2707) {
      switchWord = static_cast<uint32_t>(e.cmd);
      if (!e.extra.empty()) b = e.extra[0];
      break;
    }
  // Must be taken before the read below, which puts the instrument's present state into the same
  // field. It is the wanted state, and decides at the end whether the radio is switched off again.
  const uint32_t p0 = w.Get(area::RadioPowerStatus);
  if (ReadItem(ctx, w, ch, b, readWord)) return kResultNoAnswer;
  progress(100);
  if (!wait(0)) return kResultCancelled;
  if (w.Get(area::RadioPowerStatus) != 1) {
    bool on = false;
    // Up to three attempts, each giving the radio 12 seconds before the state is read back, so a
    // radio that stays off costs at least 36 seconds. The read-back overwrites the field, hence
    // the Set in each round.
    for (int round = 0; round < 3 && !on; ++round) {
      w.Set(area::RadioPowerStatus, 1);
      if (WriteItem(ctx, w, ch, b, switchWord)) return kResultNoAnswer;
      progress(200);
      if (!wait(12000)) return kResultCancelled;
      if (ReadItem(ctx, w, ch, b, readWord)) return kResultNoAnswer;
      progress(300);
      if (!wait(0)) return kResultCancelled;
      on = w.Get(area::RadioPowerStatus) == 1;
    }
    if (!on) return kResultNoAnswer;
  }
  for (size_t i = 0; i < writes.size(); ++i) {
    if (WriteItem(ctx, w, ch, 0, writes[i])) return kResultNoAnswer;
    // With all three optional writes present once, the last has i = 5 and reports 900, still below
    // the closing 950.
    progress(400 + 100 * static_cast<int>(i));
    if (!wait(0)) return kResultCancelled;
  }
  // The radio was needed on for the writes, so any wanted state other than 1 ends with it switched
  // off and 0 in the record. A wanted 1 sends 0x2712 instead and allows 6 seconds afterwards.
  if (p0 != 1) {
    w.Set(area::RadioPowerStatus, 0);
    if (WriteItem(ctx, w, ch, b, switchWord)) return kResultNoAnswer;
    if (!wait(0)) return kResultCancelled;
  } else {
    if (WriteItem(ctx, w, ch, b, 0x2712)) return kResultNoAnswer;
    if (!wait(6000)) return kResultCancelled;
  }
  progress(950);
  return 0;
}

int UploadThread(CfgproContext& ctx, CDeviceLink& link, CommParams& p) {
  if (!p.ui.waiter) p.ui.waiter = p.waiter;
  Progress(p, 0);
  const Texts texts(ctx);
  const int wirelessPage = WirelessPageId(ctx);
  const auto& order = ctx.pages.commands.PageOrder();
  ctx.configChanged = false;
  // All pages are checked before the link is opened, so one invalid entry means that nothing at
  // all is sent.
  for (int id : order)
    if (const CommandStruct* page = ctx.pages.commands.Find(id); page && !ValidateEntries(ctx, p, *page, true))
      return FailedValidation(p);
  if (ctx.configChanged) ContentModified(p);
  Progress(p, 50);
  int result = OpenLink(ctx, link, p);
  // Another instrument of the model has its own serial number, so there only the instrument id can
  // be compared.
  if (!result)
    result = p.otherInstrument ? Linkhelp_GetAndCompareInstrID(link.handle, ctx.record.id)
                               : link.GetAndCompareTheSN(0, ctx.record.serial);
  LinkChannel ch(link, ctx.revisions);
  bool done = false;
  int number = 0;
  if (!result) {
    char16_t text[64] = {};
    // A different firmware needs an explicit yes. Any other answer sets done, which passes over
    // all the writing and ends with result 0 unless a cancel came.
    result = Linkhelp_GetFirmwareVersion(link.handle, text, &number, 64);
    if (!result && static_cast<uint32_t>(number) != ctx.record.firmwareNumber &&
        Ask(p, RoadQuestion::FirmwareDiffers) != kAnswerYes)
      done = true;
  }
  // The revisions are the target's: configure-all writes to another
  // instrument of the model, whose firmware may speak a command in another
  // layout than the one the configuration was read from.
  std::string target = ctx.record.serial;
  if (!result && !done && p.otherInstrument) {
    char serial[64] = {};
    result = Linkhelp_GetSerialNumber(link.handle, serial, sizeof serial);
    target = serial;
  }
  if (!result && !done) {
    ctx.revisions.KeyTo(target, p.otherInstrument ? static_cast<uint32_t>(number) : ctx.record.firmwareNumber);
    // The list first: units only go to an instrument that holds these sensors.
    result = ReadAndCompareSensorList(ctx, ch, !p.otherInstrument);
    if (result == kResultSensorsDiffer) {
      result = 0;
      done = true;
      // For another instrument the user is only told, because a download would replace the
      // configuration being distributed. For the record's own instrument a yes closes the link
      // before the new download is requested, so that the download can open it.
      if (p.otherInstrument) {
        Ask(p, RoadQuestion::SensorsChangedAbort);
      } else if (Ask(p, RoadQuestion::SensorsChanged) == kAnswerYes) {
        link.CloseDevice();
        Finished(p, 0);
        PostModule(p, kMsgConfigRunDownload);
        return 0;
      }
    } else if (!result) {
      SetSensorUnits(ctx, ch);
    }
  }
  if (!result && !done) {
    Status(p, texts.upload);
    // The pages share 50 to 980. With 10 pages the step is 93, so the last page reports 9 * 93 +
    // 50 = 887.
    const float step = order.empty() ? 0.0f : 930.0f / static_cast<float>(order.size());
    CModuleData& w = ctx.work;
    for (size_t pi = 0; pi < order.size() && !result; ++pi) {
      if (link.IsStopped() || Cancelled(p)) break;
      const CommandStruct* page = ctx.pages.commands.Find(order[pi]);
      if (!page) continue;
      if (wirelessPage && order[pi] == wirelessPage) {
        // Its items depend on the radio being on, so this page cannot go through the entry loop.
        // Its own progress is off because its scale of 100 to 950 would make the bar jump within
        // this one.
        result = WriteWirelessSequence(ctx, ch, p, false, *page);
        continue;
      }
      for (const CommandEntry& e : page->set.entries) {
        if (e.cmd == 0 || !Shown(ctx, e.ctrls)) continue;
        std::vector<uint8_t> buffer(256, 0);
        int length = static_cast<int>(std::min<size_t>(e.extra.size(), 128));
        std::copy(e.extra.begin(), e.extra.begin() + length, buffer.begin());
        const int index = e.extra.empty() ? 0 : e.extra[0];
        const uint32_t word = static_cast<uint32_t>(e.cmd);
        // Gives up the rest of the page and not just this entry, the same rule the download
        // follows.
        if (!e.extra.empty() && !IsCommandApplicable(ctx, word, w, nullptr, index)) break;
        const uint16_t code = static_cast<uint16_t>(word);
        if (p.otherInstrument && (code == 0x4246 || code == 0x2242)) continue;
        const int g = w.Gas.WriteItem(ch, word, SocketOfIndex(w, index));
        if (g == 0) continue;
        const int sp = RunSpecialCommand(ctx, word, w, ch, index, &p.ui);
        if (sp == 0) continue;
        if (sp != kResultNoCommandSet) {
          result = kResultNoAnswer;
          break;
        }
        // The builder gets the extra bytes already in the buffer and may change the length. An
        // item it cannot build is left out without failing the upload.
        if (!BuildItemPayload(ctx, word, &w, buffer.data(), &length, 256, index)) continue;
        std::vector<uint8_t> r;
        // The clamp keeps the span inside the 256-byte buffer whatever length the builder left.
        if (!ch.Send(word, std::span(buffer.data(), static_cast<size_t>(std::clamp(length, 0, 256))), r)) {
          result = kResultNoAnswer;
          break;
        }
        // After these two writes the gas data of the socket is read back, so the work record
        // follows what the instrument now holds.
        if (code == 0x425A || code == 0x427F) w.Gas.ReadItem(ch, 0x407D, SocketOfIndex(w, index));
      }
      if (!result) Progress(p, static_cast<int>(step * static_cast<float>(pi)) + 50);
    }
    // The configuration is reported only when the page loop ran through; a declined question or a
    // cancel does not get here.
    if (!result && !link.IsStopped() && !Cancelled(p)) {
      Progress(p, 980);
      Upload(ctx, p);
    }
  }
  Progress(p, 1000);
  if (link.IsStopped() || Cancelled(p)) result = kResultCancelled;
  link.CloseDevice();
  Finished(p, result);
  return result;
}

int WirelessWriteThread(CfgproContext& ctx, CDeviceLink& link, CommParams& p) {
  if (!p.ui.waiter) p.ui.waiter = p.waiter;
  Progress(p, 0);
  const Texts texts(ctx);
  const CommandStruct* page = ctx.pages.commands.Find(ctx.pages.controls.GetCurrentPageId());
  if (!page) {
    // Said plainly: nothing was written.
    Finished(p, kResultNoCommandSet);
    return kResultNoCommandSet;
  }
  ctx.configChanged = false;
  // Unlike the full upload, entries are checked without asking whether they apply to the
  // instrument, so each entry with a command must be valid.
  if (!ValidateEntries(ctx, p, *page, false)) return FailedValidation(p);
  if (ctx.configChanged) ContentModified(p);
  Progress(p, 50);
  int result = OpenLink(ctx, link, p);
  if (!result) result = link.GetAndCompareTheSN(0, ctx.record.serial);
  if (!result) {
    ctx.revisions.KeyTo(ctx.record.serial, ctx.record.firmwareNumber);
    LinkChannel ch(link, ctx.revisions);
    Status(p, texts.upload);
    // This sequence is the whole job here, so its own progress steps drive the bar between 50 and
    // 980.
    result = WriteWirelessSequence(ctx, ch, p, true, *page);
    if (!result) {
      Progress(p, 980);
      Upload(ctx, p);
    }
  }
  Progress(p, 1000);
  if (link.IsStopped() || Cancelled(p)) result = kResultCancelled;
  link.CloseDevice();
  Finished(p, result);
  return result;
}

}  // namespace cfgpro
