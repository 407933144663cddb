/*
 * Uploads firmware packages to a station, which acts on them after a closing notice.
 * UploadToStation first reads every image into memory through ReadUploadImages, then opens the
 * link and lets WriteImagesToStation store a .bin, .map and .opr file per image and append records
 * to the firmware and operation lists. StationChanges notes each file and list header before it is
 * touched, so a failure can be rolled back. The order matters: EndUpload comes last, and after it
 * the station's own operation list decides whether a rollback is still allowed.
 */
#include "fwload/station_upload.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "modkit/device_link.h"
#include "modkit/device_link_station.h"
#include "platform/folders.h"
#include "station/ombrel2.h"

namespace fwload {

namespace {

using Image = std::pair<size_t, FirmwarePackageInfo>;
using Bytes = std::vector<uint8_t>;

constexpr const char* kFolder = "Global";
constexpr size_t kGuidChars = 39;

// Reads a little-endian value. The top byte is widened to unsigned first, because shifting a byte
// of 0x80 or more by 24 would overflow a signed int.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutText(uint8_t* p, size_t room, const std::string& text) {
  // Longer text is cut at room, and neither a terminator nor padding is written, so callers pass
  // zeroed space.
  std::memcpy(p, text.data(), std::min(text.size(), room));
}

// Names read from the station's own lists name files of its "Global" folder
// and nothing else.
bool SafeStationName(const std::string& name) {
  // The station separates folders with a backslash, as StationPath shows, so a name containing one
  // could lead out of the folder.
  return velmora::isSafeFileName(name) && name.find('\\') == std::string::npos;
}

std::string StationPath(const std::string& name) { return std::string(kFolder) + "\\" + name; }

const std::string& LineOf(const UploadParams& p, CommandLineKind kind) {
  switch (kind) {
    case CommandLineKind::Sensor: return p.settings.cmdlineSensor;
    case CommandLineKind::Wireless: return p.settings.cmdlineWireless;
    case CommandLineKind::Application: break;
  }
  return p.settings.cmdlineApplication;
}

uint32_t FirstInstrumentId(const FirmwarePackageInfo& image) { return U32(image.mapImage.data() + map::kFirstIds); }
int ImageVersion(const std::array<uint8_t, kMapImageSize>& m) {
  return VersionNumber({m[map::kFwVer], m[map::kFwVer + 1], m[map::kFwVer + 2], m[map::kFwVer + 3]});
}
// A part addressed through a relay of its own: an id above 255 and a
// package made for a unit behind a sub-relay.
bool BehindSubRelay(const UploadPart& part, const FirmwarePackageInfo& image) {
  // A first id of 0x03010200 qualifies: its top byte is 3 and its second-lowest byte is 2.
  const uint32_t first = FirstInstrumentId(image);
  return part.instrumentId > 255 && ((first >> 24) & 0xFF) == 3 && ((first >> 8) & 0xFF) != 0;
}

// Writes a relay's settings into the map image. The name field is cleared over 32 bytes but filled
// with at most 31, which leaves a terminating zero and no remains of an older name.
void PutRelay(std::array<uint8_t, kMapImageSize>& m, const StruRelay& r) {
  std::fill(m.begin() + map::kRelayName, m.begin() + map::kRelayName + 32, 0);
  PutText(m.data() + map::kRelayName, 31, r.name);
  m[map::kRelaySet] = 1;
  m[map::kRelaySet + 1] = static_cast<uint8_t>(r.relayType);
  m[map::kRelaySet + 2] = static_cast<uint8_t>(r.totalPort);
  m[map::kRelaySet + 3] = static_cast<uint8_t>(r.dxbVer);
  Put32(m.data() + map::kRelaySet + 4, static_cast<uint32_t>(r.baudrate));
  Put32(m.data() + map::kRelaySet + 8, static_cast<uint32_t>(r.openDelay));
  Put32(m.data() + map::kRelaySet + 12, static_cast<uint32_t>(r.transDelay));
}

// Builds the record that describes this upload: flags at byte 4, the serial in bytes 8 to 23 when
// a single unit is meant, and local time from byte 24. The list records copy the time from there,
// so both layouts must change together.
std::array<uint8_t, kOperationRecordSize> OperationRecord(const UploadParams& p) {
  std::array<uint8_t, kOperationRecordSize> r{};
  Put32(r.data(), 1);
  Put32(r.data() + 4, p.flags);
  if (p.flags & kUploadOneSerial) PutText(r.data() + 8, 16, p.serial);
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  // tm_year counts from 1900, so 2025 arrives as 125 and is stored as 25.
  r[24] = static_cast<uint8_t>(t.tm_year + 1900 - 2000);
  r[25] = static_cast<uint8_t>(t.tm_mon + 1);
  r[26] = static_cast<uint8_t>(t.tm_mday);
  r[27] = static_cast<uint8_t>(t.tm_hour);
  r[28] = static_cast<uint8_t>(t.tm_min);
  r[29] = static_cast<uint8_t>(t.tm_sec);
  return r;
}

// Tells whether a map image covers an instrument. The stored ids are normalised before comparing
// but instrumentId is not, so it must be passed in normalised form.
bool InIdLists(const std::array<uint8_t, kMapImageSize>& m, uint32_t instrumentId) {
  // The counts come from the image itself and are clamped, so a damaged one cannot lead past the
  // end of the list.
  const size_t first = std::min<size_t>(m[map::kFirstIdCount], kFirstIdListSize);
  for (size_t i = 0; i < first; ++i)
    if (NormaliseInstrumentId(U32(m.data() + map::kFirstIds + 4 * i)) == instrumentId) return true;
  if (m[map::kStationByte] < 1) return false;
  const size_t second = std::min<size_t>(m[map::kSecondIdCount], kSecondIdListSize);
  for (size_t i = 0; i < second; ++i)
    if (NormaliseInstrumentId(U32(m.data() + map::kSecondIds + 4 * i)) == instrumentId) return true;
  return false;
}

// Moves the progress from 60 towards 600 while the image file travels: the
// transfer reports nothing, so the bar follows an estimate from the length.
class ProgressRamp {
public:
  ProgressRamp(const UploadReport& report, size_t length) {
    if (!report.progress) return;
    // The 540 steps are spread over about 20 ms per KiB: 1 MiB gives 1024 * 20 / 540 = 37 ms a
    // step, or some 20 seconds. Small files get the minimum of 1 ms.
    const long interval = std::max<long>(1, static_cast<long>((length / 1024) * 20 / 540));
    // The callback runs on this thread, and report is held by reference, so it must outlive the
    // ramp. Destroying the jthread requests a stop and joins, after which no estimated position
    // can arrive.
    thread_ = std::jthread([&report, interval](std::stop_token st) {
      for (int pos = 60; pos < 600 && !st.stop_requested(); ++pos) {
        report.progress(pos);
        std::this_thread::sleep_for(std::chrono::milliseconds(interval));
      }
    });
  }

private:
  std::jthread thread_;
};

// Everything the run changed on the station, so a failure can take it back.
class StationChanges {
public:
  explicit StationChanges(station::COmbrel2& model) : model_(model) {}
  void Wrote(const std::string& name) { files_.push_back(name); }
  void ChangedHeader(const std::string& name, const std::array<uint8_t, 128>& original) {
    // Only the first header seen per list is kept. Later calls pass a header that this run has
    // already changed, and restoring that would leave some of its records counted.
    for (const auto& h : headers_)
      if (h.first == name) return;
    headers_.emplace_back(name, original);
  }
  void Undo() {
    // Headers go back first, so the lists stop counting the new records before the files those
    // name are removed. Errors are ignored here, so one failed step does not prevent the rest.
    for (const auto& [name, header] : headers_)
      model_.WriteFile(header.data(), header.size(), name, 0, kSmallWriteChunks);
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) model_.RemoveFile(*it, 0);
  }

private:
  station::COmbrel2& model_;
  std::vector<std::string> files_;
  std::vector<std::pair<std::string, std::array<uint8_t, 128>>> headers_;
};

