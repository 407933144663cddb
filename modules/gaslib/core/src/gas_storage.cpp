/*
 * Writes a gas library record to four streams of one storage in the project file and reads it
 * back. S1 and S2 are a pair built from the packed record, S3 holds the raw header, and GAS holds
 * a little-endian row count followed by the rows. Loading treats S3 and GAS as optional but needs
 * the pair, and it builds everything in a copy that replaces the caller's record only after the
 * last check.
 */
#include "gaslib/gas_storage.h"

#include <cstring>

#include "modkit/module_storage.h"
#include "modkit/stream_pair.h"

namespace gaslib {
namespace {

bool Fail(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return false;
}

// The caller must have checked for four bytes. Each byte is widened before its shift, so a high
// b[3] cannot shift into the sign bit of an int.
uint32_t U32(const std::vector<uint8_t>& b) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The blob is at most a few kilobytes; a stream that unpacks to more is damage.
constexpr uint32_t kMaxBlob = 1u << 20;

}  // namespace

bool SaveModuleData(const std::filesystem::path& project, const CModuleData& current, std::string* why) {
  if (!current.dataPresent) return true;
  std::vector<uint8_t> s1, s2;
  if (!modkit::BuildStreamPair(current.Pack(), s1, s2)) return Fail(why, "cannot pack the record");
  const std::vector<uint8_t> s3(current.header.bytes.begin(), current.header.bytes.end());
  std::vector<uint8_t> gas(4);
  const uint32_t rows = uint32_t(current.gasTable.size());
  for (int k = 0; k < 4; ++k) gas[size_t(k)] = uint8_t(rows >> (8 * k));
  for (const auto& row : current.gasTable) gas.insert(gas.end(), row.begin(), row.end());

  CModuleStorage storage(project, nullptr);
  // The chain stops at the first refusal, so Commit is reached only when all four streams were
  // written.
  if (!storage.OpenFile(false, true) || !storage.OpenModuleStorage(true, kStorageName) ||
      !storage.WriteStream(s1, "S1", true) || !storage.WriteStream(s2, "S2", false) ||
      !storage.WriteStream(s3, "S3", false) || !storage.WriteStream(gas, "GAS", false) || !storage.Commit())
    return Fail(why, storage.lastError());
  return true;
}

bool LoadModuleData(const std::filesystem::path& project, CModuleData& current, std::string* why) {
  CModuleStorage storage(project, nullptr);
  if (!storage.OpenFile(false, false) || !storage.OpenModuleStorage(false, kStorageName))
    return Fail(why, storage.lastError());
  // Starting from current lets a header or table without its stream keep the values it had.
  CModuleData scratch = current;

  std::vector<uint8_t> bytes;
  if (storage.HasStream("S3")) {
    if (!storage.ReadStream(bytes, "S3", false) || bytes.size() < GasLibraryHeader::kSize)
      return Fail(why, "S3 is short");
    std::memcpy(scratch.header.bytes.data(), bytes.data(), GasLibraryHeader::kSize);
  }
  if (storage.HasStream("GAS")) {
    if (!storage.ReadStream(bytes, "GAS", false) || bytes.size() < 4) return Fail(why, "GAS is short");
    // The row count is checked against the stream before anything is made
    // of that size.
    const uint64_t rows = U32(bytes);
    // Computed in 64 bits, so a count near 2^32 cannot wrap and slip past the check.
    if (4 + rows * kGasRecordSize > bytes.size()) return Fail(why, "GAS holds fewer rows than it counts");
    scratch.gasTable.resize(size_t(rows));
    for (size_t r = 0; r < rows; ++r)
      std::memcpy(scratch.gasTable[r].data(), bytes.data() + 4 + r * kGasRecordSize, kGasRecordSize);
  }
  std::vector<uint8_t> s1, s2;
  if (!storage.ReadStream(s2, "S2", false) || s2.size() < 17) return Fail(why, "S2 is missing or short");
  if (!storage.ReadStream(s1, "S1", false) || s1.size() < 4) return Fail(why, "S1 is missing or short");
  const uint64_t n = U32(s1);
  // The size check above keeps size() - 4 from wrapping below zero. Bytes past the count are
  // dropped by the resize.
  if (n > s1.size() - 4) return Fail(why, "S1 holds fewer bytes than it counts");
  s1.erase(s1.begin(), s1.begin() + 4);
  s1.resize(size_t(n));
  storage.Close();

  std::vector<uint8_t> blob;
  if (!modkit::OpenStreamPair(s1, s2, blob, why)) return false;
  if (blob.size() > kMaxBlob) return Fail(why, "S1 unpacks to more than a record");
  if (!scratch.Unpack(blob)) return Fail(why, "the record blob is refused");
  scratch.dataPresent = 1;
  current = std::move(scratch);
  return true;
}

}  // namespace gaslib
