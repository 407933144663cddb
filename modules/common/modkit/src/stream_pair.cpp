/*
 * Stores a payload as two streams, S1 with the compressed bytes and S2 with a version byte and the
 * MD5 digest of S1, plus an optional compressed TIME stream. Saving prepares all the streams
 * before it opens the file and commits last. Loading checks the digest before unpacking, closes
 * the storage, passes the images to the callbacks and calls commit only when they all succeeded.
 */
#include "modkit/stream_pair.h"

#include <algorithm>

#include "modkit/compress.h"
#include "modkit/module_storage.h"

namespace modkit {
namespace {

// The reason is optional. The bool functions discard the returned code with a comma and give false
// instead.
int Failed(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return kModuleDataFailed;
}

}  // namespace

// The digest covers the packed bytes, so a reader can check S1 without unpacking it. S2 comes to 1
// + 16 = 17 bytes. Both outputs stay untouched on failure.
bool BuildStreamPair(const std::vector<uint8_t>& payload, std::vector<uint8_t>& s1, std::vector<uint8_t>& s2) {
  std::vector<uint8_t> packed, digest;
  if (!CompressByteArray(payload, packed) || !ComputeMd5(packed, digest)) return false;
  s2.clear();
  s2.push_back(kStreamPairVersion);
  s2.insert(s2.end(), digest.begin(), digest.end());
  s1 = std::move(packed);
  return true;
}

bool OpenStreamPair(const std::vector<uint8_t>& s1, const std::vector<uint8_t>& s2, std::vector<uint8_t>& payload,
                    std::string* why) {
  std::vector<uint8_t> digest;
  if (!ComputeMd5(s1, digest)) return Failed(why, "no digest"), false;
  // Must come before the reads of s2[0] and the 16 digest bytes after it. Bytes beyond the 17th
  // are ignored.
  if (s2.size() < 17) return Failed(why, "S2 is too short"), false;
  // Lower version numbers are accepted.
  if (s2[0] > kStreamPairVersion) return Failed(why, "S2 has an unknown version"), false;
  if (!std::equal(digest.begin(), digest.end(), s2.begin() + 1)) return Failed(why, "S1 does not match its digest"), false;
  if (!DecompressByteArray(s1, payload)) return Failed(why, "S1 does not unpack"), false;
  return true;
}

int SaveStreamPair(const std::filesystem::path& path, const InputModuleData* record, const StreamPairLayout& layout,
                   bool hasData, const StreamPairSave& save, std::string* why) {
  // Having nothing to save is a success, and the file is not opened.
  if (!hasData) return kModuleDataOk;
  // Every image first: nothing of the file changes unless all of them exist.
  std::vector<uint8_t> image, s1, s2, time;
  if (!save.modelImage || !save.modelImage(image)) return Failed(why, "no model image");
  if (!BuildStreamPair(image, s1, s2)) return Failed(why, "cannot pack the model image");
  // Gives the memory of the model image back before the time image is built in the same vector.
  image.clear();
  image.shrink_to_fit();
  if (layout.hasTime) {
    if (!save.timeImage || !save.timeImage(image)) return Failed(why, "no time image");
    if (!CompressByteArray(image, time)) return Failed(why, "cannot pack the time image");
  }

  CModuleStorage storage(path, record);
  // The chain stops at the first failure, so Commit is reached only after all the streams were
  // written.
  if (!storage.OpenFile(false, true) || !storage.OpenModuleStorage(true, layout.storage) ||
      !storage.WriteStream(s1, "S1", true) || !storage.WriteStream(s2, "S2", false) ||
      (layout.hasTime && !storage.WriteStream(time, "TIME", true)) || !storage.Commit())
    return Failed(why, storage.lastError());
  return kModuleDataOk;
}

int LoadStreamPair(const std::filesystem::path& path, const InputModuleData* record, const StreamPairLayout& layout,
                   const StreamPairLoad& load, std::string* why) {
  CModuleStorage storage(path, record);
  std::vector<uint8_t> s1, s2, payload, time;
  if (!storage.OpenFile(false, false) || !storage.OpenModuleStorage(false, layout.storage) ||
      !storage.ReadStream(s1, "S1", true) || !storage.ReadStream(s2, "S2", false))
    return Failed(why, storage.lastError());
  if (!OpenStreamPair(s1, s2, payload, why)) return kModuleDataFailed;
  s1.clear();
  s1.shrink_to_fit();

  bool hasTime = false;
  if (layout.hasTime) {
    // A storage saved without TIME loads without it; a TIME that is there
    // but cannot be read is damage, not absence.
    if (storage.HasStream("TIME")) {
      std::vector<uint8_t> packed;
      if (!storage.ReadStream(packed, "TIME", true)) return Failed(why, storage.lastError());
      if (!DecompressByteArray(packed, time)) return Failed(why, "TIME does not unpack");
      hasTime = true;
    }
  }
  storage.Close();

  // A missing loadModel counts as a failure. If the time image fails after the model has loaded,
  // commit is not called, so the callbacks should keep their results aside until then.
  if (!load.loadModel || !load.loadModel(payload)) return Failed(why, "the model image does not parse");
  if (hasTime && (!load.loadTime || !load.loadTime(time))) return Failed(why, "the time image does not parse");
  if (load.commit) load.commit();
  return kModuleDataOk;
}

}  // namespace modkit