// Reads the file back and, where it differs, sends the differing chunks
// again; the copy must then match.
int ReadBack(station::COmbrel2& model, const Bytes& data, const std::string& name) {
  Bytes copy;
  if (int rc = model.ReadFile(name, copy)) return rc;
  if (copy == data) return 0;
  // A rewrite replaces chunks of a file of the same length, so a copy of another size is reported
  // at once.
  if (copy.size() != data.size()) return station::STATION_ERR_BAD_DATA;
  if (int rc = model.RewriteFile(data.data(), static_cast<uint32_t>(data.size()), name, 0)) return rc;
  if (int rc = model.ReadFile(name, copy)) return rc;
  return copy == data ? 0 : station::STATION_ERR_BAD_DATA;
}

enum class Listed { Yes, No, Unknown };

// Whether the station's operation list, read back, holds the operation this
// upload appended as its last record; Unknown when the list cannot be read.
Listed StationListsOperation(station::COmbrel2& model, const std::string& list,
                             const std::array<uint8_t, 128>& header, const std::array<uint8_t, 128>& record) {
  Bytes bytes;
  if (model.ReadFile(list, bytes)) return Listed::Unknown;
  // The header already counts the new record. With a count of 3 the record starts at 128 * 3 =
  // 384, behind the header and two others, and the file must hold at least 512 bytes.
  const uint32_t count = U32(header.data() + 32);
  if (bytes.size() < 128 || count == 0) return Listed::No;
  // A higher count on the station is accepted, since the record is looked for at its own position
  // and not at the end of the list.
  if (U32(bytes.data() + 32) < count) return Listed::No;
  const size_t at = size_t{128} * count;
  if (bytes.size() < at + record.size()) return Listed::No;
  return std::equal(record.begin(), record.end(), bytes.begin() + static_cast<long>(at)) ? Listed::Yes : Listed::No;
}

