// An entry's INI text: the memory map is refused or within its limits, and
// the sector table covers no more than the image.
#include <cstdint>
#include <string_view>

#include "flashtool/firmware.h"
#include "flashtool/package_reader.h"
#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto ini = velmora::IniFile::parse(text);
  flashtool::CFirmware fw;
  flashtool::ReadEntryDescription(ini, fw);
  if (fw.m_extraAckTimeout < 0 || fw.m_failInstructions.size() > 1023) __builtin_trap();
  if (fw.LoadIni(ini)) {
    if (fw.m_sessions.size() > flashtool::kMaxSessions || fw.m_image.size() > flashtool::kMaxImageSize) __builtin_trap();
    uint64_t covered = 0;
    for (auto& s : fw.m_sectors) covered += s.size;
    if (covered > fw.m_image.size()) __builtin_trap();
    fw.MarkSectorsForErase(0, 0xFFFFFFFF);
  }
  flashtool::ParseUpgradeSequence(text);
  return 0;
}
