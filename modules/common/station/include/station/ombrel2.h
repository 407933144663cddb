#pragma once
// COmbrel2: the docking-station controller's file system as the PC sees it,
// read over a device link with the station file commands or, when the station
// shows itself as a drive, from a folder.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "corehelp/dxb_header.h"
#include "station/station_link.h"

namespace station {

constexpr int STATION_OK = 0;
constexpr int STATION_ERR_BAD_DATA = 517;
constexpr int STATION_ERR_NO_ANSWER = 770;

constexpr uint16_t CMD_FILE_OPEN = 0x5000;
constexpr uint16_t CMD_FILE_CLOSE = 0x5001;
constexpr uint16_t CMD_FILE_READ = 0x5003;
constexpr uint16_t CMD_FILE_WRITE = 0x5004;
constexpr uint16_t CMD_FILE_REMOVE = 0x5006;
constexpr uint16_t CMD_END_UPLOAD = 0x5019;

// Largest station file we take: description files are a few KiB, event data
// some MiB. A length above it is treated as bad data, never allocated.
constexpr uint32_t kMaxStationFile = 64u << 20;

// The chunk lengths of a whole-file read: at most 1024 bytes, one less when
// the low nine bits come to 0x1EE (the station cannot send those).
std::vector<uint32_t> ReadChunkPlan(uint32_t fileLength);

struct FileStructure {
  std::array<uint8_t, 128> header{};
  std::vector<uint8_t> records;
  size_t recordSize = 128;
  size_t count() const { return recordSize ? records.size() / recordSize : 0; }
};

// Loads one description-file image from its bytes: System.sys style
// (84-byte records, count in header byte 35) or 128-byte records with the
// count as the u32 at 32. 0, or 517 for fewer than 128 bytes.
int ParseDescriptionFile(const std::vector<uint8_t>& bytes, bool systemFile, FileStructure& out);

// A list file in memory: its header and its entries, each in a 384-byte slot
// zero-padded behind the entry.
constexpr size_t kListSlot = 384;
using ListEntry = std::array<uint8_t, kListSlot>;
// More entries than any station list holds; a list claiming more is refused
// rather than allocated.
constexpr size_t kMaxListEntries = 65536;

struct List_File_Structure {
  std::array<uint8_t, 128> header{};
  std::vector<ListEntry> entries;
  size_t count() const { return entries.size(); }
};

// An event file (.hdr or .dat): its header and the data behind it.
struct EventFile {
  std::array<uint8_t, 128> header{};
  std::vector<uint8_t> data;
};

struct Event {
  ListEntry entry{};
  EventFile hdr;
  EventFile dat;
};

// Flag tests of an Event.lst entry.
uint32_t EntryFlags(const ListEntry& entry);
bool HeaderFileWanted(const ListEntry& entry);
bool DataFileWanted(const ListEntry& entry);
// The entry's base name (key bytes up to the first zero) and folder text.
std::string EntryBaseName(const ListEntry& entry);
std::string EntryFolder(const ListEntry& entry);

// One instrument the station knows. Owns its events.
class Instrumet {
public:
  std::array<uint8_t, 128> identity{};
  List_File_Structure eventList;
  List_File_Structure list2, list3;  // kept for the layout; nothing fills them
  std::array<uint8_t, 2176> sensor{};
  std::vector<std::unique_ptr<Event>> events;

  // The event whose 40 key bytes equal the entry's, or null.
  Event* FindEvent(const ListEntry& entry);
  // Adds the event, or lets the one with the same key take over its content.
  void AddOrUpdateEvent(std::unique_ptr<Event> event);
};

// Loads a list file image from its bytes (entries taken from the start).
int ParseListFile(const std::vector<uint8_t>& bytes, List_File_Structure& out);
// Loads an event file image: 0, or 517 for fewer than 128 bytes.
int ParseEventFile(const std::vector<uint8_t>& bytes, EventFile& out);

class COmbrel2 {
public:
  // With a link, asks it once to detect the instrument into the model's own
  // header, which every later command carries.
  explicit COmbrel2(StationLink* link);
  virtual ~COmbrel2() = default;

  // From now on files come from this folder; the link is dropped.
  void SetBaseFolder(const std::filesystem::path& folder);

