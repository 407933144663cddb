/*
 * Holds the ten custom gases as one flat block of 19-byte records, 17 bytes of name and then two
 * of CF, and moves that block between grid, project storage and instrument. The small accessors
 * work directly on the bytes, and the storage functions wrap the same bytes in a 194-byte image. A
 * device run opens the link, compares the serial number and then handles the slots in order,
 * checking for a stop before each. Loading and downloading both fill a separate table first, so
 * the caller's table changes only after everything has succeeded.
 */
#include "lumidgas/lumid_table.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "modkit/device_link.h"
#include "modkit/stream_pair.h"

namespace lumidgas {
namespace {

constexpr modkit::StreamPairLayout kLayout{kStorageName, false};
// The receive area for one gas, and the most segments one gas may take.
constexpr size_t kReceiveArea = 256;
// Even at one data byte a segment, a 19-byte record is complete after 19 turns, well within this
// limit.
constexpr int kMaxSegments = 32;

// Without a stop flag a run cannot be stopped this way; the other hooks are optional too.
bool Stopped(const RunHooks& h) { return h.stopFlag && h.stopFlag->load(); }
void Progress(const RunHooks& h, int v) {
  if (h.progress) h.progress(v);
}
void Status(const RunHooks& h, const char* key) {
  if (h.status) h.status(key);
}

// Ties the link to a scope, so every early return in a run closes the device. It closes only what
// it managed to open.
class RunLink {
public:
  RunLink(const DxbHeader& header, uint8_t dump, const RunHooks& hooks) {
    link.SetDxbHeader(header);
    rc = link.OpenDevice(hooks.cancelEvent, dump, 1);
    open = rc == 0;
    if (hooks.openProblem) *hooks.openProblem = link.OpenProblem();
  }
  ~RunLink() {
    if (open) link.CloseDevice();
  }
  CDeviceLink link;
  int rc = 0;
  bool open = false;
};

}  // namespace

// The length is capped at the field, since a name of 17 characters has no zero and the CF bytes
// follow directly. The slot is not checked here or in the accessors below: callers keep it under
// kSlots.
std::string NameOf(const Table& t, size_t slot) {
  const char* p = reinterpret_cast<const char*>(t.data() + slot * kGasSize);
  return std::string(p, strnlen(p, kNameField));
}

// The high byte comes first: bytes 01 02 give 0x0102, or 258, which the grid shows as 2.58.
uint16_t CfOf(const Table& t, size_t slot) {
  const uint8_t* p = t.data() + slot * kGasSize + kNameField;
  return uint16_t((p[0] << 8) | p[1]);
}

void SetName(Table& t, size_t slot, std::string_view name) {
  uint8_t* p = t.data() + slot * kGasSize;
  // Clearing the whole field first removes the tail of a longer earlier name, and copying at most
  // 16 characters leaves the 17th byte zero.
  std::memset(p, 0, kNameField);
  std::memcpy(p, name.data(), std::min(name.size(), kMaxName));
}

void SetCf(Table& t, size_t slot, uint16_t cf100) {
  uint8_t* p = t.data() + slot * kGasSize + kNameField;
  p[0] = uint8_t(cf100 >> 8);
  p[1] = uint8_t(cf100);
}

std::string CfText(uint16_t cf100) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", cf100 / 100.0);
  return text;
}

std::optional<double> CheckCf(std::string_view text) {
  // strtod needs a closing zero, which a string_view does not promise.
  const std::string s(text);
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // A NaN would slip through the range test below, as both of its comparisons are false, so it is
  // turned away here.
  if (end == s.c_str() || !std::isfinite(v)) return std::nullopt;
  if (v < 0 || v > 5) return std::nullopt;
  return v;
}

uint16_t CfFromText(std::string_view text) {
  // To the nearest hundredth: 1.05 is 104.999... in single precision, and
  // truncating it would store (and show back) another number than the one
  // typed.
  const double v = std::strtod(std::string(text).c_str(), nullptr);
  // 1.15 * 100 falls just under 115 in a double, and lround brings it back to 115. The range is
  // left to CheckCf; its upper limit of 5 becomes 500, which fits easily.
  return static_cast<uint16_t>(static_cast<int32_t>(std::lround(v * 100.0)));
}

bool IsSameEdit(const Table& a, const Table& b, int kind, int row, int column) {
  // Grid rows count from 1, so row 2 is slot 1. A row outside the table falls back to comparing
  // everything.
  if (kind != 1 || row < 1 || row > int(kSlots)) return a == b;
  const size_t slot = size_t(row - 1);
  // Names are compared as text, so bytes after the closing zero make no difference here, though
  // they do in the whole-table comparison.
  if (column == 1) return NameOf(a, slot) == NameOf(b, slot);
  if (column == 2) return CfOf(a, slot) == CfOf(b, slot);
  return true;
}

std::vector<uint8_t> Pack(const Table& t) {
  std::vector<uint8_t> image(kImageSize);
  // The other three bytes stay zero, so the first four read as the little-endian length 190.
  image[0] = uint8_t(kTableSize);
  std::memcpy(image.data() + 4, t.data(), kTableSize);
  return image;
}

