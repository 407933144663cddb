/*
 * Reads and writes a module's streams in a compound file, which is either opened here or a project
 * file the host already holds. Calls go in the order OpenFile, OpenModuleStorage, ReadStream or
 * WriteStream, and Commit after writing. A step that fails returns false and leaves its reason in
 * error_. For a held file, changed_ records edits not yet committed, and Close acts on it.
 */
#include "modkit/module_storage.h"

#include <cstdio>
#include <cstring>

#include "corehelp/held_project.h"
#include "platform/text.h"

// With stationMode 0 the cradle decides: 1 to 128 is this mode, above 128 is IsRelayMode2Link, and
// 0 is neither.
bool IsRelayMode3Link(const DxbHeader& link) {
  return link.stationMode == 0 && link.cradle >= 1 && link.cradle <= 128;
}

bool IsRelayMode2Link(const DxbHeader& link) { return link.stationMode == 0 && link.cradle > 128; }

// False only when stationMode and cradle are both 0; the module storage then lies directly under
// the root, with no instrument level between.
bool UsesInstrumentStorage(const InputModuleData& record) {
  return record.link.stationMode != 0 || record.link.cradle != 0;
}

// When exactly one of the two top bytes is set, it alone is the code: 0x05001234 gives 5.
// Otherwise the id is kept but for bit 15 and bits 4 to 7, so 0x000081F2 gives 0x102.
uint32_t StorageTypeCode(uint32_t id) {
  const uint8_t b2 = static_cast<uint8_t>(id >> 16), b3 = static_cast<uint8_t>(id >> 24);
  if (b3 != 0 && b2 == 0) return b3;
  if (b2 != 0 && b3 == 0) return b2;
  return id & 0xFFFF7F0Fu;
}

std::string InstrumentStorageName(const InputModuleData& record) {
  // The field need not hold a terminator when the serial fills it.
  size_t n = 0;
  while (n < std::size(record.serialText) && record.serialText[n] != 0) ++n;
  // Eight hex digits and the terminator. An id of 0x05001234 with the serial AB12 gives
  // "00000005(AB12)".
  char code[9];
  std::snprintf(code, sizeof code, "%08X", StorageTypeCode(record.id));
  return std::string(code) + "(" + velmora::utf16ToUtf8(std::u16string_view(record.serialText, n)) + ")";
}

CModuleStorage::CModuleStorage(std::filesystem::path path, const InputModuleData* record) : path_(std::move(path)) {
  if (record) record_ = *record;
}

CModuleStorage::~CModuleStorage() { Close(); }

void CModuleStorage::Close() {
  // Edits to a held tree are not undone here, so closing without Commit marks the file as spoiled.
  // This must come before held_ and changed_ are reset.
  if (held_ && changed_) corehelp::SpoilHeldProjectFile(path_);
  // The storage references go before ownFile_, the file they may belong to.
  moduleStorage_.reset();
  instrumentStorage_.reset();
  ownFile_.reset();
  root_ = nullptr;
  held_ = changed_ = false;
  writable_ = false;
}

bool CModuleStorage::Fail(std::string why) {
  error_ = std::move(why);
  return false;
}

bool CModuleStorage::OpenFile(bool create, bool write) {
  Close();
  writable_ = create || write;
  velmora::StorageError err = velmora::StorageError::None;
  if ((root_ = corehelp::FindHeldProjectFile(path_))) {
    held_ = true;
    // Each module used to find the file as the one before it committed it:
    // every storage in the order a fresh open gives.
    if (writable_) root_->orderAsLoaded();
    return true;
  }
  std::string message;
  ownFile_ = velmora::CompoundFile::open(path_, &err, &message);
  // A new file is made only when there is none or it is not a compound file; any other error is
  // reported rather than covered by an empty file.
  if (!ownFile_ && create &&
      (err == velmora::StorageError::NotFound || err == velmora::StorageError::NotACompoundFile))
    ownFile_ = velmora::CompoundFile::create(path_);
  if (!ownFile_) return Fail("cannot open " + path_.string() + ": " + message);
  root_ = ownFile_.get();
  return true;
}