  // The whole station file (or, with byteCount > 0, at least that many bytes
  // of it). Names use '\' between a folder and a file, as the station does.
  int ReadFile(const std::string& name, std::vector<uint8_t>& out, uint32_t byteCount = 0);
  int OpenFile(const std::string& name, char mode, uint16_t& handle);
  void CloseFile(uint16_t handle);
  int WriteFile(const uint8_t* data, uint32_t length, const std::string& name, uint32_t offset, int chunksPerOpen);
  int RemoveFile(const std::string& name, uint16_t kind);
  int EndUpload();
  // Writes a file of the PC to the station, 200 chunks per open.
  int WriteLocalFile(const std::filesystem::path& local, const std::string& name, uint32_t offset);
  // Sends only the chunks from firstOffset on that differ from the station's
  // copy; nothing when the copy cannot be read or its length differs.
  int RewriteFile(const uint8_t* data, uint32_t length, const std::string& name, uint32_t firstOffset);

  int ReadSystemSys() { return ReadDescription("System.sys", true, system_, systemParts_); }
  int ReadControllerSys() { return ReadDescription("Controller.sys", false, controller_, controllerParts_); }
  int ReadCradleSys() { return ReadDescription("Cradle.sys", false, cradle_, cradleParts_); }
  int ReadInstrumentSys() { return ReadDescription("Instrument.sys", false, instrument_, instrumentParts_); }
  // SubModule.sys of an instrument's folder into a 4224-byte block.
  int ReadSubModuleSys(const std::string& folder, uint8_t block[4224]);
  int ReadSensorSys(const std::string& folder, uint8_t block[2176]);
  int ReadMapFile(const std::string& name, uint8_t block[1268]);
  int ReadOperationFile(const std::string& name, FileStructure& out);

  // A list file of a folder ("Global" when the folder is empty).
  int LoadListFile(const std::string& name, const std::string& folder, List_File_Structure& out);
  // Appends the entries of the list and of its numbered parts.
  int ReadEventList(const std::string& name, const std::string& folder, std::vector<ListEntry>& out);
  int FindInstrumentEventList(const std::string& serial, Instrumet& target);
  int LoadInstrumentEventList(const std::array<uint8_t, 128>& record, Instrumet& target);

  int ReadEventHeader(const std::string& base, Instrumet& instrument, const ListEntry& entry);
  int ReadEventData(const std::string& base, Instrumet& instrument, const ListEntry& entry);
  int ReadEventFiles(const std::string& base, Instrumet& instrument, const ListEntry& entry);
  // Entry index of the instrument's list, or every entry when index is not
  // below the count.
  int ReadEventHeaderAt(const std::string& base, Instrumet& instrument, size_t index);
  int ReadEventDataAt(const std::string& base, Instrumet& instrument, size_t index);
  int ReadInstrumentEvents(const std::string& base, Instrumet& instrument);
  // True only when both the .hdr and the .dat file were removed.
  bool DeleteEventFiles(const std::string& base, ListEntry entry);

  const FileStructure& system() const { return system_; }
  const FileStructure& controller() const { return controller_; }
  const FileStructure& cradle() const { return cradle_; }
  const FileStructure& instrument() const { return instrument_; }
  const std::vector<FileStructure>& instrumentParts() const { return instrumentParts_; }
  const DxbHeader& header() const { return header_; }
  // Test hook: the pause between read chunks and before a reopen.
  void setPauses(int chunkMicros, int reopenMillis) {
    chunkPauseMicros_ = chunkMicros;
    reopenPauseMillis_ = reopenMillis;
  }

private:
  int ReadDescription(const std::string& name, bool systemFile, FileStructure& main, std::vector<FileStructure>& parts);
  int ReadLocalFile(const std::string& name, std::vector<uint8_t>& out);
  bool Exchange(uint16_t code, const std::vector<uint8_t>& payload, const uint8_t** reply, int* replyLength);

  FileStructure system_{{}, {}, 84}, controller_, cradle_, instrument_;
  std::vector<FileStructure> systemParts_, controllerParts_, cradleParts_, instrumentParts_;
  DxbHeader header_;
  StationLink* link_;
  uint8_t pipe_ = 0;
  std::filesystem::path folder_;
  int chunkPauseMicros_ = 1000;
  int reopenPauseMillis_ = 1000;
};

}  // namespace station
