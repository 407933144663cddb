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
uint32_t NextReadChunk(uint32_t remaining);
std::vector<uint32_t> ReadChunkPlan(uint32_t fileLength);

// The image of one description file: its 128-byte header and the records
// behind it. Each file kind has its own type of this shape below.
struct FileStructure {
  FileStructure() = default;
  explicit FileStructure(size_t size) : recordSize(size) {}
  std::array<uint8_t, 128> header{};
  std::vector<uint8_t> records;
  size_t recordSize = 128;
  size_t count() const { return recordSize ? records.size() / recordSize : 0; }
};

// System.sys: 84-byte records, their count in header byte 35.
struct System_File_Structure : FileStructure {
  System_File_Structure() : FileStructure(84) {}
};
// Controller.sys, Cradle.sys, Instrument.sys: 128-byte records, their count
// the u32 at header offset 32.
struct Controller_File_Structure : FileStructure {};
struct Cradle_File_Structure : FileStructure {};
struct Instr_File_Structure : FileStructure {};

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
  COmbrel2(const COmbrel2&) = delete;
  COmbrel2& operator=(const COmbrel2&) = delete;

  // Folder mode: the link is dropped and files come from this folder (the
  // station seen as a drive). A folder longer than kMaxFolderLength
  // characters is not taken: every later read then fails with 770.
  static constexpr size_t kMaxFolderLength = 259;
  void SetFolder(const std::filesystem::path& folder);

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

  // One description-file image (a main file or one of its numbered parts).
  // A failed read clears the header; a file shorter than its header gives
  // 517 and leaves the header as it was.
  int LoadSystemFile(const std::string& name, System_File_Structure& out);
  int LoadControllerFile(const std::string& name, Controller_File_Structure& out);
  int LoadCradleFile(const std::string& name, Cradle_File_Structure& out);
  int LoadInstrumentFile(const std::string& name, Instr_File_Structure& out);

  // The main file into the model, then its numbered parts "%s.%03d" into the
  // kind's parts array (a part that fails is skipped); the main file's result.
  int ReadSystemSys();
  int ReadControllerSys();
  int ReadCradleSys();
  int ReadInstrumentSys();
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

  const System_File_Structure& system() const { return system_; }
  const Controller_File_Structure& controller() const { return controller_; }
  const Cradle_File_Structure& cradle() const { return cradle_; }
  const Instr_File_Structure& instrument() const { return instrument_; }
  // The numbered parts read, in part order.
  const std::vector<System_File_Structure>& systemParts() const { return systemParts_; }
  const std::vector<Controller_File_Structure>& controllerParts() const { return controllerParts_; }
  const std::vector<Cradle_File_Structure>& cradleParts() const { return cradleParts_; }
  const std::vector<Instr_File_Structure>& instrumentParts() const { return instrumentParts_; }
  // The instruments the model holds; each goes with the model, its events
  // with it.
  std::vector<std::unique_ptr<Instrumet>>& instruments() { return instruments_; }
  const DxbHeader& header() const { return header_; }
  // Test hook: the pause between read chunks and before a reopen.
  void setPauses(int chunkMicros, int reopenMillis) {
    chunkPauseMicros_ = chunkMicros;
    reopenPauseMillis_ = reopenMillis;
  }

private:
  template <class Structure>
  int LoadDescription(const std::string& name, bool systemFile, Structure& out);
  template <class Structure>
  int ReadDescription(const std::string& name, int (COmbrel2::*load)(const std::string&, Structure&),
                      Structure& main, std::vector<Structure>& parts);
  int ReadLocalFile(const std::string& name, std::vector<uint8_t>& out);
  bool Exchange(uint16_t code, const std::vector<uint8_t>& payload, const uint8_t** reply, int* replyLength);
  // One write chunk: 0 taken, 517 another handle echoed, 770 no answer,
  // kReopen when the position echo was wrong.
  int WriteChunk(uint16_t handle, uint32_t position, const uint8_t* bytes, uint32_t count);
  // After a wrong echo or the chunk limit: close, and unless this was the
  // fifth reopen in a row, wait and open again. 0 when the file is open again.
  int Reopen(const std::string& name, uint16_t& handle, int& failuresInARow);
  void Trace(const std::string& line);

  System_File_Structure system_;
  Controller_File_Structure controller_;
  Cradle_File_Structure cradle_;
  Instr_File_Structure instrument_;
  std::vector<std::unique_ptr<Instrumet>> instruments_;
  std::vector<System_File_Structure> systemParts_;
  std::vector<Controller_File_Structure> controllerParts_;
  std::vector<Cradle_File_Structure> cradleParts_;
  std::vector<Instr_File_Structure> instrumentParts_;
  DxbHeader header_;
  uint8_t pipe_ = 0;
  StationLink* link_;
  std::filesystem::path folder_;
  int chunkPauseMicros_ = 1000;
  int reopenPauseMillis_ = 1000;
};

}  // namespace station
