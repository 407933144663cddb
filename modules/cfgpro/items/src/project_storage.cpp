#include "cfgpro/project_storage.h"

#include "modkit/compress.h"
#include "modkit/module_storage.h"

namespace cfgpro {

namespace {

constexpr const char* kConfig = "CONFIG";
constexpr const char* kWireless = "WIRELESS";

bool Fail(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return false;
}

// The packed stream and its 17-byte check (version + MD5 of the packed bytes).
bool PackStream(const std::vector<uint8_t>& payload, uint8_t version, std::vector<uint8_t>& s1,
                std::vector<uint8_t>& s2) {
  std::vector<uint8_t> digest;
  if (!CompressByteArray(payload, s1) || !ComputeMd5(s1, digest) || digest.size() != 16) return false;
  s2.assign(1, version);
  s2.insert(s2.end(), digest.begin(), digest.end());
  return true;
}

// Checks S2's digest against S1 and expands S1. The version byte is left to
// the caller.
bool OpenStream(const std::vector<uint8_t>& s1, const std::vector<uint8_t>& s2, std::vector<uint8_t>& payload) {
  std::vector<uint8_t> digest;
  if (s2.size() < 17 || !ComputeMd5(s1, digest) || !std::equal(digest.begin(), digest.end(), s2.begin() + 1))
    return false;
  return DecompressByteArray(s1, payload, kMaxExpandedStream);
}

bool ReadPair(CModuleStorage& st, std::vector<uint8_t>& s1, std::vector<uint8_t>& s2) {
  return st.ReadStream(s1, "S1", true) && st.ReadStream(s2, "S2", false);
}

void CompleteLoad(CfgproContext& ctx, CModuleData&& fresh) {
  ctx.work = std::move(fresh);
  ctx.device.CopySensorsGasAndExtras(ctx.work);
  FillAllPageControls(ctx);
}

// The configuration's stream pair, read from a project file opened once for
// the whole load: every layout's other streams come from the same reading.
struct ConfigPair {
  CModuleStorage st;
  std::vector<uint8_t> s1, s2;

  ConfigPair(const std::filesystem::path& path, const InputModuleData& record) : st(path, &record) {}

