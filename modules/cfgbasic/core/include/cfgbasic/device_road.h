#pragma once
// Everything the module exchanges with an instrument: the full download and
// upload (run on a worker) and the single read and write of one page group.
// The routines never touch a control: what is to be shown afterwards comes
// back as a show list that the window applies on its own thread.
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cfgbasic/item_tables.h"
#include "corehelp/linkhelp_api.h"

class CDeviceLink;

namespace cfgbasic {

// Result codes.
inline constexpr int kRoadOk = 0;
inline constexpr int kSerialDiffers = 516;
inline constexpr int kBadReply = 517;
inline constexpr int kStoppedByUser = 518;
inline constexpr int kValueRejected = 519;
inline constexpr int kInstrumentIdDiffers = 528;
inline constexpr int kNoAnswer = 770;
inline constexpr int kNoGetCommand = -1;
inline constexpr int kNoSetCommand = 0xFFFF;

// One exchange partner: opened and checked, then one command at a time.
class RoadLink {
public:
  virtual ~RoadLink() = default;
  // Opens the link and compares the instrument with the record (serial, or
  // the instrument id for another instrument of the same model).
  virtual int Open() = 0;
  // False when nothing came back; replyCode is the reply's 16-bit code.
  virtual bool Send(uint16_t code, std::span<const uint8_t> payload, std::vector<uint8_t>& reply,
                    uint16_t& replyCode) = 0;
  // Whether the cancel event was signalled.
  virtual bool Stopped() = 0;
  virtual void Close() = 0;
};

// The link over corehelp's device handle.
class DeviceRoadLink : public RoadLink {
public:
  // otherInstrument: compare the instrument id instead of the serial.
  DeviceRoadLink(CDeviceLink& link, const InputModuleData& record, LinkhelpStopEvent stopEvent, bool otherInstrument);
  int Open() override;
  bool Send(uint16_t code, std::span<const uint8_t> payload, std::vector<uint8_t>& reply,
            uint16_t& replyCode) override;
  bool Stopped() override;
  void Close() override;

private:
  CDeviceLink& link_;
  const InputModuleData& record_;
  LinkhelpStopEvent stop_;
  bool other_;
  bool open_ = false;
};

struct ShowEntry {
  uint32_t replyCode;  // with the high half of the registered get command
  ControlList controls;
};

// Progress in thousandths and the status keys ("precommand", "download",
// "upload", "parsing"); either may be empty.
struct RoadProgress {
  std::function<void(int)> position;
  std::function<void(const char*)> status;
};

struct DownloadOutcome {
  int result = kRoadOk;
  // Shown by the window after the result, in order: the answered entries.
  std::vector<ShowEntry> show;
  bool sensorsRead = false;    // the window sets the sensor labels
  bool replyChanged = false;   // the host is told the content changed
  bool queueFleet = false;     // a fleet record is due from the work record
};

struct RoadOptions {
  bool readSensorsFirst = false;
  bool otherInstrument = false;
  uint8_t modelCode = 0;
};

// The sensor list precommands: replaces the work record's sensors.
int ReadSensorList(CfgbasicContext& ctx, RoadLink& link, uint8_t modelCode);
// 0x2232 per sensor for third-generation PID instruments; answers ignored.
void WriteSensorUnits(CfgbasicContext& ctx, RoadLink& link);

// Every get entry into the device record; only a whole download reaches the
// work record. A stop ends with 518 and leaves the work record's items as
// they were.
DownloadOutcome DownloadConfig(CfgbasicContext& ctx, const ItemTables& tables, RoadLink& link,
                               const RoadOptions& opts, const std::atomic<bool>& stop, const RoadProgress& progress);

// The upload's check pass, on the window's thread before the worker starts:
// every set entry's controls into the work record. 0 or 519.
int CheckUploadValues(CfgbasicContext& ctx, const ItemTables& tables, bool* controlsChanged = nullptr);

struct UploadOutcome {
  int result = kRoadOk;
  bool queueFleet = false;
};
// Every set entry from the work record. A payload a builder refuses stops
// the upload before anything more is sent (519); a stop ends with 518 and
// queues nothing.
UploadOutcome UploadConfig(CfgbasicContext& ctx, const ItemTables& tables, RoadLink& link, const RoadOptions& opts,
                           const std::atomic<bool>& stop, const RoadProgress& progress);

// The selected group only; the show list holds its entry on success.
DownloadOutcome ReadCurrentPage(CfgbasicContext& ctx, const ItemTables& tables, RoadLink& link);

// The single write in two halves: the page's controls are read into the
// work record and the payload built on the window's thread, the payload
// is sent on a worker.
struct PreparedWrite {
  int result = kRoadOk;    // 0xFFFF without a set command, 519 refused payload
  bool send = false;       // false also when a value was rejected (reported already)
  bool controlsChanged = false;
  uint16_t command = 0;
  std::vector<uint8_t> payload;
};
PreparedWrite PrepareCurrentPageWrite(CfgbasicContext& ctx, const ItemTables& tables);
UploadOutcome SendPreparedWrite(CfgbasicContext& ctx, RoadLink& link, const PreparedWrite& write);
UploadOutcome WriteCurrentPage(CfgbasicContext& ctx, const ItemTables& tables, RoadLink& link);

// A page control was edited: its group's set controls into the work record,
// rejections only beeped. True when the work record changed.
bool ApplyPageFromControls(CfgbasicContext& ctx, const ItemTables& tables, int groupId);

}  // namespace cfgbasic
