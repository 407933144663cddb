#pragma once
// Uploading firmware packages to a docking-station controller: each image
// goes to the controller's "Global" folder as an image, map and operation
// file, is registered in Firmware.lst and Operation.lst (through a script
// when one upload carries several images), and the station is told the
// upload is complete. The station then upgrades its units itself.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "corehelp/dxb_header.h"
#include "fwload/package_info.h"
#include "fwload/programmer_config.h"
#include "fwload/station_view.h"
#include "qfw/qfw_package.h"

namespace velmora {
class ManualResetEvent;
}
namespace station {
class COmbrel2;
}

namespace fwload {

// Upload flags.
constexpr uint32_t kUploadAllSerials = 0x1;
constexpr uint32_t kUploadOneSerial = 0x2;
constexpr uint32_t kUploadForced = 0x100;

constexpr int kResultStopped = 518;

// The chunks-per-open arguments of the station writes.
constexpr int kImageWriteChunks = 1000;
constexpr int kSmallWriteChunks = 200;

// One firmware part of the instrument as the upload sees it.
struct UploadPart {
  std::filesystem::path packagePath;  // empty: no package chosen
  int32_t target = -1;
  uint32_t instrumentId = 0;          // normalised
  int kind = 0;                       // 0 unit, 1 and 2 station-addressed, 3 sensor, 4 wireless
  VersionValue currentVersion{};
  CommandLineKind commandLine = CommandLineKind::Application;
};

struct UploadParams {
  uint32_t flags = kUploadAllSerials;
  std::string serial;  // at most 16 bytes; only with kUploadOneSerial
  bool readBack = false;
  // The record's debug switch: an older package may then go to the station.
  bool debug = false;
  std::vector<UploadPart> parts;
  ProgrammerSettings settings;
  std::vector<StruRelay> relays;
  StationLists lists;
  qfw::QfwKeys keys;
};

// The number of a version value: major × 10000 + minor × 100 + letter.
int VersionNumber(const VersionValue& v);
// The number formed by the first digits after the first `sw` in the text,
// or -1 when there is no such switch.
int32_t NumberAfterSwitch(std::string_view text, std::string_view sw);

// Where the worker reports to; called on the worker's thread.
struct UploadReport {
  std::function<void(int)> progress;
  std::function<void(std::string_view key)> status;  // "opening_file", "writing_file"
  std::function<bool()> stopped;
};

// The whole upload over a device link with the given header: the packages
// read first, then the station's lists, then the files. 0 or the failing
// code; a failing run removes the files it wrote and puts the lists' headers
// back as they were. Pauses of the station model (tests only) as given.
struct UploadLink {
  DxbHeader header{};
  uint8_t dump = 0;
  velmora::ManualResetEvent* stopEvent = nullptr;
  int chunkPauseMicros = 1000;
  int reopenPauseMillis = 1000;
  // Given why a serial port did not open (CDeviceLink::OpenProblem).
  std::string* openProblem = nullptr;
};
int UploadToStation(const UploadParams& params, const UploadLink& link, const UploadReport& report);

// The second phase on a station model already made (tests and the worker).
int WriteImagesToStation(const UploadParams& params, std::vector<std::pair<size_t, FirmwarePackageInfo>>& images,
                         station::COmbrel2& model, const UploadReport& report);
// The first phase: every chosen package's images, each with its part's index.
int ReadUploadImages(const UploadParams& params, std::vector<std::pair<size_t, FirmwarePackageInfo>>& images,
                     const UploadReport& report);

}  // namespace fwload
