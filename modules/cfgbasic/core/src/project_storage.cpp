/*
 * Keeps a module's configuration in a project file as two streams and puts it back into the
 * context. S1 holds the packed image; S2 holds a version byte followed by the MD5 digest of S1.
 * Loading tests S2, then S1 against it, and replaces the caller's data only after the image has
 * unpacked. The context's sensors, labels and controls are refreshed from that data afterwards.
 */
#include "cfgbasic/project_storage.h"

#include "modkit/module_storage.h"
#include "modkit/stream_pair.h"
#include "modkit/compress.h"

namespace cfgbasic {

namespace {

constexpr const char* kStorage = "CONFIG";

bool Fail(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return false;
}

}  // namespace

bool SaveModuleData(const std::filesystem::path& path, const InputModuleData& record, bool present,
                    const CModuleData& work, std::string* why) {
  if (!present) return true;
  std::vector<uint8_t> s1, s2;
  // Packed before the file is opened, so a failure here leaves the file untouched.
  if (!modkit::BuildStreamPair(work.Pack(), s1, s2)) return Fail(why, "cannot pack the configuration");
  CModuleStorage storage(path, &record);
  if (!storage.OpenFile(false, true) || !storage.OpenModuleStorage(true, kStorage) ||
      !storage.WriteStream(s1, "S1", true) || !storage.WriteStream(s2, "S2", false) || !storage.Commit())
    return Fail(why, storage.lastError());
  return true;
}

bool LoadModuleData(const std::filesystem::path& path, const InputModuleData& record, CModuleData& work,
                    std::string* why) {
  CModuleStorage storage(path, &record);
  std::vector<uint8_t> s1, s2, image;
  if (!storage.OpenFile(false, false) || !storage.OpenModuleStorage(false, kStorage))
    return Fail(why, "no configuration storage: " + storage.lastError());
  // One version byte plus 16 digest bytes; the size test also keeps the reads of s2 below in
  // range.
  if (!storage.ReadStream(s2, "S2", false) || s2.size() != 17) return Fail(why, "S2 is not 17 bytes");
  if (s2[0] > modkit::kStreamPairVersion) return Fail(why, "S2 has an unknown version");
  // The length word must match the bytes that follow (checked by ReadStream).
  if (!storage.ReadStream(s1, "S1", true)) return Fail(why, "S1 cannot be read whole");
  std::vector<uint8_t> digest;
  if (!ComputeMd5(s1, digest) || !std::equal(digest.begin(), digest.end(), s2.begin() + 1))
    return Fail(why, "S1 does not match its digest");
  // No sound image is larger than one with the most sensors.
  if (!DecompressByteArray(s1, image, kMaxImageSize)) return Fail(why, "S1 does not unpack");
  // Unpacking into a copy leaves work as it was when the image is damaged.
  CModuleData fresh = work;
  if (!fresh.Unpack(image, InputModuleData_Is3GPID(&record) != 0)) return Fail(why, "the configuration image is damaged");
  work = std::move(fresh);
  return true;
}

}  // namespace cfgbasic

#include "cfgbasic/item_tables.h"
#include "cfgbasic/pages.h"

namespace cfgbasic {

bool LoadConfiguration(CfgbasicContext& ctx, const ItemTables& tables, const modkit::UnitTable& units,
                       const std::filesystem::path& path, std::string* why) {
  if (!LoadModuleData(path, ctx.record, ctx.work, why)) return false;
  ctx.configurationPresent = true;
  ctx.device.CopySensorsFrom(ctx.work);
  // Takes the top byte of the id, or the next one when that is zero: 0x42000000 gives 0x42 and
  // 0x00160000 gives 0x16.
  SetSensorLabels(ctx, uint8_t(ctx.record.id >> 24 ? ctx.record.id >> 24 : ctx.record.id >> 16), units);
  // The tables are keyed by reply code, which is the get code plus 0x100: 0x2030 becomes 0x2130.
  for (const auto& e : ctx.commands.entries())
    if (e->getCmd != 0) tables.ShowItemInControls(ctx, uint32_t(e->getCmd) + 0x100, ctx.work, e->getCtrls);
  return true;
}

}  // namespace cfgbasic