class Writer {
public:
  Writer(const UploadParams& p, station::COmbrel2& model, const UploadReport& report, StationChanges& changes)
      : p_(p), model_(model), report_(report), changes_(changes) {}

  void Progress(int pos) const {
    if (report_.progress) report_.progress(pos);
  }
  bool Stopped() const { return report_.stopped && report_.stopped(); }

  int Write(const Bytes& data, const std::string& name, int chunks) {
    // Noted before the write, so a file that was only partly sent is removed as well.
    changes_.Wrote(name);
    return model_.WriteFile(data.data(), static_cast<uint32_t>(data.size()), name, 0, chunks);
  }

  // A list file's header with one more record, and the record behind the
  // others.
  int AppendToList(const std::string& name, std::array<uint8_t, 128>& header, const std::array<uint8_t, 128>& record,
                   int progressBetween) {
    // The untouched header is saved before its count goes up. The caller's header is updated in
    // place, so the next append continues from the new count: 2 becomes 3, and the record lands at
    // offset 384.
    changes_.ChangedHeader(name, header);
    const uint32_t count = U32(header.data() + 32) + 1;
    Put32(header.data() + 32, count);
    Put32(header.data() + 40, 128);
    if (progressBetween) Progress(progressBetween);
    if (int rc = model_.WriteFile(header.data(), header.size(), name, 0, kSmallWriteChunks)) return rc;
    return model_.WriteFile(record.data(), record.size(), name, 128 * count, kSmallWriteChunks);
  }

private:
  const UploadParams& p_;
  station::COmbrel2& model_;
  const UploadReport& report_;
  StationChanges& changes_;
};

