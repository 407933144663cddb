#pragma once
// The gas library between the instrument and the module: the download fills
// an incoming copy, the upload writes the calibration-reference index, the
// custom gases and My Gas List. Both run on a worker; they never touch the
// module's current copy, whose adoption is the caller's (on its UI thread,
// after a whole download).
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>
#include <string_view>

#include "corehelp/input_module_data.h"
#include "gaslib/gas_data.h"

class CDeviceLink;
namespace velmora {
class ManualResetEvent;
}

namespace gaslib {

inline constexpr uint16_t kCmdLibraryVersion = 0x207D;
inline constexpr uint16_t kCmdGasTable = 0x20A1;
inline constexpr uint16_t kCmdCalRefIndex3G = 0x4078;
inline constexpr uint16_t kCmdCalRefIndex = 0x2078;
inline constexpr uint16_t kCmdCustomGas = 0x207C;
inline constexpr uint16_t kCmdCalEntry = 0x207E;
inline constexpr uint16_t kCmdMyGasEntry = 0x207A;
inline constexpr uint16_t kCmdLastTenEntry = 0x207B;
inline constexpr uint16_t kCmdWriteCalRefIndex3G = 0x4278;
inline constexpr uint16_t kCmdWriteCalRefIndex = 0x2278;
inline constexpr uint16_t kCmdWriteCustomGas = 0x227C;
inline constexpr uint16_t kCmdWriteMyGasEntry = 0x227A;
inline constexpr int kWriteSegment = 133;
inline constexpr int kResultBadReply = 517;
inline constexpr int kResultStopped = 518;
inline constexpr int kResultNoAnswer = 770;

// Bounds of the segmented reads: a record's receive area and segments, and
// the instrument's gas table (rows and segments). A transfer whose last flag
// does not come within them has failed.
inline constexpr size_t kReceiveArea = 256;
inline constexpr int kMaxRecordSegments = 256;
inline constexpr size_t kMaxTableRows = 1024;
inline constexpr int kMaxTableSegments = 1024;

// One exchange: the reply (valid until the next exchange) or false when
// nothing came after the tries.
struct SegmentReply {
  const uint8_t* data = nullptr;
  size_t size = 0;
};
using Exchanger = std::function<bool(uint16_t code, const uint8_t* payload, int length, SegmentReply& reply)>;

// The segmented readers behind the link ones, over any exchange. A record:
// 4-byte reply header (byte 1 the last flag) and data, finished at the last
// flag or once finishAt bytes came; a and b get what came, each within its
// size. The table: 3-byte header (bit 0 of byte 0 the last flag), whole rows.
bool ReadRecordSegments(const Exchanger& exchange, uint16_t code, size_t index, size_t finishAt,
                        std::span<uint8_t> a, std::span<uint8_t> b = {});
bool ReadTableSegments(const Exchanger& exchange, std::vector<GasLibraryRecord>& table);

// A photo-ionisation instrument of the third generation with a firmware
// number above 19999: it has the 64-byte library header and the 0x4078 road.
bool IsThirdGenerationPid(const InputModuleData& record);

// One record over an open link. The read functions change only the bytes
// they gathered; false when an exchange failed, a reply was short, or the
// transfer did not end within its bounds.
bool ReadCustomGas(CDeviceLink& link, size_t slot, CModuleData& target);
bool ReadCalEntry(CDeviceLink& link, size_t entry, CModuleData& target);
bool ReadMyGasEntry(CDeviceLink& link, size_t entry, CModuleData& target);
bool ReadLastTenEntry(CDeviceLink& link, size_t entry, CModuleData& target);
// The instrument's table into target.gasTable; false (table untouched) when
// it cannot be read whole.
bool ReadGasTable(CDeviceLink& link, CModuleData& target);
bool WriteCustomGas(CDeviceLink& link, size_t slot, const CModuleData& source);
bool WriteMyGasEntry(CDeviceLink& link, size_t entry, const CModuleData& source);

struct RunHooks {
  std::atomic<bool>* stopFlag = nullptr;
  velmora::ManualResetEvent* cancelEvent = nullptr;
  std::function<void(int)> progress;                 // 0..1000
  std::function<void(std::string_view key)> status;  // "download", "parsing", "upload"
  // Given why the serial port did not open (CDeviceLink::OpenProblem),
  // empty when it did.
  std::string* openProblem = nullptr;
};

// The whole library into `incoming` (which starts as a copy of `current`);
// `current` is only read, for its header and table. The result is 0, a
// device code, 517, 770, or 518 when stopped; on any result but 0 the caller
// adopts nothing.
int DownloadLibrary(const InputModuleData& record, const CModuleData& current, CModuleData& incoming,
                    const RunHooks& hooks);
int UploadLibrary(const InputModuleData& record, const CModuleData& source, const RunHooks& hooks);

}  // namespace gaslib