std::optional<Table> Unpack(std::span<const uint8_t> image) {
  if (image.size() < kImageSize) return std::nullopt;
  Table t{};
  std::memcpy(t.data(), image.data() + 4, kTableSize);
  return t;
}

int SaveTable(const std::filesystem::path& project, const Table& t, bool dataPresent, std::string* why) {
  modkit::StreamPairSave save;
  save.modelImage = [&t](std::vector<uint8_t>& image) {
    image = Pack(t);
    return true;
  };
  return modkit::SaveStreamPair(project, nullptr, kLayout, dataPresent, save, why);
}

int LoadTable(const std::filesystem::path& project, Table& t, std::string* why) {
  Table fresh{};
  modkit::StreamPairLoad load;
  load.loadModel = [&fresh](std::span<const uint8_t> image) {
    auto u = Unpack(image);
    if (!u) return false;
    fresh = *u;
    return true;
  };
  // The caller's table is touched only in this step; an image refused by loadModel leaves it as it
  // was.
  load.commit = [&] { t = fresh; };
  return modkit::LoadStreamPair(project, nullptr, kLayout, load, why);
}

bool ReadLumidGas(CDeviceLink& link, size_t slot, Table& target) {
  uint8_t area[kReceiveArea] = {};
  // Starts from the present record, so bytes that a short last segment does not supply keep their
  // old values.
  std::memcpy(area, target.data() + slot * kGasSize, kGasSize);
  size_t gathered = 0;
  for (int segment = 0; segment < kMaxSegments; ++segment) {
    const uint8_t payload[3] = {uint8_t(slot), uint8_t(segment >> 8), uint8_t(segment)};
    uint16_t code = 0;
    uint8_t* reply = nullptr;
    int length = 0;
    // A reply has four bytes ahead of its data, so anything shorter than five carries none and
    // counts as a failure.
    if (!link.SendAndRecv(0, kCmdReadGas, payload, 3, &code, &reply, &length, 3) || !reply || length < 5) return false;
    const size_t data = size_t(length) - 4;
    const size_t room = kReceiveArea - std::min(gathered, kReceiveArea);
    std::memcpy(area + gathered, reply + 4, std::min(data, room));
    gathered += std::min(data, room);
    // Either the last flag or 19 gathered bytes ends the read, and only then is the target
    // written.
    if (reply[1] == 1 || gathered > 18) {
      std::memcpy(target.data() + slot * kGasSize, area, kGasSize);
      return true;
    }
  }
  return false;
}

bool WriteLumidGas(CDeviceLink& link, size_t slot, const Table& source) {
  uint8_t payload[133] = {};
  payload[0] = uint8_t(slot);
  // Same place and value as the last flag in a read reply: the record goes out as a single
  // segment, with its data from byte 4 and zeros after it.
  payload[1] = 1;
  std::memcpy(payload + 4, source.data() + slot * kGasSize, kGasSize);
  uint16_t code = 0;
  uint8_t* reply = nullptr;
  int length = 0;
  return link.SendAndRecv(0, kCmdWriteGas, payload, 133, &code, &reply, &length, 3) != 0;
}

int DownloadTable(const DxbHeader& header, const char* serial, uint8_t dump, Table& incoming, const RunHooks& hooks) {
  Progress(hooks, 0);
  RunLink r(header, dump, hooks);
  if (!r.open) return r.rc;
  Status(hooks, "download");
  Progress(hooks, 50);
  if (int rc = r.link.GetAndCompareTheSN(0, serial)) return rc;
  Progress(hooks, 70);
  Table work = incoming;
  for (size_t slot = 0; slot < kSlots; ++slot) {
    if (Stopped(hooks)) return kResultStopped;
    // A stop during the exchange can make the read itself fail, so the flag is looked at again to
    // report 518 instead of 770.
    if (!ReadLumidGas(r.link, slot, work)) return Stopped(hooks) ? kResultStopped : kResultGasFailed;
    // Runs from 157 for slot 0 to 157 + 87 * 9 = 940 for the last, meeting the next step without a
    // jump.
    Progress(hooks, int(157 + 87 * slot));
  }
  Progress(hooks, 940);
  Status(hooks, "parsing");
  incoming = work;
  Progress(hooks, 980);
  Progress(hooks, 1000);
  return 0;
}

int UploadTable(const DxbHeader& header, const char* serial, uint8_t dump, const Table& source, const RunHooks& hooks) {
  Progress(hooks, 0);
  RunLink r(header, dump, hooks);
  if (!r.open) return r.rc;
  Progress(hooks, 50);
  if (int rc = r.link.GetAndCompareTheSN(0, serial)) return rc;
  Progress(hooks, 70);
  Status(hooks, "upload");
  Progress(hooks, 100);
  for (size_t slot = 0; slot < kSlots; ++slot) {
    if (Stopped(hooks)) return kResultStopped;
    // Gases go out one at a time and are not taken back: a stop before slot 4 leaves slots 0 to 3
    // already written.
    if (!WriteLumidGas(r.link, slot, source)) return Stopped(hooks) ? kResultStopped : kResultGasFailed;
    Progress(hooks, int(188 + 88 * slot));
  }
  Progress(hooks, 1000);
  return 0;
}

}  // namespace lumidgas
