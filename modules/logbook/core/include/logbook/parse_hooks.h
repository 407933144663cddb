#pragma once
// What the event parser hands on while it reads one event block: the bytes
// before the first record (the header copy) and, once the event is complete,
// the record bytes (the data copy). The download side implements this to
// write its copies and to queue the event for the fleet upload; the core
// itself never touches files.
#include <cstddef>
#include <cstdint>

namespace logbook {

class EventAll;

class ParseHooks {
public:
  virtual ~ParseHooks() = default;
  // Bytes from the start of the block up to the first record position.
  virtual bool SaveEventHeaderFile(const uint8_t* bytes, size_t length, EventAll& event) = 0;
  // The record bytes. Called once the event is finished (GPS sensors
  // already removed); the implementation completes the time list and
  // queues the upload.
  virtual bool SaveEventDataFile(const uint8_t* bytes, size_t length, EventAll& event) = 0;
};

}  // namespace logbook
