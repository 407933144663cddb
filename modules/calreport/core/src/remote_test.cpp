// The remote calibration and bump test run on a station's cradles.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "calreport/download.h"
#include "platform/folders.h"
#include "station/ombrel2.h"

namespace calreport {
namespace {

constexpr uint16_t kCmdStart = 0x5008;
constexpr uint16_t kCmdStatus = 0x5009;
constexpr uint16_t kCmdEnd = 0x500A;
constexpr int kRemoteTries = 10;
constexpr size_t kCradles = 10;

}  // namespace

int RunRemoteTest(const DownloadRequest& request, CalibrationState& state, CalLink& link, const ProgressFn& progress) {
  velmora::Progress shown;
  auto setProgress = [&](int position) {
    shown.position = position;
    progress(shown);
  };
  auto setStatus = [&](std::string text) {
    shown.status = std::move(text);
    progress(shown);
  };
  auto finish = [&](int rc) {
    setProgress(1000);
    if (link.Stopped()) rc = kResultStopped;
    link.EnterRunningMode(1);
    link.Close();
    return rc;
  };
  setStatus(state.downloadText);
  setProgress(0);
  const std::string serial(state.record.serial, strnlen(state.record.serial, sizeof state.record.serial));
  int rc = link.Open(false);
  if (!rc) rc = link.CompareSerial(serial.c_str());
  if (rc) return finish(rc);

  // The user's stop only shortens the waits: tests once started on the
  // station run to their end, their results are read and the station is
  // told the run is over. Only the module's unload cuts the run short.
  // A station in another mode of its own is put to running mode and given
  // time to settle. The open has just put it in communication mode (8, or
  // 14 behind a relay): that mode alone is no reason to wait half a minute
  // before the cradles are offered.
  uint32_t mode = 0;
  if (link.GetRunningMode(mode) == 0 && mode != 1 && mode != 8 && mode != 14) {
    link.EnterRunningMode(1);
    for (int i = 0; i < request.settleWaits; ++i) {
      uint32_t ignored = 0;
      link.GetRunningMode(ignored);
      link.Wait(std::chrono::milliseconds(1000));
      if (link.Aborted()) return finish(kResultStopped);
    }
    rc = link.Open(false);
    if (rc) return finish(rc);
  }

  std::array<uint8_t, kCradles> offers{};
  {
    station::COmbrel2 ombrel(&link.Station());
    if (ombrel.ReadSystemSys() || ombrel.ReadInstrumentSys()) return finish(LINK_ERR_NO_ANSWER);
    const auto& system = ombrel.system();
    std::vector<uint8_t> instruments = ombrel.instrument().records;
    for (const auto& part : ombrel.instrumentParts())
      instruments.insert(instruments.end(), part.records.begin(), part.records.end());
    const size_t instrumentCount = instruments.size() / 128;
    const size_t cradles = std::min<size_t>(system.header[36], kCradles);
    const bool checkInstruments = ombrel.instrument().header[7] >= 1;
    for (size_t k = 0; k < cradles; ++k) {
      const uint32_t occupied = U32(system.records, 4 + 8 * k);
      const uint32_t n = U32(system.records, 8 + 8 * k);
      if (!occupied || !n) continue;
      if (checkInstruments && (n > instrumentCount || !(instruments[(n - 1) * 128 + 96] & 1))) continue;
      offers[k] = 1;
    }
  }
  if (std::all_of(offers.begin(), offers.end(), [](uint8_t b) { return b == 0; })) return finish(kResultNoCradle);

  std::array<uint8_t, kCradles> choice{};
  if (!request.chooseCradles || !request.chooseCradles(offers, choice, link.StopToken()) || link.Aborted())
    return finish(kResultStopped);
  setProgress(30);

  std::vector<uint8_t> reply;
  if (link.Command(kCmdStart, choice, kRemoteTries, reply)) return finish(LINK_ERR_NO_ANSWER);
  if (reply.size() < 12) return finish(LINK_ERR_BAD_REPLY);
  if (std::none_of(reply.begin(), reply.begin() + kCradles, [](uint8_t b) { return b == 1 || b == 2; })) {
    setProgress(980);
    return finish(0);
  }
  const auto startTime = std::chrono::steady_clock::now();
  uint32_t stationMode = 16;
  for (;;) {
    link.Wait(request.pollWait);
    if (link.Aborted()) return finish(kResultStopped);
    if (link.Command(kCmdStatus, {}, kRemoteTries, reply)) return finish(LINK_ERR_NO_ANSWER);
    if (reply.size() < 40) return finish(LINK_ERR_NO_ANSWER);
    if (reply[0] || reply[1]) break;
    const int left = reply[2] << 8 | reply[3];
    const int modeResult = link.GetRunningMode(stationMode);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                               startTime).count();
    link.Wait(request.pollWait);
    if (link.Aborted()) return finish(kResultStopped);
    char text[96];
    std::snprintf(text, sizeof text, "Time Left = %d seconds\nMode = %u", left, stationMode);
    setStatus(text);
    const double whole = static_cast<double>(left) * 1000 + static_cast<double>(elapsed);
    setProgress(30 + static_cast<int>(whole > 0 ? static_cast<double>(elapsed) * 900 / whole : 0));
    if (modeResult) return finish(modeResult);
  }

  link.EnterRunningMode(8);
  std::string name;
  if (link.Command(kCmdStatus, {}, kRemoteTries, reply) == 0 && reply.size() >= 40) {
    const char* text = reinterpret_cast<const char*>(reply.data() + 14);
    name.assign(text, strnlen(text, std::min<size_t>(reply.size() - 14, 259)));
    if (!name.empty()) name += ".lst";
  }
  {
    station::COmbrel2 ombrel(&link.Station());
    state.download->Reset();
    station::List_File_Structure list;
    // The name comes from the station and becomes a path on a station seen
    // as a drive: one plain file name only.
    if (!name.empty() && velmora::isSafeFileName(name) && ombrel.LoadListFile(name, "", list) == 0) {
      const uint32_t entryLength = U32(list.header, 40);
      for (size_t i = 0; i < list.entries.size(); ++i) {
        if (!(list.entries[i][0] & 1)) continue;
        const size_t left = list.entries.size() - i;
        std::span<const uint8_t> run(list.entries[i].data(), std::min(left * size_t{entryLength}, left * kEntrySize));
        EventAll record;
        if (ParseBumpCalEntries(run, record, nullptr, &state)) break;
        record.source[source::kSource] = kSourceStationList;
        state.download->records.push_back(std::move(record));
      }
      if (!state.kept->IsSameDateList(*state.download) && state.notifier) state.notifier->ContentModified();
      state.kept->MergeDownloaded(*state.download);
      if (state.notifier) state.notifier->DataChanged();
    }
  }
  link.Command(kCmdEnd, {}, kRemoteTries, reply);
  setProgress(980);
  return finish(0);
}

}  // namespace calreport