bool CModuleStorage::OpenModuleStorage(bool create, std::string_view name) {
  if (!root_) return Fail("no file open");
  if (create && !writable_) return Fail("file opened for reading");
  // Making storages changes the held tree even when a later step fails.
  if (create && held_) changed_ = true;
  moduleStorage_.reset();
  instrumentStorage_.reset();
  velmora::StorageRef parent = root_->root();
  if (UsesInstrumentStorage(record_)) {
    const std::string instrument = InstrumentStorageName(record_);
    // The name is looked for exactly as written: another letter case is a
    // different instrument.
    bool exists = false;
    for (const auto& e : parent.elements())
      if (e.kind == velmora::ElementKind::Storage && e.name == instrument) exists = true;
    if (create && !exists)
      instrumentStorage_ = parent.createStorage(instrument);
    else
      instrumentStorage_ = parent.openStorage(instrument);
    if (!instrumentStorage_) return Fail("instrument storage " + instrument + ": " + root_->lastErrorText());
    parent = *instrumentStorage_;
  }
  // Unlike the instrument storage, the module storage is not looked up first: with create set,
  // createStorage is called even if the name exists.
  moduleStorage_ = create ? parent.createStorage(name) : parent.openStorage(name);
  if (!moduleStorage_) return Fail("module storage " + std::string(name) + ": " + root_->lastErrorText());
  return true;
}

// out is cleared first, so it is empty after a failure. A stream without bytes is an error, but
// with stripLength a prefix of 0 and nothing behind it succeeds with an empty out.
bool CModuleStorage::ReadStream(std::vector<uint8_t>& out, std::string_view name, bool stripLength) {
  out.clear();
  if (!moduleStorage_) return Fail("no module storage open");
  auto bytes = moduleStorage_->readStream(name);
  if (!bytes) return Fail("stream " + std::string(name) + ": " + root_->lastErrorText());
  if (bytes->empty()) return Fail("stream " + std::string(name) + " is empty");
  if (stripLength) {
    if (bytes->size() < 4) return Fail("stream " + std::string(name) + " is shorter than its length");
    // The length is stored low byte first. The top byte is widened before its shift, since 0x80 or
    // more would reach the sign bit of an int.
    const uint32_t stated = (*bytes)[0] | ((*bytes)[1] << 8) | ((*bytes)[2] << 16) |
                            (static_cast<uint32_t>((*bytes)[3]) << 24);
    if (stated != bytes->size() - 4) return Fail("stream " + std::string(name) + " does not hold its stated length");
    bytes->erase(bytes->begin(), bytes->begin() + 4);
  }
  out = std::move(*bytes);
  return true;
}

bool CModuleStorage::HasStream(std::string_view name) const {
  return moduleStorage_ && moduleStorage_->kindOf(name) == velmora::ElementKind::Stream;
}

// Puts the size in front, low byte first: 300 bytes get the prefix 2C 01 00 00.
void CModuleStorage::PrependLength(std::vector<uint8_t>& data) {
  const uint32_t n = static_cast<uint32_t>(data.size());
  const uint8_t prefix[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                             static_cast<uint8_t>(n >> 24)};
  data.insert(data.begin(), prefix, prefix + 4);
}

bool CModuleStorage::WriteStream(const std::vector<uint8_t>& data, std::string_view name, bool prefixLength) {
  if (!moduleStorage_) return Fail("no module storage open");
  if (!writable_) return Fail("file opened for reading");
  bool ok;
  if (prefixLength) {
    // The 4 prefix bytes count towards the stream limit. Subtracting them from the constant avoids
    // a sum that could wrap.
    if (data.size() > velmora::CompoundFile::kMaxStreamBytes - 4) return Fail("stream too large");
    std::vector<uint8_t> prefixed;
    prefixed.reserve(data.size() + 4);
    prefixed.resize(4);
    const uint32_t n = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) prefixed[i] = static_cast<uint8_t>(n >> (8 * i));
    prefixed.insert(prefixed.end(), data.begin(), data.end());
    // Set before the write, so that a write that fails halfway also counts as a change.
    if (held_) changed_ = true;
    ok = moduleStorage_->writeStream(name, prefixed);
  } else {
    if (held_) changed_ = true;
    ok = moduleStorage_->writeStream(name, data);
  }
  if (!ok) return Fail("stream " + std::string(name) + ": " + root_->lastErrorText());
  return true;
}

bool CModuleStorage::Commit() {
  if (!root_) return Fail("no file open");
  if (!writable_) return Fail("file opened for reading");
  if (held_) {  // the host writes the held file once every module is done
    // Clearing the flag keeps Close from spoiling the tree; a later write sets it again.
    changed_ = false;
    return true;
  }
  if (!root_->commit()) return Fail("cannot write " + path_.string() + ": " + root_->lastErrorText());
  return true;
}
