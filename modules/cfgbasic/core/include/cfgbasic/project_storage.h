#pragma once
// The configuration's part of the host's project file: storage "CONFIG"
// with S1 (length + LZARI stream of the plain image) and S2 (version byte +
// MD5 of that stream).
#include <filesystem>
#include <string>

#include "cfgbasic/context.h"
#include "cfgbasic/module_data.h"
#include "corehelp/input_module_data.h"

namespace cfgbasic {

// With present clear nothing is written and the result is success. A failed
// save leaves the file as it was.
bool SaveModuleData(const std::filesystem::path& path, const InputModuleData& record, bool present,
                    const CModuleData& work, std::string* why = nullptr);

// work is replaced only when the storage, both streams, the digest and the
// image are all sound.
bool LoadModuleData(const std::filesystem::path& path, const InputModuleData& record, CModuleData& work,
                    std::string* why = nullptr);

}  // namespace cfgbasic

namespace cfgbasic {

class ItemTables;

// LoadData's whole body on the window's thread: the record from the file,
// then the device record's sensors, the sensor labels and every get entry's
// controls. False (nothing changed) when the file holds no sound
// configuration.
bool LoadConfiguration(CfgbasicContext& ctx, const ItemTables& tables, const modkit::UnitTable& units,
                       const std::filesystem::path& path, std::string* why = nullptr);

}  // namespace cfgbasic