  bool Read(std::string* why) {
    if (!st.OpenFile(false, false) || !st.OpenModuleStorage(false, kConfig) || !ReadPair(st, s1, s2))
      return Fail(why, "no readable configuration: " + st.lastError());
    return true;
  }
  bool IsMessage() const { return s2.size() >= 17 && s2[0] == kConfigStreamVersion; }
};

// Version 2: S1 holds the configuration message.
bool LoadMessageLayout(CfgproContext& ctx, ConfigPair& pair, std::string* why) {
  std::vector<uint8_t> message;
  if (!OpenStream(pair.s1, pair.s2, message)) return Fail(why, "configuration does not match its digest");
  CModuleData fresh;
  if (!fresh.ParseMessage(message)) return Fail(why, "configuration message does not parse");
  // Unpacking fills the record's item area, sensors and gas from the
  // message and leaves the message itself alone, so it reads it in place.
  if (!UnpackConfiguration(fresh, fresh.info, ctx.conversionEnv())) return Fail(why, "configuration is out of range");
  fresh.DataValid = 1;
  CModuleStorage& st = pair.st;
  std::vector<uint8_t> blob;
  if (st.ReadStream(blob, "GAS2", true)) fresh.Gas.LoadGas2Blob(blob);
  if (st.OpenModuleStorage(false, kWireless)) {
    std::vector<uint8_t> w1, w2, image;
    CModuleData wireless;
    // The message has no field for roaming; the wireless image keeps it.
    if (ReadPair(st, w1, w2) && OpenStream(w1, w2, image) && wireless.ReadWirelessImage(image))
      fresh.Set(area::RoamingStatus, wireless.Get(area::RoamingStatus));
  }
  st.Close();
  CompleteLoad(ctx, std::move(fresh));
  return true;
}

// Versions 0 and 1: S1 holds the raw configuration image, with "GAS" and
// "PB" beside it.
bool LoadOlderLayout(CfgproContext& ctx, ConfigPair& pair, std::string* why) {
  const std::vector<uint8_t>& s2 = pair.s2;
  if (s2.size() < 17 || s2[0] > 1) return Fail(why, "unknown configuration version");
  std::vector<uint8_t> image;
  if (!OpenStream(pair.s1, s2, image)) return Fail(why, "configuration does not match its digest");
  CModuleData fresh;
  if (!fresh.ReadRawImage(image)) return Fail(why, "configuration image is damaged");
  CModuleStorage& st = pair.st;
  std::vector<uint8_t> blob;
  if (st.ReadStream(blob, "GAS", true) && !fresh.Gas.LoadGasBlob(blob)) fresh.Gas.LoadGasBlobV1(blob);
  if (st.ReadStream(blob, "PB", true)) {
    CModuleData listed = fresh;
    if (listed.LoadSupportedSensorList(blob)) {
      fresh.SupportedSensors = std::move(listed.SupportedSensors);
      fresh.InstalledSensors = std::move(listed.InstalledSensors);
      fresh.MaxSensor = listed.MaxSensor;
      fresh.CurrentSensor = listed.CurrentSensor;
    }
  }
  fresh.area.SetRaw(Field{area::kWirelessOffset, area::kWirelessSize}, {});
  if (st.OpenModuleStorage(false, kWireless)) {
    std::vector<uint8_t> w1, w2, wimage;
    if (!ReadPair(st, w1, w2) || !OpenStream(w1, w2, wimage) || !fresh.ReadWirelessImage(wimage))
      return Fail(why, "wireless settings are damaged");
  }
  st.Close();
  fresh.UpdateNarrowSensorTexts();
  fresh.MoveLegacyExtensionFields();
  fresh.DataValid = 1;
  CompleteLoad(ctx, std::move(fresh));
  return true;
}

}  // namespace

bool SaveModuleData(CfgproContext& ctx, const std::filesystem::path& path, std::string* why) {
  if (!ctx.work.DataValid) return true;
  std::vector<uint8_t> message, s1, s2, w1, w2;
  if (!BuildMessageImage(ctx, ctx.work, message)) return Fail(why, "the configuration cannot be serialised");
  if (!PackStream(message, kConfigStreamVersion, s1, s2) ||
      !PackStream(ctx.work.BuildWirelessImage(), kConfigStreamVersion, w1, w2))
    return Fail(why, "the configuration cannot be packed");
  std::vector<uint8_t> gas2;
  if (!ctx.work.Gas.gasTable.empty()) gas2 = ctx.work.Gas.SaveGas2Blob();

  CModuleStorage st(path, &ctx.record);
  if (!st.OpenFile(false, true) || !st.OpenModuleStorage(true, kConfig) || !st.WriteStream(s1, "S1", true) ||
      !st.WriteStream(s2, "S2", false) || (!gas2.empty() && !st.WriteStream(gas2, "GAS2", true)) ||
      !st.OpenModuleStorage(true, kWireless) || !st.WriteStream(w1, "S1", true) || !st.WriteStream(w2, "S2", false) ||
      !st.Commit())
    return Fail(why, st.lastError());
  return true;
}

bool LoadModuleDataV2(CfgproContext& ctx, const std::filesystem::path& path, std::string* why) {
  ConfigPair pair(path, ctx.record);
  if (!pair.Read(why)) return false;
  // Only version 2 holds the message; 0 and 1 hold the raw image.
  if (!pair.IsMessage()) return Fail(why, "not a version-2 configuration");
  return LoadMessageLayout(ctx, pair, why);
}

bool LoadModuleData(CfgproContext& ctx, const std::filesystem::path& path, std::string* why) {
  ConfigPair pair(path, ctx.record);
  if (!pair.Read(why)) return false;
  return pair.IsMessage() ? LoadMessageLayout(ctx, pair, why) : LoadOlderLayout(ctx, pair, why);
}

}  // namespace cfgpro
