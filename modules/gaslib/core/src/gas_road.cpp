/*
 * Runs the library transfers over one link, record by record. A run opens the link through
 * RunLink, compares the serial number, then moves the parts in a fixed order with a stop test
 * before each custom gas, calibration and list record. The first failure ends it, except for the
 * gas table, which has a built-in substitute. The segment readers take an Exchanger and so do not
 * depend on the link itself. StopOr decides whether a failed exchange is reported as a stop or as
 * the given failure.
 */
#include "gaslib/gas_road.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "modkit/device_link.h"

namespace gaslib {
namespace {

constexpr int kTries = 3;

bool Stopped(const RunHooks& h) { return h.stopFlag && h.stopFlag->load(); }
void Progress(const RunHooks& h, int v) {
  if (h.progress) h.progress(v);
}
void Status(const RunHooks& h, std::string_view key) {
  if (h.status) h.status(key);
}

using Reply = SegmentReply;

Exchanger LinkExchanger(CDeviceLink& link);

bool Exchange(CDeviceLink& link, uint16_t code, const uint8_t* payload, int length, Reply& out) {
  uint16_t replyCode = 0;
  uint8_t* reply = nullptr;
  int replyLength = 0;
  // False means no reply after three tries. An empty reply still returns true with size 0, so
  // readers must test the size before they touch the data.
  if (!link.SendAndRecv(0, code, payload, length, &replyCode, &reply, &replyLength, kTries)) return false;
  out.data = reply;
  out.size = reply && replyLength > 0 ? size_t(replyLength) : 0;
  return true;
}

bool ReadListEntry(CDeviceLink& link, uint16_t code, size_t entry, GasRef& target) {
  const uint8_t payload[1] = {uint8_t(entry)};
  Reply r;
  // Exactly two bytes are expected, high byte first: 80 02 gives 0x8002. On failure the target
  // stays as it was.
  if (!Exchange(link, code, payload, 1, r) || r.size != 2) return false;
  target = GasRef((r.data[0] << 8) | r.data[1]);
  return true;
}

// Ties the open link to a scope, so the many early returns of a run all close it. A link that did
// not open is not closed, and rc then holds the code the run returns.
class RunLink {
public:
  RunLink(const InputModuleData& record, const RunHooks& hooks) {
    link.SetDxbHeader(record.link);
    rc = link.OpenDevice(hooks.cancelEvent, record.dumpEnabled, 1);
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

// The stop flag, or the dialog's cancel event seen by the link.
int StopOr(const RunHooks& h, CDeviceLink& link, int failure) {
  // A stop can show up as a failed exchange, so it is asked for first: 518 then wins over 770.
  return Stopped(h) || link.IsStopped() ? kResultStopped : failure;
}

Exchanger LinkExchanger(CDeviceLink& link) {
  // Holds the link by reference, so the exchanger must not outlive it.
  return [&link](uint16_t code, const uint8_t* payload, int length, SegmentReply& reply) {
    return Exchange(link, code, payload, length, reply);
  };
}

}  // namespace

bool ReadRecordSegments(const Exchanger& exchange, uint16_t code, size_t index, size_t finishAt,
                        std::span<uint8_t> a, std::span<uint8_t> b) {
  // Data collects here first, so a transfer that breaks off leaves a and b untouched. If the last
  // flag comes early, the bytes behind those gathered keep their old values.
  uint8_t area[kReceiveArea];
  size_t gathered = 0;
  for (int segment = 0; segment < kMaxRecordSegments; ++segment) {
    const uint8_t payload[3] = {uint8_t(index), uint8_t(segment >> 8), uint8_t(segment)};
    SegmentReply r;
    if (!exchange(code, payload, 3, r) || !r.data || r.size < 4) return false;
    const size_t take = std::min(r.size - 4, kReceiveArea - gathered);
    std::memcpy(area + gathered, r.data + 4, take);
    gathered += take;
    if (r.data[1] == 1 || gathered >= finishAt) {
      std::memcpy(a.data(), area, std::min(gathered, a.size()));
      if (!b.empty()) std::memcpy(b.data(), area, std::min(gathered, b.size()));
      return true;
    }
  }
  return false;
}

bool ReadTableSegments(const Exchanger& exchange, std::vector<GasLibraryRecord>& table) {
  constexpr size_t kMaxBytes = kMaxTableRows * kGasRecordSize;
  // A row may run across two segments, so the bytes are joined before they are cut into rows.
  std::vector<uint8_t> joined;
  for (int segment = 0; segment < kMaxTableSegments; ++segment) {
    const uint8_t payload[2] = {uint8_t(segment >> 8), uint8_t(segment)};
    SegmentReply r;
    if (!exchange(kCmdGasTable, payload, 2, r) || !r.data || r.size < 3) return false;
    // Beyond 1024 rows nothing more is kept, but reading goes on until the last flag comes.
    const size_t take = std::min(r.size - 3, kMaxBytes - joined.size());
    joined.insert(joined.end(), r.data + 3, r.data + 3 + take);
    if (r.data[0] & 1) {
      // Only whole rows count: 300 bytes at 128 a row make 2 rows and drop 44. A last flag without
      // data gives an empty table and still true.
      table.resize(joined.size() / kGasRecordSize);
      for (size_t row = 0; row < table.size(); ++row)
        std::memcpy(table[row].data(), joined.data() + row * kGasRecordSize, kGasRecordSize);
      return true;
    }
  }
  return false;
}

bool IsThirdGenerationPid(const InputModuleData& record) {
  return InputModuleData_Is3GPID(&record) && record.firmwareNumber > 19999;
}

bool ReadCustomGas(CDeviceLink& link, size_t slot, CModuleData& target) {
  if (slot >= kCustomSlots) return false;
  // One transfer serves both arrays, so the base and the extended slot receive the same leading
  // bytes.
  return ReadRecordSegments(LinkExchanger(link), kCmdCustomGas, slot, kCustomGasSize, target.customGas[slot],
                            target.customGasEx[slot]);
}

bool ReadCalEntry(CDeviceLink& link, size_t entry, CModuleData& target) {
  if (entry >= kCalEntries) return false;
  return ReadRecordSegments(LinkExchanger(link), kCmdCalEntry, entry, kCalEntrySize, target.calReference[entry]);
}

bool ReadMyGasEntry(CDeviceLink& link, size_t entry, CModuleData& target) {
  // The range test must stand first: the reference to the list entry is formed only after it
  // passes.
  return entry < kListEntries && ReadListEntry(link, kCmdMyGasEntry, entry, target.myGasList[entry]);
}

bool ReadLastTenEntry(CDeviceLink& link, size_t entry, CModuleData& target) {
  return entry < kListEntries && ReadListEntry(link, kCmdLastTenEntry, entry, target.lastTenGasList[entry]);
}

bool ReadGasTable(CDeviceLink& link, CModuleData& target) {
  return ReadTableSegments(LinkExchanger(link), target.gasTable);
}

bool WriteCustomGas(CDeviceLink& link, size_t slot, const CModuleData& source) {
  if (slot >= kCustomSlots) return false;
  const std::span<const uint8_t> record = source.EntryInForce(slot);
  // Each segment carries 129 data bytes behind the slot, the last flag and a two-byte number. A
  // 200-byte record would go out as bytes 0 to 128 with flag 0, then 129 to 199 with flag 1; the
  // payload stays 133 long, its rest zero.
  constexpr size_t kData = kWriteSegment - 4;
  for (size_t s = 0; s * kData < record.size(); ++s) {
    const size_t from = s * kData, to = std::min(from + kData, record.size());
    uint8_t payload[kWriteSegment] = {};
    payload[0] = uint8_t(slot);
    payload[1] = to >= record.size() ? 1 : 0;
    payload[2] = uint8_t(s >> 8);
    payload[3] = uint8_t(s);
    std::memcpy(payload + 4, record.data() + from, to - from);
    Reply r;
    if (!Exchange(link, kCmdWriteCustomGas, payload, kWriteSegment, r)) return false;
  }
  return true;
}

bool WriteMyGasEntry(CDeviceLink& link, size_t entry, const CModuleData& source) {
  if (entry >= kListEntries) return false;
  const GasRef g = source.myGasList[entry];
  const uint8_t payload[3] = {uint8_t(entry), uint8_t(g >> 8), uint8_t(g)};
  Reply r;
  return Exchange(link, kCmdWriteMyGasEntry, payload, 3, r);
}

int DownloadLibrary(const InputModuleData& record, const CModuleData& current, CModuleData& incoming,
                    const RunHooks& hooks) {
  Progress(hooks, 0);
  RunLink run(record, hooks);
  if (!run.open) return run.rc;
  CDeviceLink& link = run.link;
  Status(hooks, "download");
  Progress(hooks, 50);
  if (int rc = link.GetAndCompareTheSN(0, record.serial)) return rc;
  Progress(hooks, 70);

  bool readTable = true;
  if (IsThirdGenerationPid(record)) {
    const uint8_t payload[2] = {0, 0};
    Reply r;
    if (!Exchange(link, kCmdLibraryVersion, payload, 2, r)) return StopOr(hooks, link, kResultNoAnswer);
    if (r.size < 3 + GasLibraryHeader::kSize) return kResultBadReply;
    std::memcpy(incoming.header.bytes.data(), r.data + 3, GasLibraryHeader::kSize);
    incoming.libraryVersion = incoming.header.RevisionWord();
    // An equal header is taken to mean an equal table, which saves the segmented transfer. The
    // comparison needs current, as incoming has just received the new header.
    if (incoming.header == current.header) {
      incoming.gasTable = current.gasTable;
      readTable = false;
    }
  } else {
    Reply r;
    if (!Exchange(link, kCmdLibraryVersion, nullptr, 0, r)) return StopOr(hooks, link, kResultNoAnswer);
    if (r.size != 2) return kResultBadReply;
    incoming.libraryVersion = uint16_t((r.data[0] << 8) | r.data[1]);
  }
  // The table alone never fails a download: the built-in one stands in.
  if (readTable && !ReadGasTable(link, incoming)) {
    // A stop has to be told apart first; otherwise the built-in table would stand in for the
    // interrupted one and the download would go on.
    if (Stopped(hooks) || link.IsStopped()) return kResultStopped;
    ResetGasTable(incoming);
  }

  Progress(hooks, 90);
  {
    Reply r;
    const uint8_t payload[1] = {0};
    const bool third = IsThirdGenerationPid(record);
    if (!Exchange(link, third ? kCmdCalRefIndex3G : kCmdCalRefIndex, third ? payload : nullptr, third ? 1 : 0, r))
      return StopOr(hooks, link, kResultNoAnswer);
    if (r.size != 1) return kResultBadReply;
    // The instrument counts from 0 and the module from 1, so a reply of 0 becomes 1. The upload
    // takes the 1 off again.
    incoming.calRefIndex = uint8_t(r.data[0] + 1);
  }

  Progress(hooks, 100);
  for (size_t slot = 0; slot < kCustomSlots; ++slot) {
    if (Stopped(hooks)) return kResultStopped;
    if (!ReadCustomGas(link, slot, incoming)) return StopOr(hooks, link, kResultNoAnswer);
    Progress(hooks, int(137 + 37 * slot));
  }
  Progress(hooks, 400);
  for (size_t e = 0; e < kCalEntries; ++e) {
    if (Stopped(hooks)) return kResultStopped;
    if (!ReadCalEntry(link, e, incoming)) return StopOr(hooks, link, kResultNoAnswer);
    Progress(hooks, int(437 + 37 * e));
  }
  Progress(hooks, 700);
  for (size_t e = 0; e < kListEntries; ++e) {
    if (Stopped(hooks)) return kResultStopped;
    if (!ReadMyGasEntry(link, e, incoming)) return StopOr(hooks, link, kResultNoAnswer);
    Progress(hooks, int(712 + 12 * e));
  }
  Progress(hooks, 820);
  for (size_t e = 0; e < kListEntries; ++e) {
    if (Stopped(hooks)) return kResultStopped;
    if (!ReadLastTenEntry(link, e, incoming)) return StopOr(hooks, link, kResultNoAnswer);
    Progress(hooks, int(832 + 12 * e));
  }
  Progress(hooks, 940);
  Status(hooks, "parsing");
  // Catches a stop that came during the last read although the read succeeded, so the run returns
  // 518 and the caller adopts nothing.
  if (Stopped(hooks)) return kResultStopped;
  Progress(hooks, 980);
  return 0;
}

// Sends the calibration index, the custom gases and My Gas List; calibration entries and the
// last-ten list are not written. A stop or failure halfway takes nothing back, so records already
// sent stay sent.
int UploadLibrary(const InputModuleData& record, const CModuleData& source, const RunHooks& hooks) {
  Progress(hooks, 0);
  RunLink run(record, hooks);
  if (!run.open) return run.rc;
  CDeviceLink& link = run.link;
  Progress(hooks, 50);
  if (int rc = link.GetAndCompareTheSN(0, record.serial)) return rc;
  Progress(hooks, 70);
  Status(hooks, "upload");
  {
    Reply r;
    const uint8_t index = uint8_t(source.calRefIndex - 1);
    const uint8_t payload3G[2] = {0, index};
    const bool third = IsThirdGenerationPid(record);
    if (!Exchange(link, third ? kCmdWriteCalRefIndex3G : kCmdWriteCalRefIndex, third ? payload3G : &index,
                  third ? 2 : 1, r))
      return StopOr(hooks, link, kResultNoAnswer);
  }
  Progress(hooks, 100);
  for (size_t slot = 0; slot < kCustomSlots; ++slot) {
    if (Stopped(hooks)) return kResultStopped;
    if (!WriteCustomGas(link, slot, source)) return StopOr(hooks, link, kResultNoAnswer);
    // The steps are fitted to the counts: the last slot ends at 175 + 75 * 7 = 700 and the last
    // list entry at 710 + 30 * 9 = 980, each where the next mark stands. Other counts need other
    // steps.
    Progress(hooks, int(175 + 75 * slot));
  }
  Progress(hooks, 700);
  for (size_t e = 0; e < kListEntries; ++e) {
    if (Stopped(hooks)) return kResultStopped;
    if (!WriteMyGasEntry(link, e, source)) return StopOr(hooks, link, kResultNoAnswer);
    Progress(hooks, int(710 + 30 * e));
  }
  Progress(hooks, 980);
  return 0;
}

}  // namespace gaslib
