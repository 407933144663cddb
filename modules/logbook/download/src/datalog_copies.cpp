/*
 * Writes raw images and event parts to disk under a folder named after the instrument's serial,
 * and reads a picked raw image back. The constructor fixes the debug switch, the connection kind
 * and the folder name, so later changes to the record do not reach an existing object. Every save
 * ends in WriteCopy, which passes failures to the sink. The parser's two hooks share
 * SaveEventFile, and the data hook first completes the event and offers it to the uploader.
 */
#include "logbook/download/datalog_copies.h"

#include <algorithm>
#include <ctime>
#include <system_error>

#include "logbook/download/datalog_upload.h"
#include "logbook/download/download_sink.h"
#include "logbook/event_all.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace logbook::download {
namespace fs = std::filesystem;

void FillTimeList(EventAll& event) { event.FillTimeList(); }

DatalogCopies::DatalogCopies(const InputModuleData& record, DownloadSink* sink, DatalogUploader* uploader)
    : debug_(record.debugEnabled != 0), viaStation_(record.link.stationMode != 0), sink_(sink), uploader_(uploader) {
  const char16_t* text = record.serialText;
  // A serial that fills the whole array has no terminator, so the array size bounds the scan as
  // well.
  size_t n = 0;
  while (n < std::size(record.serialText) && text[n]) ++n;
  // The serial comes from the instrument: one safe folder name, whatever it
  // holds.
  serialFolder_ = velmora::sanitizeFileName(velmora::utf16ToUtf8(std::u16string_view(text, n)));
}

fs::path DatalogCopies::RawFolder() const { return velmora::commonDataFolder() / "Datalog" / serialFolder_; }

fs::path DatalogCopies::EventFolder() const { return RawFolder() / (viaStation_ ? "Ombrel2" : "COM"); }

bool DatalogCopies::WriteCopy(const fs::path& path, std::span<const uint8_t> bytes) {
  std::error_code ec;
  // The result is not tested here: without the folder the write below fails, and this error's text
  // is used only when the writer gave none.
  fs::create_directories(path.parent_path(), ec);
  std::string error;
  if (velmora::writeFileAtomically(path, bytes, &error)) return true;
  if (sink_) sink_->ReportFileError(path, error.empty() ? ec.message() : error);
  return false;
}

DatalogCopies::Save DatalogCopies::SaveRawDatalog(std::span<const uint8_t> bytes) {
  if (!debug_) return Save::Off;
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char name[64];
  std::snprintf(name, sizeof name, "%04d%02d%02d_%02d%02d%02d.bin", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  const fs::path path = RawFolder() / name;
  if (!WriteCopy(path, bytes)) return Save::Failed;
  if (sink_) sink_->ShowSavedFile(path);
  return Save::Written;
}

std::optional<std::vector<uint8_t>> DatalogCopies::OpenRawDatalog() {
  if (!debug_ || !sink_) return std::nullopt;
  auto path = sink_->PickRawFile();
  if (!path) return std::nullopt;
  auto read = velmora::readWholeFile(*path, kMaxDatalogBytes);
  if (read.status == velmora::FileReadStatus::Ok) return std::move(read.bytes);
  sink_->ReportFileError(*path, read.status == velmora::FileReadStatus::TooLarge
                                    ? "The file is larger than any instrument memory."
                                    : read.error);
  return std::nullopt;
}

bool DatalogCopies::SaveEventFile(const uint8_t* bytes, size_t length, const EventAll& event, const char* extension) {
  if (!debug_) return false;
  // The name comes from the event's start, with the year counted from 2000: {24, 3, 7, 9, 5, 2}
  // gives 20240307_090502. The header and record parts of one event therefore differ only in
  // extension.
  const EventTime t = event.GetStartTime();
  char name[64];
  std::snprintf(name, sizeof name, "%04d%02d%02d_%02d%02d%02d.%s", 2000 + t[0], t[1], t[2], t[3], t[4], t[5],
                extension);
  return WriteCopy(EventFolder() / name, std::span<const uint8_t>(bytes, length));
}

bool DatalogCopies::SaveEventHeaderFile(const uint8_t* bytes, size_t length, EventAll& event) {
  return SaveEventFile(bytes, length, event, "hdr");
}

bool DatalogCopies::SaveEventDataFile(const uint8_t* bytes, size_t length, EventAll& event) {
  // The time list is filled before queueing so that the queued copy carries it. The return value
  // speaks only for the file: with the switch off it is false even though the event was queued.
  try {
    FillTimeList(event);
    if (uploader_) uploader_->QueueUpload(event);
  } catch (const std::exception&) {
    // The copy and the upload are extras: the download goes on without them.
  }
  return SaveEventFile(bytes, length, event, "dat");
}

}  // namespace logbook::download
