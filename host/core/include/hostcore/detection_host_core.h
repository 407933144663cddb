#pragma once
// The detection passes over the host core object: the core lock, its
// detected list and queues, its tables and its station link. The adapter is
// a template so that it is checked only where it is used.
//
//   hostcore::CoreDetectionHost<hostcore::HostCore> host(core);
//   hostcore::DetectionPass pass(host, sink, detectStopEvent);
//   pass.Start(hostcore::MakeDetectionConfig(core, hostcore::DetectionMode::Automatic));
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "hostcore/detection.h"
#include "hostcore/detection_host.h"
#include "modkit/device_link.h"
#include "platform/text.h"

namespace hostcore {

template <class Core>
class CoreDetectionHost : public DetectionHost {
public:
  // Made on the UI thread: the opened-from-file filter is taken now, while
  // the current record cannot change under it.
  explicit CoreDetectionHost(Core& core) : core_(core) {
    if (core.openedFromFile) filter_ = GetModelCode(core.current.idValue());
  }

  // An adapter that outlives one pass has its filter set (UI thread) before
  // each pass; the probes read it on theirs.
  void SetOpenedFromFileModelCode(std::optional<uint32_t> code) {
    std::lock_guard lock(filterMutex_);
    filter_ = code;
  }

  void lock() override { held_ = core_.LockCore(); }
  void unlock() override {
    // Let go of the member first, so the next owner may fill it.
    auto held = std::move(held_);
    held.unlock();
  }
  size_t DetectedCount() const override { return core_.DetectedInstruments(held_).size(); }
  const DetectedInstrument& Detected(size_t index) const override {
    return core_.DetectedInstruments(held_).at(index);
  }
  DetectedInstrument TakeDetected(size_t index) override { return core_.TakeDetectedInstrument(held_, index); }
  void AddDetectedInstrument(const DetectedInstrument& element) override {
    core_.AddDetectedInstrument(held_, element);
  }
  void ClearDetectedList() override { core_.ClearDetectedList(held_); }
  void QueueStationFleetInfo(DetectedInstrument& element) override { core_.QueueStationFleetInfo(held_, element); }
  void QueueLocalDatabase(const DetectedInstrument& element) override {
    core_.QueueForLocalDatabase(held_, element);
  }
  const InputModuleExtra* FindSupportedInstrument(uint32_t normalisedId) const override {
    return core_.instruments().Find(normalisedId);
  }
  const RadioTypeInfo* FindRadioType(uint32_t id) const override { return core_.instruments().FindRadioType(id); }
  std::optional<uint32_t> OpenedFromFileModelCode() const override {
    std::lock_guard lock(filterMutex_);
    return filter_;
  }
  std::vector<linkhelp::TCPCLIENT> EnumStationClients(const velmora::ManualResetEvent& stop) override {
    std::vector<linkhelp::TCPCLIENT> list(20);
    uint32_t count = 0;
    CDeviceLink* link = core_.hostLink();
    if (!link || !link->handle) return {};
    Linkhelp_EnumTcpClientsCancellable(link->handle, list.data(), &count, &stop);
    list.resize(count < list.size() ? count : list.size());
    return list;
  }

private:
  Core& core_;
  typename std::remove_reference_t<decltype(std::declval<Core&>().LockCore())> held_;
  mutable std::mutex filterMutex_;
  std::optional<uint32_t> filter_;
};

// A pass's settings from the core (UI thread): the configured link is the
// current record's, which start-up fills from the communication settings and
// an opened project file from its own record.
template <class Core>
DetectionConfig MakeDetectionConfig(const Core& core, DetectionMode mode) {
  DetectionConfig c;
  c.mode = mode;
  c.configuredLink = core.current.link;
  c.autoBaudRate = core.autoBaudRate != 0;
  c.tcpPort = core.tcpPort;
  c.clientAddress = velmora::utf8ToUtf16(core.clientAddress);
  c.dumpEnabled = core.dumpEnabled;
  return c;
}

}  // namespace hostcore
