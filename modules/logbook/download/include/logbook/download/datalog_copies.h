#pragma once
// The datalog's copies as plain files while the host's debug switch is on:
// raw images and memory dumps (.bin) under "Datalog/<serial>/", and the
// header and record parts of every parsed event (.hdr, .dat) under
// "Datalog/<serial>/COM/" or ".../Ombrel2/" (reached through a station).
// The record part's hand-off also finishes the event for the rest of the
// module, switch or not: its time list, and the upload queue.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "corehelp/input_module_data.h"
#include "logbook/parse_hooks.h"

namespace logbook {
class EventAll;
}

namespace logbook::download {

class DownloadSink;
class DatalogUploader;

// The most the datalog takes in one piece: twice the largest instrument
// memory. Longer transfers and raw files are refused before anything is
// allocated.
inline constexpr uint64_t kMaxDatalogBytes = 16u << 20;

// Pads the event's intervals with its sample period up to the rows it
// holds (the core's EventAll::FillTimeList).
void FillTimeList(EventAll& event);

class DatalogCopies : public ParseHooks {
public:
  enum class Save { Written, Off, Failed };

  // The sink (window work) and the uploader may be null.
  DatalogCopies(const InputModuleData& record, DownloadSink* sink, DatalogUploader* uploader);

  Save SaveRawDatalog(std::span<const uint8_t> bytes);
  // The raw file the user picks, read whole; nothing when the switch is off,
  // the user cancelled, or the file could not be read (reported).
  std::optional<std::vector<uint8_t>> OpenRawDatalog();
  bool SaveEventHeaderFile(const uint8_t* bytes, size_t length, EventAll& event) override;
  bool SaveEventDataFile(const uint8_t* bytes, size_t length, EventAll& event) override;
  // No stored copy of an event is ever offered: events always come from the
  // instrument.
  bool LoadStoredEventDump(std::vector<uint8_t>&) { return false; }

  std::filesystem::path RawFolder() const;
  std::filesystem::path EventFolder() const;
  bool DebugOn() const { return debug_; }
  void SetUploader(DatalogUploader* uploader) { uploader_ = uploader; }

private:
  bool WriteCopy(const std::filesystem::path& path, std::span<const uint8_t> bytes);
  bool SaveEventFile(const uint8_t* bytes, size_t length, const EventAll& event, const char* extension);

  bool debug_;
  bool viaStation_;
  std::string serialFolder_;
  DownloadSink* sink_;
  DatalogUploader* uploader_;
};

}  // namespace logbook::download
