#pragma once
// The datalog model: the list of events the module keeps (shown, stored and
// uploaded) or last read from an instrument, and its two storage images.
#include <cstdint>
#include <span>
#include <vector>

#include "logbook/event_all.h"

namespace logbook {

// Both images carry the event count in 16 bits and each event's sensor count
// in 8 bits; a model beyond either cannot be saved.
constexpr size_t kMaxStoredEvents = 0xFFFF;
constexpr size_t kMaxStoredSensors = 0xFF;

class CModuleData {
public:
  int hasData = 0;
  std::vector<EventAll> events;

  CModuleData() = default;
  CModuleData(const CModuleData&) = default;
  CModuleData(CModuleData&&) = default;
  CModuleData& operator=(const CModuleData&) = default;
  CModuleData& operator=(CModuleData&&) = default;
  virtual ~CModuleData() = default;

  bool Reset();
  // Adopts a freshly read event list; events known before keep their
  // downloaded content under the fresh list entry. fresh is changed too.
  bool MergeEvents(CModuleData& fresh);
  bool IsSameEventList(const CModuleData& other) const;
  // Same hasData and pairwise equal events (model_compare.cpp).
  bool IsEqual(const CModuleData& other) const;
  // Some event has this event's start and end time.
  bool ContainsSameTime(const EventAll& event) const;

  // The S1 image; false (image empty) when the model does not fit it or
  // memory runs out.
  bool SaveModelStream(std::vector<uint8_t>& image) const;
  // Replaces the model with the image's events; false, and an empty model,
  // when a count in the image runs past its end. The sections after the
  // first are optional.
  bool LoadModelStream(std::span<const uint8_t> image, const SensorContext& ctx = {});
  bool SaveTimeStream(std::vector<uint8_t>& image) const;
  // Replaces every event's intervals; false, changing nothing, when the
  // event count differs or the image is cut short.
  bool LoadTimeStream(std::span<const uint8_t> image);
};

}  // namespace logbook