// Decides whether an image may be sent to this part, returning 0 or kResultNotForInstrument. It
// writes nothing, but an upload for all serials reads other operations' files from the station.
int CheckVersionRules(const UploadParams& p, const UploadPart& part, const FirmwarePackageInfo& image,
                      const station::List_File_Structure& operations, station::COmbrel2& model) {
  const int current = VersionNumber(part.currentVersion);
  const int offered = ImageVersion(image.mapImage);
  const bool forced = p.flags & kUploadForced;
  // Never older than what the unit runs, unless the record's debug switch
  // lets a downgrade through (the signature is still checked on reading).
  if (current > offered && !p.debug) return kResultNotForInstrument;
  if (p.flags & kUploadOneSerial) {
    for (const auto& r : ListForKind(p.lists, part.kind))
      if (RecordSerial(r) == p.serial && current == offered && !forced) return kResultNotForInstrument;
  }
  if (p.flags & kUploadAllSerials) {
    for (const auto& entry : operations.entries) {
      const char* text = reinterpret_cast<const char*>(entry.data() + 12);
      // The name fills at most the 116 bytes after offset 12 and may lack a terminator, hence the
      // bounded length.
      const std::string name(text, strnlen(text, 116));
      if (name.empty() || !SafeStationName(name)) continue;
      std::array<uint8_t, kMapImageSize> other{};
      // Operations whose map cannot be read are passed over. Script entries written by this code
      // belong here, as their guid has a .scp file and no .map.
      if (model.ReadMapFile(StationPath(name + ".map"), other.data())) continue;
      const int theirs = ImageVersion(other);
      // What remains is an operation for the same instrument with an equal or newer version.
      if (!InIdLists(other, part.instrumentId) || theirs < offered) continue;
      station::FileStructure ops;
      if (model.ReadOperationFile(StationPath(name + ".opr"), ops)) continue;
      for (size_t i = 0; i < ops.count(); ++i) {
        // Bytes 4 to 7 of each 128-byte record hold the upload flags, as OperationRecord stores
        // them.
        if (!(U32(ops.records.data() + i * 128 + 4) & kUploadAllSerials)) continue;
        // A newer version already queued for all serials always wins; an equal one gives way to a
        // forced upload.
        if (theirs > offered || !forced) return kResultNotForInstrument;
      }
    }
  }
  return 0;
}

}  // namespace

// Gives versions an order as plain numbers: 2, 5, 'C' becomes 20000 + 500 + 3 = 20503. A third
// byte below 'A' adds nothing, and the fourth is ignored.
int VersionNumber(const VersionValue& v) { return v[0] * 10000 + v[1] * 100 + (v[2] >= 'A' ? v[2] - 64 : 0); }

// Returns the first number found anywhere after the switch, or -1 when the switch or a digit is
// missing. Everything up to that digit is skipped, so "-t 2,3" gives 2.
int32_t NumberAfterSwitch(std::string_view text, std::string_view sw) {
  size_t at = text.find(sw);
  if (at == std::string_view::npos) return -1;
  size_t i = at + sw.size();
  while (i < text.size() && (text[i] < '0' || text[i] > '9')) ++i;
  int64_t n = 0;
  bool any = false;
  // Reading stops once n reaches 100000000, so the result has at most nine significant digits and
  // fits an int32_t.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && n < 100000000; ++i) {
    n = n * 10 + (text[i] - '0');
    any = true;
  }
  return any ? static_cast<int32_t>(n) : -1;
}

// Fills images with every firmware image of every part that has a package, each paired with its
// part's index. The first error ends the run and may leave images partly filled, so the list is
// usable only when 0 is returned.
int ReadUploadImages(const UploadParams& p, std::vector<Image>& images, const UploadReport& report) {
  images.clear();
  if (report.progress) report.progress(5);
  if (report.status) report.status("opening_file");
  for (size_t k = 0; k < p.parts.size(); ++k) {
    const UploadPart& part = p.parts[k];
    if (part.packagePath.empty()) continue;
    const int32_t target = NumberAfterSwitch(LineOf(p, part.commandLine), "-t");
    std::vector<int> indexes;
    if (int rc = ReadUpgradeSequence(part.packagePath, indexes, p.keys)) return rc;
    for (int index : indexes) {
      FirmwarePackageInfo image;
      std::vector<Dependence> scratch;
      if (int rc = ReadPackageInfo(image, part.packagePath, part.instrumentId, scratch, index, p.keys)) return rc;
      int32_t relay = target;
      // Without a target on the part's own line, a unit behind a sub-relay takes its relay number
      // from another line: "-s" of the application line for merged firmware, otherwise "-t" of the
      // sensor line.
      if (relay < 0 && BehindSubRelay(part, image))
        relay = p.settings.mergedFirmware ? NumberAfterSwitch(p.settings.cmdlineApplication, "-s")
                                          : NumberAfterSwitch(p.settings.cmdlineSensor, "-t");
      // Relay numbers count from 1. A number of 0, below 0 or beyond the list leaves the map image
      // as the package had it.
      if (relay >= 1 && static_cast<size_t>(relay) <= p.relays.size()) PutRelay(image.mapImage, p.relays[relay - 1]);
      if (report.progress) report.progress(50);
      // This upload's record goes last, which is where WriteImagesToStation picks it up with
      // back().
      image.operations.push_back(OperationRecord(p));
      images.emplace_back(k, std::move(image));
    }
  }
  return 0;
}

