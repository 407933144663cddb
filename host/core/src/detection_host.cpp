/*
 * Holds the detected instruments for a detection pass, along with two queues and a model filter.
 * The list and the queues are copied out under one mutex, while the filter has its own. The find
 * functions lock the host for the whole walk and return copies, so a result outlives later changes
 * to the list.
 */
#include "hostcore/detection_host.h"

#include <cstring>

#include "corehelp/input_parameters.h"

namespace hostcore {

// Takes no lock itself, so the caller holds the host's lock from choosing the index to the end of
// this call. An index out of range throws. Entries behind the taken one move down: after taking 1,
// the old 2 is 1.
DetectedInstrument DetectedListHost::TakeDetected(size_t index) {
  DetectedInstrument e = std::move(list_.at(index));
  list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(index));
  return e;
}

const InputModuleExtra* DetectedListHost::FindSupportedInstrument(uint32_t normalisedId) const {
  // Gives null as long as no tables are set, so callers test the result.
  return tables_ ? tables_->Find(normalisedId) : nullptr;
}

const RadioTypeInfo* DetectedListHost::FindRadioType(uint32_t id) const {
  return tables_ ? tables_->FindRadioType(id) : nullptr;
}

std::optional<uint32_t> DetectedListHost::OpenedFromFileModelCode() const {
  std::lock_guard lock(filterMutex_);
  return modelFilter_;
}

void DetectedListHost::SetOpenedFromFileModelCode(std::optional<uint32_t> code) {
  std::lock_guard lock(filterMutex_);
  modelFilter_ = code;
}

std::vector<linkhelp::TCPCLIENT> DetectedListHost::EnumStationClients(const velmora::ManualResetEvent&) {
  return stationClients ? stationClients() : std::vector<linkhelp::TCPCLIENT>{};
}

// The copy can be walked without the lock, and the list keeps its entries.
std::vector<DetectedInstrument> DetectedListHost::Snapshot() {
  std::lock_guard lock(mutex_);
  return list_;
}
std::vector<DetectedInstrument> DetectedListHost::FleetQueue() {
  std::lock_guard lock(mutex_);
  return fleetQueue_;
}
std::vector<DetectedInstrument> DetectedListHost::LocalDatabaseQueue() {
  std::lock_guard lock(mutex_);
  return localQueue_;
}

std::u16string ConnectionText(const DxbHeader& header) {
  char16_t text[261] = {};
  InputParameters_ToString(&header, text, 261);
  return std::u16string(text);
}

std::optional<DetectedInstrument> FindDetectedByConnection(DetectionHost& host, const std::u16string& connection) {
  std::lock_guard lock(host);
  for (size_t i = 0; i < host.DetectedCount(); ++i)
    if (ConnectionText(host.Detected(i).info.link) == connection) return host.Detected(i);
  return std::nullopt;
}

std::optional<DetectedInstrument> FindDetectedBySerial(DetectionHost& host, const std::u16string& serial) {
  std::lock_guard lock(host);
  for (size_t i = 0; i < host.DetectedCount(); ++i) {
    const auto& w = host.Detected(i).info.serialW;
    // A serial of 16 characters fills the field without a terminator, hence the bound.
    size_t n = 0;
    while (n < 16 && w[n]) ++n;
    if (std::u16string(w, n) == serial) return host.Detected(i);
  }
  return std::nullopt;
}

}  // namespace hostcore
