#pragma once
// What the identity reader and the detection passes need of the host core:
// the detected-instrument list under the core lock, the two queues that
// detection feeds, the read-only tables and the stations reachable over TCP.
// The host core implements it; DetectedListHost below is a complete
// stand-alone implementation for tests and for callers without a host core.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "corehelp/input_module_data.h"
#include "hostcore/instrument_info.h"
#include "hostcore/supported_instruments.h"
#include "linkhelp/records.h"
#include "platform/manual_reset_event.h"

namespace hostcore {

class DetectionHost {
public:
  virtual ~DetectionHost() = default;

  // The core lock (BasicLockable, so std::lock_guard works on the host).
  // It is never taken twice by one thread.
  virtual void lock() = 0;
  virtual void unlock() = 0;

  // With the core lock held.
  virtual size_t DetectedCount() const = 0;
  virtual const DetectedInstrument& Detected(size_t index) const = 0;
  virtual DetectedInstrument TakeDetected(size_t index) = 0;
  virtual void AddDetectedInstrument(const DetectedInstrument& element) = 0;
  // Empties the detected list only: the current station topology and the
  // opened-from-file mark stay, because the device-location dialog filters
  // its rows by them while its passes run.
  virtual void ClearDetectedList() = 0;
  // A docking station read over its own link: the host queues its fleet
  // message when saving to the fleet database is on.
  virtual void QueueStationFleetInfo(DetectedInstrument& element) = 0;
  // A copy for the local instrument database; the host starts its thread
  // when none runs.
  virtual void QueueLocalDatabase(const DetectedInstrument& element) = 0;

  // Without the lock. The tables do not change while detection runs.
  virtual const InputModuleExtra* FindSupportedInstrument(uint32_t normalisedId) const = 0;
  virtual const RadioTypeInfo* FindRadioType(uint32_t id) const = 0;
  // When a project file was opened and its device-location dialog is still
  // open: the model code of the host's current record; rows of other models
  // are not shown.
  virtual std::optional<uint32_t> OpenedFromFileModelCode() const = 0;
  // The stations reachable over TCP: the station link's clients and the
  // stations that answered discovery (at most 20). Called by one pass at a
  // time, on the pass thread; `stop` (the pass's stop event) ends the wait
  // for discovery answers early.
  virtual std::vector<linkhelp::TCPCLIENT> EnumStationClients(const velmora::ManualResetEvent& stop) = 0;
};

// The detected list, the queues and the tables held here; the queues are
// kept as lists a test (or a caller that drains them) can read.
class DetectedListHost : public DetectionHost {
public:
  explicit DetectedListHost(const SupportedInstruments* tables = nullptr) : tables_(tables) {}

  void lock() override { mutex_.lock(); }
  void unlock() override { mutex_.unlock(); }
  size_t DetectedCount() const override { return list_.size(); }
  const DetectedInstrument& Detected(size_t index) const override { return list_.at(index); }
  DetectedInstrument TakeDetected(size_t index) override;
  void AddDetectedInstrument(const DetectedInstrument& element) override { list_.push_back(element); }
  void ClearDetectedList() override { list_.clear(); }
  void QueueStationFleetInfo(DetectedInstrument& element) override { fleetQueue_.push_back(element); }
  void QueueLocalDatabase(const DetectedInstrument& element) override { localQueue_.push_back(element); }
  const InputModuleExtra* FindSupportedInstrument(uint32_t normalisedId) const override;
  const RadioTypeInfo* FindRadioType(uint32_t id) const override;
  std::optional<uint32_t> OpenedFromFileModelCode() const override;
  std::vector<linkhelp::TCPCLIENT> EnumStationClients(const velmora::ManualResetEvent& stop) override;

  // Copies taken under the lock.
  std::vector<DetectedInstrument> Snapshot();
  std::vector<DetectedInstrument> FleetQueue();
  std::vector<DetectedInstrument> LocalDatabaseQueue();

  // Set before a pass starts.
  void SetOpenedFromFileModelCode(std::optional<uint32_t> code);
  std::function<std::vector<linkhelp::TCPCLIENT>()> stationClients;

private:
  mutable std::mutex mutex_;
  std::vector<DetectedInstrument> list_;
  std::vector<DetectedInstrument> fleetQueue_;
  std::vector<DetectedInstrument> localQueue_;
  const SupportedInstruments* tables_;
  mutable std::mutex filterMutex_;
  std::optional<uint32_t> modelFilter_;
};

// Copies of detected elements, found under the core lock: what the main
// window takes over is always a copy, never an address inside the list,
// which probes may still be growing.
// The first element whose link's connection text equals `connection`.
std::optional<DetectedInstrument> FindDetectedByConnection(DetectionHost& host, const std::u16string& connection);
// The first element whose wide serial number equals `serial`.
std::optional<DetectedInstrument> FindDetectedBySerial(DetectionHost& host, const std::u16string& serial);

// The connection text of a link header ("COM7", "name(instance)", a drive
// folder, "address:port").
std::u16string ConnectionText(const DxbHeader& header);

}  // namespace hostcore
