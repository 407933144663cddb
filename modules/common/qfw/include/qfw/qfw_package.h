#pragma once
// Reading QFW packages (firmware ".QFW", user-configuration ".ezcfg").
//
// A package is read once into memory and every check, the signature and every
// extraction work on that one copy, so a file that changes on disk after it
// was opened cannot slip unchecked bytes in between.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qfw/qfw_layout.h"
#include "qfw/qfw_signature.h"

namespace qfw {

enum class QfwStatus {
  Ok,
  CannotOpen,         // missing, unreadable or not a regular file
  TooLarge,           // file above the size cap
  NoMemory,
  TooShort,           // shorter than the 41-byte header
  BadMagic,
  BadVersion,
  BadDigest,
  BadDirectory,       // an entry header is cut short
  NameTooLong,        // name length of 260 or more
  EntryPastEnd,       // stored size beyond the end of the file
  TooManyEntries,
  NoSignature,        // firmware package without a "SIGN" entry
  SignNotLast,        // an entry follows "SIGN"
  EntryNotSigned,     // an entry reaches beyond the signed bytes
  BadSignLayout,      // trailer, length or tail of "SIGN" cannot describe a signed image
  BadSignature,       // no key verifies the signature
  NotOpen,
  NotFound,
  BadEntryData,       // a compressed entry that does not decode
  EntryTooLarge,      // expanded entry above the cap
  CannotWriteTemp,
};

const char* QfwStatusText(QfwStatus status);

// Why a package was refused, in words a user can act on: no certificate at
// the path (and the setting that names it), a signature that does not
// verify, an unsigned package, or a damaged one. setting names where the
// certificate path comes from ("[Security] Certificate in config.ini").
std::string QfwRefusalText(QfwStatus status, const QfwKeys& keys, std::string_view setting);

// Whether the caller needs a signature: firmware packages do, user
// configuration packages are read without looking for one.
enum class SignaturePolicy { Required, NotLooked };

struct QfwOpenOptions {
  SignaturePolicy signature = SignaturePolicy::Required;
  QfwKeys keys;
  // A firmware image with its INI files stays far below this; anything larger
  // is refused before a byte of it is read.
  uint64_t maxPackageSize = 64ull * 1024 * 1024;
  // Cap on the expanded size of one compressed entry.
  uint32_t maxEntrySize = 64u * 1024 * 1024;
};

// One entry of the directory.
struct QfwEntryRecord {
  std::string name;           // converted from the ANSI code page to UTF-8
  uint32_t compressed = 0;
  uint32_t uncompressedSize = 0;
  uint32_t storedSize = 0;
  uint32_t dataOffset = 0;    // offset of the first data byte in the file
  uint32_t headerOffset = 0;  // offset of the entry's name length field
};

// The header check on bytes already in memory: magic, version 1.0 and the
// stored body digest.
QfwStatus CheckHeader(std::span<const uint8_t> package);

// Reads a whole file into memory, refusing anything above maxSize (checked
// before the buffer is made) and anything but a regular file.
QfwStatus ReadPackageFile(const std::filesystem::path& path, uint64_t maxSize,
                          std::vector<uint8_t>& bytes);

class CQfwPackage {
public:
  CQfwPackage() = default;

  // Reads the file, checks the header, reads the directory and, for a
  // package that must be signed, verifies its signature. A package held
  // before is closed first, also when the new one fails.
  QfwStatus Open(const std::filesystem::path& path, const QfwOpenOptions& options);
  // The same on bytes already read (the object takes them).
  QfwStatus OpenBytes(std::vector<uint8_t> bytes, const QfwOpenOptions& options);
  void Close();

  bool IsOpen() const { return open_; }
  const std::vector<QfwEntryRecord>& Entries() const { return entries_; }
  size_t EntryCount() const { return entries_.size(); }
  // Index of the first entry named exactly name (case-sensitive), or -1.
  int FindEntry(std::string_view name) const;
  uint32_t CreationTime() const { return creationTime_; }
  const std::string& Tag() const { return tag_; }
  // The creation time in local time as "YYYY/MM/DD hh:mm:ss"; empty when no
  // package is open or the time cannot be converted.
  std::string CreationTimeText() const;
  // The one copy every extraction reads from.
  std::span<const uint8_t> Bytes() const { return bytes_; }

  // The entry's bytes, expanded when it is stored compressed.
  QfwStatus ExtractEntry(std::string_view name, std::vector<uint8_t>& out) const;
  // Writes the entry's bytes to a new file of a unique name in the temporary
  // folder (mode 0600) and returns its path; hint gives the name a
  // recognisable stem and extension ("Temp.ini" -> /tmp/Temp-XXXXXX.ini).
  // nullopt on failure, with the reason in *status when given.
  std::optional<std::filesystem::path> ExtractEntryToTemp(std::string_view name, std::string_view hint,
                                                          QfwStatus* status = nullptr) const;
  // Removes a file ExtractEntryToTemp made; other paths are left alone.
  static void DeleteTempFile(const std::filesystem::path& path);

private:
  QfwStatus readDirectory();
  // alongside, when given, is run on the calling thread while the signed
  // image is hashed on another (not run when the check stops before that).
  QfwStatus checkSignature(const QfwOpenOptions& options, const std::function<void()>& alongside);

  std::vector<uint8_t> bytes_;
  std::vector<QfwEntryRecord> entries_;
  std::string tag_;
  uint32_t creationTime_ = 0;
  uint32_t maxEntrySize_ = 0;
  bool open_ = false;
};

// Where the library's diagnostics go; stderr until a sink is set. The sink
// is called from whichever thread the failing call ran on.
void SetQfwLogSink(std::function<void(std::string_view)> sink);
void QfwLog(std::string_view line);

}  // namespace qfw
