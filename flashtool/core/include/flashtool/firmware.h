#pragma once
// One firmware entry of a package: its description, memory map, the flash
// image built from its Intel-HEX text, and the boot-loader frames that move
// the image into the instrument.
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "flashtool/dxb_wrapper.h"
#include "flashtool/serial_port.h"

namespace velmora { class IniFile; }

namespace flashtool {

class RoadSink;

struct SessionRecord {
  uint32_t imageOffset = 0, start = 0, firstSector = 0, sectorSize = 0, sectorCount = 0;
};
struct SectorRecord {
  uint32_t address = 0, size = 0;
  bool erase = false, done = false, earlyWrite = false;
};
struct SbeArea {
  uint32_t start = 0, end = 0;
  int priority = 0;
  std::vector<uint8_t> saved;
};
struct InfoArea {
  uint32_t start = 0, end = 0;
};

uint32_t NormaliseInstrumentId(uint32_t v);

// Boot-loader commands.
enum : uint8_t { kBootWrite = 0xB0, kBootRead = 0xB1, kBootErase = 0xB2, kBootInfo = 0xB3, kBootRun = 0xB4 };
enum : int { kKindErase = 4, kKindRun = 5, kKindWrite = 6 };
std::vector<uint8_t> BuildBootFrame(uint8_t command, uint32_t address, std::span<const uint8_t> data,
                                    uint16_t length);
// How long the boot loader's answer may take when lineBytes cross the line
// at baud around it: the configured wait, which starts once the last byte
// is out, plus the bytes' own time on the line (ten bits a byte, whole
// milliseconds rounded up). A rate of 0 adds nothing.
int AckWaitMs(int waitMs, int baud, size_t lineBytes);
// Bytes collected by immediate reads until count are there, a read brings
// nothing, or count reads were made.
int ReadExact(CSerialPort& port, uint8_t* buffer, int count);

// The five zero-ended texts of the boot loader's information answer (after
// its 0x06), each cut to 63 characters; false when the answer is not one.
bool ParseBootLoaderInfo(std::span<const uint8_t> answer, std::array<std::string, 5>& texts);

// Limits of the memory map; larger tables are refused with the package.
constexpr int kMaxSessions = 20;
constexpr int kMaxAreas = 10;
constexpr uint32_t kMaxImageSize = 16u * 1024 * 1024;

class CFirmware {
public:
  explicit CFirmware(int packageIndex = 0) : m_packageIndex(packageIndex) {}

  // Entry names of this package number: "IniFile", "IniFile_2", ...
  std::string EntryName(std::string_view base) const;

  // The memory map and target keys; false (with a reason) for a map the
  // programmer cannot hold safely.
  bool LoadIni(const velmora::IniFile& ini, std::string* reason = nullptr);
  // 0 success, 8 bad text.
  int ParseHex(std::string_view text);
  int64_t ImageOffset(uint32_t address) const;
  void MarkSectorsForErase(uint32_t address, uint32_t length);
  void MarkSectorsForEarlyWrite(uint32_t address, uint32_t length);

  // The transfer steps; log lines through sink (details mode decided by the
  // caller's showDetails), pauses through sleep.
  struct Transfer {
    CSerialPort& port;
    RoadSink& sink;
    const Sleeper& sleep;
    bool details;
  };
  int SaveSbeAreas(Transfer t);                  // 0 or 7
  int HandleInfoAreas(Transfer t);               // 0 or 9
  int EraseSectors(Transfer t, int extraMs);     // 0, 11 or 12
  int WriteSectors(Transfer t);                  // 0 or 12
  bool SendBootFrame(uint8_t command, uint32_t address, int kind, std::span<const uint8_t> data, CSerialPort& port);

  std::vector<SectorRecord> m_sectors;
  std::vector<SessionRecord> m_sessions;
  std::vector<uint8_t> m_image;
  int m_dxbVersion = 19;
  std::string m_blVersion;
  std::vector<InfoArea> m_infoAreas;
  bool m_bHasSbe = false;
  std::vector<SbeArea> m_sbeAreas;
  int m_nHexRecords = 0;
  std::string m_fwVendor, m_fwVersion, m_project, m_packageTime, m_failInstructions, m_platform;
  int m_appBaud = 19200, m_protocol = 0, m_blBaud = 19200, m_mtu = 256;
  int m_eraseAckTimeout = 250, m_writeAckTimeout = 250, m_extraAckTimeout = 0;
  std::string m_relayName, m_bootloaderName;
  int m_succeeded = 0;
  int m_resultCode = -1;
  std::map<uint32_t, uint32_t> m_instrumentIds;
  std::map<FwVersion, int> m_compatibleVersions;
  int m_packageIndex = 0;
  // Set while the last erase began and the write after it has not ended:
  // the instrument then holds a half-written application.
  bool m_flashIncomplete = false;

private:
  int readArea(Transfer t, uint32_t start, uint32_t end, std::vector<uint8_t>& out);
  bool writeSector(Transfer t, const SectorRecord& s, int c, int n, int step);
};

}  // namespace flashtool
