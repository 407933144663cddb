#pragma once
// The gas-search instrument's ten custom gases: the 19-byte records, the
// grid's texts and checks, the project storage "LUMID_GAS" and the device
// road (segmented reads, whole writes).
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corehelp/dxb_header.h"

class CDeviceLink;
namespace velmora {
class ManualResetEvent;
}

namespace lumidgas {

inline constexpr size_t kSlots = 10;
inline constexpr size_t kGasSize = 19;
inline constexpr size_t kNameField = 17;
inline constexpr size_t kMaxName = 16;
inline constexpr size_t kTableSize = kSlots * kGasSize;  // 190
inline constexpr size_t kImageSize = 4 + kTableSize;     // 194
inline constexpr uint16_t kCmdReadGas = 0x207C;
inline constexpr uint16_t kCmdWriteGas = 0x227C;
inline constexpr int kResultGasFailed = 770;
inline constexpr int kResultStopped = 518;
inline constexpr const char* kStorageName = "LUMID_GAS";

using Table = std::array<uint8_t, kTableSize>;

// The name within its field (a device or file may leave out the zero).
std::string NameOf(const Table& t, size_t slot);
uint16_t CfOf(const Table& t, size_t slot);  // CF x 100
void SetName(Table& t, size_t slot, std::string_view name);  // at most 16 characters
void SetCf(Table& t, size_t slot, uint16_t cf100);

// Grid texts and checks.
std::string CfText(uint16_t cf100);  // "%.2f"
// A CF cell: a number from 0 to 5, else nothing.
std::optional<double> CheckCf(std::string_view text);
// As the grid stores a typed CF: times 100, to the nearest hundredth.
uint16_t CfFromText(std::string_view text);
// kind 1 compares one cell (column 1 name, 2 CF), else the whole table.
bool IsSameEdit(const Table& a, const Table& b, int kind, int row, int column);

std::vector<uint8_t> Pack(const Table& t);
std::optional<Table> Unpack(std::span<const uint8_t> image);  // 194 bytes or more

// 0 or 0xFFFD. Nothing is written without data; a failed load changes nothing.
int SaveTable(const std::filesystem::path& project, const Table& t, bool dataPresent, std::string* why = nullptr);
int LoadTable(const std::filesystem::path& project, Table& t, std::string* why = nullptr);

// One custom gas over an open link. Segments and bytes are bounded: a read
// whose last flag never comes ends as a failure.
bool ReadLumidGas(CDeviceLink& link, size_t slot, Table& target);
bool WriteLumidGas(CDeviceLink& link, size_t slot, const Table& source);

struct RunHooks {
  std::atomic<bool>* stopFlag = nullptr;
  velmora::ManualResetEvent* cancelEvent = nullptr;
  std::function<void(int)> progress;  // 0..1000
  // The step under way, by its "comm_thread" key: "download", "parsing",
  // "upload".
  std::function<void(const char*)> status;
  // Given why the serial port did not open (CDeviceLink::OpenProblem),
  // empty when it did.
  std::string* openProblem = nullptr;
};
// The whole table in (into `incoming`, only on success) or out. The result is
// a device code, 770 for a failed gas, 518 when stopped.
int DownloadTable(const DxbHeader& header, const char* serial, uint8_t dump, Table& incoming, const RunHooks& hooks);
int UploadTable(const DxbHeader& header, const char* serial, uint8_t dump, const Table& source, const RunHooks& hooks);

}  // namespace lumidgas
