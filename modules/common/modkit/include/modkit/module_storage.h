#pragma once
// A module's own part of the host's project file: one named storage, either
// in the file's root or inside the storage of the instrument the module
// serves, holding whole streams.
//
// Nothing reaches the disk before Commit(): the compound file is held in
// memory and written whole (temporary file, flush, rename), so a save that
// fails half way leaves the project file as it was. Close() without Commit()
// drops every change.
//
// While the host holds the project file for its save (corehelp's
// HeldProjectFile), the storage works on the host's tree: Commit() then
// leaves the write to the host, which writes the file once for the whole
// save, and Close() after changes without Commit() tells the host that the
// tree holds changes nobody committed, so it is not written. A storage
// opened during the host's save lives no longer than the SaveData call.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corehelp/dxb_header.h"
#include "corehelp/input_module_data.h"
#include "platform/compound_file.h"

// Byte 124 clear and byte 14 in 1..128: the instrument sits behind a relay
// in mode 3.
bool IsRelayMode3Link(const DxbHeader& link);
// Byte 124 clear and byte 14 above 128: relay mode 2.
bool IsRelayMode2Link(const DxbHeader& link);

// Whether a module's storage lies inside the instrument's storage: a station
// (byte 124) or a cradle (byte 14) in the link header.
bool UsesInstrumentStorage(const InputModuleData& record);
// The model code the instrument storage is named with: the one nonzero byte
// of bytes 2 and 3 of the id, otherwise the id AND 0xFFFF7F0F.
uint32_t StorageTypeCode(uint32_t id);
// "%08X(%s)" of the type code and the record's wide serial number text.
std::string InstrumentStorageName(const InputModuleData& record);

class CModuleStorage {
public:
  // A null record stands for a zeroed one (no instrument storage).
  CModuleStorage(std::filesystem::path path, const InputModuleData* record);
  ~CModuleStorage();
  CModuleStorage(const CModuleStorage&) = delete;
  CModuleStorage& operator=(const CModuleStorage&) = delete;

  // Drops the open storages and the file; uncommitted changes are lost.
  void Close();

  // Opens the project file. With create set, a path that is not a compound
  // file (a missing file included) gets a new, empty one instead; it reaches
  // the disk only with Commit(). write allows WriteStream and Commit.
  bool OpenFile(bool create, bool write);
  // Opens the module's storage `name`, under the nesting rule above. With
  // create set the instrument storage is reopened when it exists, else made,
  // and the module storage is made new (replacing one of that name).
  bool OpenModuleStorage(bool create, std::string_view name);

  // The whole stream. With stripLength its 4-byte little-endian length comes
  // off; a stream shorter than 4 bytes, or whose length disagrees with the
  // bytes that follow, is refused. False (out empty) when the stream is
  // missing, empty or cannot be read whole.
  bool ReadStream(std::vector<uint8_t>& out, std::string_view name, bool stripLength);
  // Whether the open module storage holds a stream of that name.
  bool HasStream(std::string_view name) const;
  // Creates (or replaces) the stream, with the byte count as 32-bit
  // little-endian in front when prefixLength is set.
  bool WriteStream(const std::vector<uint8_t>& data, std::string_view name, bool prefixLength);

  // Writes the file with every change made since it was opened. False when
  // it could not be written; the file on disk is then unchanged.
  bool Commit();

  // What the last failure was about, for diagnostics.
  const std::string& lastError() const { return error_; }

  static void PrependLength(std::vector<uint8_t>& data);

private:
  bool Fail(std::string why);

  std::filesystem::path path_;
  InputModuleData record_{};
  bool writable_ = false;
  std::unique_ptr<velmora::CompoundFile> ownFile_;
  velmora::CompoundFile* root_ = nullptr;  // ownFile_, or the file the host holds
  bool held_ = false;
  bool changed_ = false;  // the held tree was changed since the last Commit()
  std::optional<velmora::StorageRef> instrumentStorage_;
  std::optional<velmora::StorageRef> moduleStorage_;
  std::string error_;
};