int WriteImagesToStation(const UploadParams& p, std::vector<Image>& images, station::COmbrel2& model,
                         const UploadReport& report) {
  StationChanges changes(model);
  Writer w(p, model, report, changes);
  // Once writing has begun, errors leave through here so that the station is restored; the earlier
  // returns have nothing to undo.
  auto fail = [&](int rc) {
    changes.Undo();
    return rc;
  };

  // Both lists are read before anything is written, so a station that
  // lacks one is left as it was.
  station::List_File_Structure operations;
  if (int rc = model.LoadListFile("Operation.lst", kFolder, operations)) return rc;
  std::array<uint8_t, 128> opHeader = operations.header;
  Bytes fwBytes;
  const std::string fwList = StationPath("Firmware.lst");
  if (int rc = model.ReadFile(fwList, fwBytes, 128)) return rc;
  if (fwBytes.size() < 128) return station::STATION_ERR_BAD_DATA;
  std::array<uint8_t, 128> fwHeader;
  std::memcpy(fwHeader.data(), fwBytes.data(), 128);
  // The counts place the new records; a count beyond any real list would
  // send them anywhere in a huge file.
  if (U32(fwHeader.data() + 32) >= station::kMaxListEntries || U32(opHeader.data() + 32) >= station::kMaxListEntries)
    return station::STATION_ERR_BAD_DATA;

  const std::string opList = StationPath("Operation.lst");
  // A single image gets its own entry in the operation list. Several are gathered in one .scp
  // file, and the list receives one entry naming that script.
  const bool script = images.size() > 1;
  std::vector<std::array<uint8_t, 128>> scriptItems;
  uint32_t mask = 0;
  std::array<uint8_t, 128> opRecord{};

  // Parts are handled from last to first, while the images within a part keep their order.
  for (size_t k = p.parts.size(); k-- > 0;) {
    const UploadPart& part = p.parts[k];
    if (part.packagePath.empty()) continue;
    for (auto& [owner, image] : images) {
      if (owner != k) continue;
      if (w.Stopped()) return fail(kResultStopped);
      // Byte 7 is taken over from the station's operation list header. This has to happen before
      // the files are assembled, as the image header opens both the .bin and the .opr file.
      image.imageHeader[7] = opHeader[7];
      image.mapImage[7] = opHeader[7];
      if (int rc = CheckVersionRules(p, part, image, operations, model)) return fail(rc);

      if (report.status) report.status("writing_file");
      Bytes file(image.imageHeader.begin(), image.imageHeader.end());
      file.insert(file.end(), image.hexImage.begin(), image.hexImage.end());
      const std::string bin = StationPath(image.guid + ".bin");
      {
        // The inner scope ends the ramp before 600 is reported, so the bar cannot jump back.
        ProgressRamp ramp(report, file.size());
        if (int rc = w.Write(file, bin, kImageWriteChunks)) return fail(rc);
      }
      if (p.readBack)
        if (int rc = ReadBack(model, file, bin)) return fail(rc);
      w.Progress(600);

      if (int rc = w.Write(Bytes(image.mapImage.begin(), image.mapImage.end()), StationPath(image.guid + ".map"),
                           kSmallWriteChunks))
        return fail(rc);
      w.Progress(700);

      w.Progress(800);
      Bytes opr(image.imageHeader.begin(), image.imageHeader.end());
      for (const auto& r : image.operations) opr.insert(opr.end(), r.begin(), r.end());
      if (int rc = w.Write(opr, StationPath(image.guid + ".opr"), kSmallWriteChunks)) return fail(rc);

      w.Progress(900);
      // The firmware list record holds the first instrument id at byte 4, the four version bytes
      // at 8 and the guid from 12.
      std::array<uint8_t, 128> fwRecord{};
      Put32(fwRecord.data() + 4, FirstInstrumentId(image));
      std::memcpy(fwRecord.data() + 8, image.mapImage.data() + map::kFwVer, 4);
      PutText(fwRecord.data() + 12, kGuidChars, image.guid);
      if (int rc = w.AppendToList(fwList, fwHeader, fwRecord, 925)) return fail(rc);

      // One bit per part kind adds up over the run: kinds 2 and 0 give 4, then 5. A part behind a
      // sub-relay replaces what was collected so far with 8.
      mask |= 1u << part.kind;
      if (BehindSubRelay(part, image)) mask = 8;
      opRecord.fill(0);
      Put32(opRecord.data(), mask);
      // Copies the six time bytes and two zero bytes that follow them.
      std::memcpy(opRecord.data() + 4, image.operations.back().data() + 24, 8);
      PutText(opRecord.data() + 12, kGuidChars, image.guid);
      if (script) {
        scriptItems.push_back(opRecord);
      } else if (int rc = w.AppendToList(opList, opHeader, opRecord, 975)) {
        return fail(rc);
      }
    }
  }

  if (script) {
    const std::string guid = NewGuidText();
    // The script's entry reuses the last item's record, keeping its time bytes but taking the
    // collected mask, the script bit and a new guid. The old name is cleared first because PutText
    // writes no terminator.
    Put32(opRecord.data(), mask | 0x10000);
    std::fill(opRecord.begin() + 12, opRecord.end(), 0);
    PutText(opRecord.data() + 12, kGuidChars, guid);
    if (int rc = w.AppendToList(opList, opHeader, opRecord, 975)) return fail(rc);
    Bytes scp(128, 0);
    Put32(scp.data() + 4, 1);
    // Like the list files, the script has a 128-byte header with the record count at byte 32, and
    // the items follow it.
    Put32(scp.data() + 32, static_cast<uint32_t>(scriptItems.size()));
    for (const auto& item : scriptItems) scp.insert(scp.end(), item.begin(), item.end());
    if (int rc = w.Write(scp, StationPath(guid + ".scp"), kSmallWriteChunks)) return fail(rc);
  }

  // The station acts on the files after this notice. A notice whose answer
  // was lost may still have reached it, so what the station's operation list
  // holds decides: an operation it lists is never taken from under it.
  if (int rc = model.EndUpload()) {
    // opHeader and opRecord must still match the last append to the operation list, since the
    // check compares the station's copy with them.
    switch (StationListsOperation(model, opList, opHeader, opRecord)) {
      case Listed::Yes: break;
      case Listed::No: return fail(rc);
      // With the list unreadable the operation may be live, so the error is returned but the files
      // stay in place.
      case Listed::Unknown: return rc;
    }
  }
  w.Progress(1000);
  return 0;
}

int UploadToStation(const UploadParams& p, const UploadLink& link, const UploadReport& report) {
  std::vector<Image> images;
  // Packages are read before the link is opened, so a bad one never disturbs the device.
  if (int rc = ReadUploadImages(p, images, report)) return rc;
  if (report.stopped && report.stopped()) return kResultStopped;
  CDeviceLink device;
  device.SetDxbHeader(link.header);
  const int opened = device.OpenDevice(link.stopEvent, link.dump, 0);
  if (link.openProblem) *link.openProblem = device.OpenProblem();
  if (opened) {
    // The device is closed after a failed open as well.
    device.CloseDevice();
    return opened;
  }
  int rc;
  {
    // The view and the model both refer to the device, so this scope destroys them before it is
    // closed.
    modkit::DeviceLinkStation view(device);
    station::COmbrel2 model(&view);
    model.setPauses(link.chunkPauseMicros, link.reopenPauseMillis);
    if (report.progress) report.progress(950);
    rc = WriteImagesToStation(p, images, model, report);
  }
  device.CloseDevice();
  return rc;
}

}  // namespace fwload
