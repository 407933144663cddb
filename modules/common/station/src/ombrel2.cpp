/*
 * Reads, writes and removes station files by exchanging commands over a link, and turns the bytes
 * read into headers, records, list entries and events. ReadFile is the common source for the
 * loaders: it opens, reads in chunks and closes over the link, or reads below a folder once
 * SetFolder has dropped the link. The loaders hand the bytes to parsers that correct counts the
 * file cannot back. Order matters in two places: the instrument file must be read before an
 * instrument is looked up in it, and an event's header before its data. Writes go chunk by chunk,
 * with a reopen when the station echoes another position.
 */
#include "station/ombrel2.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/byte_io.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace station {
namespace {

// Numbers in command payloads go high byte first, unlike those in the files: 1024 becomes 00 00 04
// 00.
void PutBE32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 3; i >= 0; --i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// File headers hold their numbers low byte first; PutHeaderU32 is the counterpart that writes them
// back.
uint32_t HeaderU32(const std::array<uint8_t, 128>& header, size_t offset) {
  velmora::ByteReader r(header.data(), header.size());
  uint32_t v = 0;
  r.seek(offset);
  r.u32le(v);
  return v;
}

void PutHeaderU32(std::array<uint8_t, 128>& header, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) header[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Text of at most `width` bytes at `offset` of the slot, up to the first zero.
std::string SlotText(const uint8_t* bytes, size_t size, size_t offset, size_t width) {
  // Checked first, since size - offset below would wrap round for an offset behind the end.
  if (offset >= size) return {};
  // EntryFolder relies on this cut: it asks for 384 bytes at offset 56, and 328 are left in the
  // slot.
  width = std::min(width, size - offset);
  const uint8_t* begin = bytes + offset;
  // Text that fills its field has no closing zero; the whole width is then taken.
  const uint8_t* end = static_cast<const uint8_t*>(std::memchr(begin, 0, width));
  return std::string(begin, end ? end : begin + width);
}

// Marks a write chunk whose position echo was wrong.
constexpr int kReopen = -1;

// The duration of one transfer for its trace line, in milliseconds.
class Stopwatch {
public:
  // Gives a line such as "Time(Read System.sys) = 12.345". The fixed buffer holds just the number,
  // so a long file name cannot be cut.
  std::string Line(const std::string& what) const {
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    char text[64];
    std::snprintf(text, sizeof text, ") = %.3f", ms);
    return "Time(" + what + text;
  }

private:
  // The clock starts when the object is made, so the place of its declaration decides what is
  // timed. A steady clock is not moved by changes of the system time.
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Path of the entry's event files without the extension.
std::string EventPath(const std::string& base, const ListEntry& entry) {
  // An empty folder text leaves two backslashes in a row; ReadLocalFile passes over the empty part
  // between them.
  return base + "\\" + EntryFolder(entry) + "\\" + EntryBaseName(entry);
}

}  // namespace

uint32_t EntryFlags(const ListEntry& entry) {
  velmora::ByteReader r(entry.data(), entry.size());
  uint32_t v = 0;
  r.u32le(v);
  return v;
}

bool HeaderFileWanted(const ListEntry& entry) {
  uint32_t f = EntryFlags(entry);
  // Bit 0 asks for the header file, and bit 2 or bit 4 rules it out: flags 0x03 and 0x09 pass,
  // 0x05 does not.
  return (f & 1) && !(f & 0x14);
}

bool DataFileWanted(const ListEntry& entry) {
  uint32_t f = EntryFlags(entry);
  // Bit 1 asks for the data file; here bit 3 rules it out too. With flags 0x0B the header is
  // wanted but the data is not.
  return (f & 2) && !(f & 0x1C);
}

std::string EntryBaseName(const ListEntry& entry) { return SlotText(entry.data(), entry.size(), 16, 40); }
std::string EntryFolder(const ListEntry& entry) { return SlotText(entry.data(), entry.size(), 56, kListSlot); }

// All 40 bytes at offset 16 are compared, also those behind the name's closing zero. Two entries
// with equal names but different bytes behind them are therefore different events, while flags and
// folder play no part.
Event* Instrumet::FindEvent(const ListEntry& entry) {
  for (auto& e : events)
    if (std::memcmp(e->entry.data() + 16, entry.data() + 16, 40) == 0) return e.get();
  return nullptr;
}

// An existing event keeps its address, so pointers from FindEvent stay valid. Its whole content is
// replaced, though, data included: an event that carries just a header empties the data read
// earlier.
void Instrumet::AddOrUpdateEvent(std::unique_ptr<Event> event) {
  if (!event) return;
  if (Event* found = FindEvent(event->entry)) {
    *found = std::move(*event);
    return;
  }
  events.push_back(std::move(event));
}

// The entry size is the u32 at offset 40 and the entry count the u32 at 32. A refused file leaves
// no entries and a header that is zero but for a 1 at offset 4.
int ParseListFile(const std::vector<uint8_t>& bytes, List_File_Structure& out) {
  out.entries.clear();
  uint32_t entrySize = 0;
  if (bytes.size() >= 128) {
    velmora::ByteReader r(bytes.data(), bytes.size());
    r.seek(40);
    r.u32le(entrySize);
  }
  // An entry size of 0 must stop here, as the size is the divisor below.
  if (bytes.size() < 128 || entrySize == 0) {
    out.header.fill(0);
    PutHeaderU32(out.header, 4, 1);
    return STATION_ERR_BAD_DATA;
  }
  std::memcpy(out.header.data(), bytes.data(), 128);
  size_t available = (bytes.size() - 128) / entrySize;
  uint64_t count = HeaderU32(out.header, 32);
  // The header is corrected along with the count so that both agree with the entries. A 1000-byte
  // file with 100-byte entries holds 872 / 100 = 8; a stated 0 or 20 becomes 8, and the last 72
  // bytes are left out.
  if (count == 0 || count > available) {
    count = available;
    PutHeaderU32(out.header, 32, static_cast<uint32_t>(count));
  }
  if (count == 0) return STATION_OK;
  // Tiny entries in a large file would multiply into a huge allocation.
  if (count > kMaxListEntries) {
    // The file's header was already copied, so it is reset here; otherwise it would state a count
    // with no entries behind it.
    out.header.fill(0);
    PutHeaderU32(out.header, 4, 1);
    return STATION_ERR_BAD_DATA;
  }
  // An entry longer than its slot keeps what fits; the bytes behind the slot
  // are not interpreted by anyone.
  size_t take = std::min<size_t>(entrySize, kListSlot);
  // The slots start as zeros, which gives entries shorter than 384 bytes their padding.
  out.entries.assign(static_cast<size_t>(count), ListEntry{});
  for (size_t i = 0; i < out.entries.size(); ++i)
    std::memcpy(out.entries[i].data(), bytes.data() + 128 + i * size_t{entrySize}, take);
  return STATION_OK;
}

// The u32 at 32 is the data length in bytes. With 500 bytes behind the header, a stated 200 takes
// the first 200, while 0 or 600 takes the 500. The header keeps the stated value. A file below 128
// bytes empties the data but leaves the header alone.
int ParseEventFile(const std::vector<uint8_t>& bytes, EventFile& out) {
  out.data.clear();
  if (bytes.size() < 128) return STATION_ERR_BAD_DATA;
  std::memcpy(out.header.data(), bytes.data(), 128);
  size_t behind = bytes.size() - 128;
  size_t length = HeaderU32(out.header, 32);
  if (length == 0 || length > behind) length = behind;
  out.data.assign(bytes.begin() + 128, bytes.begin() + 128 + static_cast<std::ptrdiff_t>(length));
  return STATION_OK;
}

uint32_t NextReadChunk(uint32_t remaining) {
  uint32_t count = std::min<uint32_t>(remaining, 1024);
  // Up to 1024 this meets two lengths: 494 becomes 493 and 1006 becomes 1005. The byte held back
  // goes with the next chunk.
  return (count & 0x1FF) == 0x1EE ? count - 1 : count;
}

std::vector<uint32_t> ReadChunkPlan(uint32_t fileLength) {
  std::vector<uint32_t> plan;
  // The step runs after the push, so back() is the chunk just added. A length of 1518 gives 1024,
  // 493 and 1; a length of 0 gives an empty plan. A chunk is at least 1 byte long, so the loop
  // ends.
  for (uint32_t offset = 0; offset < fileLength; offset += plan.back()) plan.push_back(NextReadChunk(fileLength - offset));
  return plan;
}

int ParseDescriptionFile(const std::vector<uint8_t>& bytes, bool systemFile, FileStructure& out) {
  out.records.clear();
  out.recordSize = systemFile ? 84 : 128;
  velmora::ByteReader in(bytes.data(), bytes.size());
  std::array<uint8_t, 128> header;
  // The header is read into a local first, so a file that is too short leaves the old header in
  // place; the records are already cleared by then.
  if (!in.bytes(header.data(), header.size())) return STATION_ERR_BAD_DATA;
  out.header = header;
  // Whole records count: 300 bytes behind a System.sys header hold 3 records of 84, with 48 bytes
  // over.
  const size_t available = in.remaining() / out.recordSize;
  uint64_t count = systemFile ? out.header[35] : HeaderU32(out.header, 32);
  // A count of 0 or one the file cannot hold is what the file holds.
  if (count == 0 || count > available) {
    count = available;
    if (systemFile) {
      // The one-byte count cannot say more than 255; keep the records we
      // can name.
      if (count > 255) count = 255;
      out.header[35] = static_cast<uint8_t>(count);
    } else {
      PutHeaderU32(out.header, 32, static_cast<uint32_t>(count));
    }
  }
  if (count == 0) return STATION_OK;
  // The records are the last ones of the file: bytes between the header and
  // them are passed over.
  const size_t bytesOfRecords = static_cast<size_t>(count) * out.recordSize;
  // A 428-byte System.sys image that states 2 records has them in its last 168 bytes, so reading
  // starts at 260 and passes over 132 bytes behind the header.
  in.seek(bytes.size() - bytesOfRecords);
  in.bytes(out.records, bytesOfRecords);
  return STATION_OK;
}

// A null link is accepted. The result of the detection is not kept, so construction does not tell
// whether a station answered.
COmbrel2::COmbrel2(StationLink* link) : link_(link) {
  if (link_) link_->DetectInstrument(header_, 0);
}

void COmbrel2::SetFolder(const std::filesystem::path& folder) {
  // Without a link, ReadFile turns to the folder, while WriteFile and RewriteFile return 0 without
  // doing anything.
  link_ = nullptr;
  // A folder cut to fit would be another folder: a longer one is not taken.
  bool fits = velmora::utf8ToUtf16(folder.string()).size() <= kMaxFolderLength;
  // The length is counted in UTF-16 units. The empty path left by a refused folder is what
  // ReadLocalFile tests for.
  folder_ = fits ? folder : std::filesystem::path();
}

// The commands of this model pass through here, with up to three tries. It needs a link, which
// callers check first. True means that a reply came; its length is for the caller to check, and
// its bytes must be used before the next exchange.
bool COmbrel2::Exchange(uint16_t code, const std::vector<uint8_t>& payload, const uint8_t** reply, int* replyLength) {
  uint16_t status = 0;
  *reply = nullptr;
  *replyLength = 0;
  return station::SendAndRecv3(*link_, header_, code, payload.data(), static_cast<int>(payload.size()), &status,
                               reply, replyLength, 3) != 0;
}

void COmbrel2::Trace(const std::string& line) {
  if (link_) link_->DumpText(line);
}

int COmbrel2::ReadLocalFile(const std::string& name, std::vector<uint8_t>& out) {
  out.clear();
  if (folder_.empty()) return STATION_ERR_NO_ANSWER;
  // Station names use '\' between folders; each part passes the sanitiser
  // so that no name from the station can leave the folder.
  std::filesystem::path path = folder_;
  size_t start = 0;
  // For "SN\Event.lst" the parts are 0..2 and 3..12. The last part ends at the name's size, which
  // puts start at 13 and ends the loop.
  while (start <= name.size()) {
    size_t end = name.find('\\', start);
    if (end == std::string::npos) end = name.size();
    if (end > start) path /= velmora::sanitizeFileName(name.substr(start, end - start));
    start = end + 1;
  }
  auto res = velmora::readWholeFile(path, kMaxStationFile);
  // A missing file and one that cannot be read look the same to the caller as a station that does
  // not answer.
  if (res.status != velmora::FileReadStatus::Ok) return STATION_ERR_NO_ANSWER;
  out = std::move(res.bytes);
  return STATION_OK;
}

// The payload is a zero byte, the name length, the name and the mode. The length has one byte,
// hence the limit of 255. The handle stays 0xFFFF unless the station gives one.
int COmbrel2::OpenFile(const std::string& name, char mode, uint16_t& handle) {
  handle = 0xFFFF;
  if (!link_ || name.size() > 255) return STATION_ERR_NO_ANSWER;
  std::vector<uint8_t> p = {0, static_cast<uint8_t>(name.size())};
  p.insert(p.end(), name.begin(), name.end());
  p.push_back(static_cast<uint8_t>(mode));
  const uint8_t* reply;
  int len;
  // The reply must hold the two-byte handle and the four bytes behind it, which ReadFile takes as
  // the file length.
  if (!Exchange(CMD_FILE_OPEN, p, &reply, &len) || len < 6) return STATION_ERR_NO_ANSWER;
  handle = static_cast<uint16_t>((reply[0] << 8) | reply[1]);
  return handle == 0xFFFF ? STATION_ERR_BAD_DATA : STATION_OK;
}

// Needs a link. Whether the station answered the close is not passed on.
void COmbrel2::CloseFile(uint16_t handle) {
  const uint8_t* reply;
  int len;
  Exchange(CMD_FILE_CLOSE, {static_cast<uint8_t>(handle >> 8), static_cast<uint8_t>(handle)}, &reply, &len);
  link_->ClearBuffer(255);
}

// Opens with its own exchange, since the file length it needs comes in the open reply and OpenFile
// does not hand that out. Once a handle is held, the ways out lead through the close below.
int COmbrel2::ReadFile(const std::string& name, std::vector<uint8_t>& out, uint32_t byteCount) {
  out.clear();
  if (!link_) return ReadLocalFile(name, out);
  if (name.size() > 255) return STATION_ERR_NO_ANSWER;
  link_->ClearBuffer(pipe_);
  Stopwatch watch;
  std::vector<uint8_t> p = {0, static_cast<uint8_t>(name.size())};
  p.insert(p.end(), name.begin(), name.end());
  p.push_back('r');
  const uint8_t* reply;
  int len;
  if (!Exchange(CMD_FILE_OPEN, p, &reply, &len) || len <= 5) return STATION_ERR_NO_ANSWER;
  velmora::ByteReader r(reply, static_cast<size_t>(len));
  uint16_t handle = 0;
  uint32_t length = 0;
  // Handle and length are copied out now, because the reply is gone with the next exchange.
  r.u16be(handle);
  r.u32be(length);
  if (handle == 0xFFFF) return STATION_ERR_BAD_DATA;
  // A length no station file can have is not read; the file is closed.
  const bool tooLong = length > kMaxStationFile;
  // The buffer grows with the chunks that arrive, so a stated length costs
  // memory only as far as the station backs it with bytes.
  bool failed = false;
  uint32_t offset = 0;
  // byteCount is tested between chunks. Asking for 100 bytes of a 3000-byte file reads one chunk
  // of 1024; the result is 3000 bytes long, zeros from 1024 on.
  while (!tooLong && offset < length && !(byteCount && offset >= byteCount)) {
    const uint32_t count = NextReadChunk(length - offset);
    std::vector<uint8_t> q = {static_cast<uint8_t>(handle >> 8), static_cast<uint8_t>(handle)};
    PutBE32(q, offset);
    PutBE32(q, count);
    // A read reply has 10 bytes in front of the file data, so it must be at least count + 10 long.
    // The sum is made in 64 bits.
    if (!Exchange(CMD_FILE_READ, q, &reply, &len) || static_cast<uint64_t>(len) < uint64_t{count} + 10) {
      failed = true;
      break;
    }
    out.insert(out.end(), reply + 10, reply + 10 + count);
    offset += count;
    if (chunkPauseMicros_) std::this_thread::sleep_for(std::chrono::microseconds(chunkPauseMicros_));
  }
  if (failed || tooLong)
    out.clear();
  else
    out.resize(length);  // a part read keeps the file's length, zeros behind
  const uint8_t* closeReply;
  int closeLen;
  // Sent after a broken transfer and for a refused length too, so that the handle does not stay
  // open on the station.
  bool closed = Exchange(CMD_FILE_CLOSE, {static_cast<uint8_t>(handle >> 8), static_cast<uint8_t>(handle)},
                         &closeReply, &closeLen);
  link_->ClearBuffer(255);
  Trace(watch.Line("Read " + name));
  if (tooLong) return STATION_ERR_BAD_DATA;
  return closed ? STATION_OK : STATION_ERR_NO_ANSWER;
}

// The reply echoes the handle and then the position. Another handle ends the transfer; a wrong or
// missing position asks for a reopen, after which the same chunk can go again.
int COmbrel2::WriteChunk(uint16_t handle, uint32_t position, const uint8_t* bytes, uint32_t count) {
  std::vector<uint8_t> q = {static_cast<uint8_t>(handle >> 8), static_cast<uint8_t>(handle)};
  PutBE32(q, position);
  PutBE32(q, count);
  q.insert(q.end(), bytes, bytes + count);
  const uint8_t* reply;
  int len;
  if (!Exchange(CMD_FILE_WRITE, q, &reply, &len)) return STATION_ERR_NO_ANSWER;
  velmora::ByteReader r(reply, static_cast<size_t>(len));
  uint16_t echoHandle = 0;
  uint32_t echoPos = 0;
  bool haveHandle = r.u16be(echoHandle);
  bool havePos = r.u32be(echoPos);
  if (!haveHandle || echoHandle != handle) return STATION_ERR_BAD_DATA;
  return havePos && echoPos == position ? STATION_OK : kReopen;
}

// Four reopens without an accepted chunk between them are tried; the next call just closes. On a
// non-zero result no file is open, so callers return at once without CloseFile.
int COmbrel2::Reopen(const std::string& name, uint16_t& handle, int& failuresInARow) {
  Trace("ReOpen File!");
  CloseFile(handle);
  // The file stays closed after the fifth reopen in a row would be needed.
  if (failuresInARow == 4) return STATION_ERR_NO_ANSWER;
  ++failuresInARow;
  if (reopenPauseMillis_) std::this_thread::sleep_for(std::chrono::milliseconds(reopenPauseMillis_));
  return OpenFile(name, 'w', handle);
}

int COmbrel2::WriteFile(const uint8_t* data, uint32_t length, const std::string& name, uint32_t fileOffset,
                        int chunksPerOpen) {
  if (!link_) return STATION_OK;
  // With 0 the limit would be reached before the first chunk counted, and the write would reopen
  // until it gave up.
  if (chunksPerOpen < 1) chunksPerOpen = 1;
  link_->ClearBuffer(pipe_);
  uint16_t handle = 0xFFFF;
  Stopwatch watch;
  int rc = OpenFile(name, 'w', handle);
  if (rc) return rc;
  Trace(name);
  uint32_t position = fileOffset, remaining = length;
  int sinceOpen = 0, failures = 0;
  int result = STATION_OK;
  while (remaining) {
    Trace("dwDataLen = " + std::to_string(remaining));
    uint32_t count = std::min<uint32_t>(remaining, 1024);
    // position is the place in the station's file, so fileOffset is taken off to index data.
    int sent = WriteChunk(handle, position, data + (position - fileOffset), count);
    if (sent == STATION_ERR_NO_ANSWER || sent == STATION_ERR_BAD_DATA) {
      result = sent;
      break;
    }
    // The chunk that finds the limit reached was written; it goes again
    // after the reopen.
    if (sent == kReopen || sinceOpen >= chunksPerOpen) {
      rc = Reopen(name, handle, failures);
      if (rc) return rc;
      sinceOpen = 0;
      continue;
    }
    position += count;
    remaining -= count;
    // An accepted chunk clears the count, so reopens at the chunk limit do not add up over a long
    // file.
    failures = 0;
    ++sinceOpen;
  }
  CloseFile(handle);
  Trace(watch.Line("Write " + name));
  return result;
}

// The payload is the kind, high byte first, the name length and the name. Names over 128 bytes are
// refused before anything is sent.
int COmbrel2::RemoveFile(const std::string& name, uint16_t kind) {
  if (!link_ || name.size() > 128) return STATION_ERR_NO_ANSWER;
  std::vector<uint8_t> p = {static_cast<uint8_t>(kind >> 8), static_cast<uint8_t>(kind),
                            static_cast<uint8_t>(name.size())};
  p.insert(p.end(), name.begin(), name.end());
  const uint8_t* reply;
  int len;
  return Exchange(CMD_FILE_REMOVE, p, &reply, &len) ? STATION_OK : STATION_ERR_NO_ANSWER;
}

int COmbrel2::EndUpload() {
  if (!link_) return STATION_ERR_NO_ANSWER;
  const uint8_t* reply;
  int len;
  return Exchange(CMD_END_UPLOAD, {}, &reply, &len) ? STATION_OK : STATION_ERR_NO_ANSWER;
}

template <class Structure>
int COmbrel2::LoadDescription(const std::string& name, bool systemFile, Structure& out) {
  // Cleared before the read, so a failure cannot leave the records of an earlier file behind.
  out.records.clear();
  std::vector<uint8_t> bytes;
  int rc = ReadFile(name, bytes);
  if (rc) {
    out.header.fill(0);
    return rc;
  }
  return ParseDescriptionFile(bytes, systemFile, out);
}

int COmbrel2::LoadSystemFile(const std::string& name, System_File_Structure& out) {
  return LoadDescription(name, true, out);
}
int COmbrel2::LoadControllerFile(const std::string& name, Controller_File_Structure& out) {
  return LoadDescription(name, false, out);
}
int COmbrel2::LoadCradleFile(const std::string& name, Cradle_File_Structure& out) {
  return LoadDescription(name, false, out);
}
int COmbrel2::LoadInstrumentFile(const std::string& name, Instr_File_Structure& out) {
  return LoadDescription(name, false, out);
}

template <class Structure>
int COmbrel2::ReadDescription(const std::string& name, int (COmbrel2::*load)(const std::string&, Structure&),
                              Structure& main, std::vector<Structure>& parts) {
  // The parts of an earlier read go: they belong to the main file read then.
  parts.clear();
  int rc = (this->*load)(name, main);
  if (rc) return rc;
  // Header byte 7 of the main file is the number of parts: 3 asks for ".000", ".001" and ".002".
  for (int i = 0; i < main.header[7]; ++i) {
    char partName[300];
    std::snprintf(partName, sizeof partName, "%s.%03d", name.c_str(), i);
    Structure part;
    // Because failed parts are left out, an index in parts need not equal the number in the file
    // name.
    if ((this->*load)(partName, part) == 0) parts.push_back(std::move(part));
  }
  return STATION_OK;
}

int COmbrel2::ReadSystemSys() { return ReadDescription("System.sys", &COmbrel2::LoadSystemFile, system_, systemParts_); }
int COmbrel2::ReadControllerSys() {
  return ReadDescription("Controller.sys", &COmbrel2::LoadControllerFile, controller_, controllerParts_);
}
int COmbrel2::ReadCradleSys() { return ReadDescription("Cradle.sys", &COmbrel2::LoadCradleFile, cradle_, cradleParts_); }
int COmbrel2::ReadInstrumentSys() {
  return ReadDescription("Instrument.sys", &COmbrel2::LoadInstrumentFile, instrument_, instrumentParts_);
}

// A shorter file is padded with zeros and a longer one cut at 4224 bytes. An empty file gives a
// zero block and 0.
int COmbrel2::ReadSubModuleSys(const std::string& folder, uint8_t block[4224]) {
  std::vector<uint8_t> bytes;
  int rc = ReadFile(folder + "\\SubModule.sys", bytes);
  if (rc == 0 && !bytes.empty()) {
    std::memset(block, 0, 4224);
    std::memcpy(block, bytes.data(), std::min<size_t>(bytes.size(), 4224));
    return STATION_OK;
  }
  std::memset(block, 0, 4224);
  return rc;
}

int COmbrel2::ReadSensorSys(const std::string& folder, uint8_t block[2176]) {
  std::vector<uint8_t> bytes;
  int rc = ReadFile(folder + "\\Sensor.sys", bytes);
  if (rc) {
    std::memset(block, 0, 2176);
    return rc;
  }
  if (bytes.size() >= 2176) std::memcpy(block, bytes.data(), 2176);
  return STATION_OK;
}

// The block is written only on success; a failed read and a short file both give 770.
int COmbrel2::ReadMapFile(const std::string& name, uint8_t block[1268]) {
  std::vector<uint8_t> bytes;
  if (ReadFile(name, bytes) || bytes.size() < 1268) return STATION_ERR_NO_ANSWER;
  std::memcpy(block, bytes.data(), 1268);
  return STATION_OK;
}

// Unlike ParseDescriptionFile, this takes the records from right behind the header. With 700 bytes
// there, 5 records fit; a stated 3 takes bytes 128 to 511.
int COmbrel2::ReadOperationFile(const std::string& name, FileStructure& out) {
  std::vector<uint8_t> bytes;
  out.records.clear();
  out.recordSize = 128;
  int rc = ReadFile(name, bytes);
  if (rc) {
    out.header.fill(0);
    return rc;
  }
  if (bytes.size() < 128) return STATION_ERR_BAD_DATA;
  std::memcpy(out.header.data(), bytes.data(), 128);
  size_t available = (bytes.size() - 128) / 128;
  size_t count = HeaderU32(out.header, 32);
  if (count == 0 || count > available) {
    count = available;
    PutHeaderU32(out.header, 32, static_cast<uint32_t>(count));
  }
  // The records follow the header.
  out.records.assign(bytes.begin() + 128, bytes.begin() + 128 + static_cast<std::ptrdiff_t>(count * 128));
  return STATION_OK;
}

int COmbrel2::LoadListFile(const std::string& name, const std::string& folder, List_File_Structure& out) {
  std::string path = (folder.empty() ? std::string("Global") : folder) + "\\" + name;
  out.entries.clear();
  std::vector<uint8_t> bytes;
  int rc = ReadFile(path, bytes);
  if (rc) {
    out.header.fill(0);
    return rc;
  }
  return ParseListFile(bytes, out);
}

// Nothing is cleared first, so repeated calls add up. If the main list fails, out is unchanged; a
// part that fails is passed over.
int COmbrel2::ReadEventList(const std::string& name, const std::string& folder, std::vector<ListEntry>& out) {
  List_File_Structure list;
  int rc = LoadListFile(name, folder, list);
  if (rc) return rc;
  out.insert(out.end(), list.entries.begin(), list.entries.end());
  for (int j = 0; j < list.header[7]; ++j) {
    char partName[300];
    std::snprintf(partName, sizeof partName, "%s.%03d", name.c_str(), j);
    List_File_Structure part;
    if (LoadListFile(partName, folder, part) == 0) out.insert(out.end(), part.entries.begin(), part.entries.end());
  }
  return STATION_OK;
}

// The first 16 bytes of the record name the instrument's folder. The identity is set before the
// list is read and stays set if that read fails.
int COmbrel2::LoadInstrumentEventList(const std::array<uint8_t, 128>& record, Instrumet& target) {
  target.identity = record;
  return LoadListFile("Event.lst", SlotText(record.data(), record.size(), 0, 16), target.eventList);
}

// Searches the records of the main instrument file, so ReadInstrumentSys has to come first. The
// walk goes on after a match, so with duplicate serials the last one stays in target. No match
// gives 0 and leaves target alone.
int COmbrel2::FindInstrumentEventList(const std::string& serial, Instrumet& target) {
  const auto& recs = instrument_.records;
  for (size_t off = 0; off + 128 <= recs.size(); off += 128) {
    if (SlotText(recs.data(), recs.size(), off, 16) != serial) continue;
    std::array<uint8_t, 128> record;
    std::memcpy(record.data(), recs.data() + off, 128);
    int rc = LoadInstrumentEventList(record, target);
    if (rc) return rc;
  }
  return STATION_OK;
}

// A failed read still registers the event, with its entry and empty files, whereas a file shorter
// than its header registers nothing. A new header replaces the whole event, so its data has to be
// read again afterwards.
int COmbrel2::ReadEventHeader(const std::string& base, Instrumet& instrument, const ListEntry& entry) {
  if (!HeaderFileWanted(entry)) return STATION_OK;
  std::vector<uint8_t> bytes;
  int rc = ReadFile(EventPath(base, entry) + ".hdr", bytes);
  auto event = std::make_unique<Event>();
  event->entry = entry;
  if (rc) {
    instrument.AddOrUpdateEvent(std::move(event));
    return rc;
  }
  if (ParseEventFile(bytes, event->hdr)) return STATION_ERR_BAD_DATA;
  instrument.AddOrUpdateEvent(std::move(event));
  return STATION_OK;
}

int COmbrel2::ReadEventData(const std::string& base, Instrumet& instrument, const ListEntry& entry) {
  if (!DataFileWanted(entry)) return STATION_OK;
  std::vector<uint8_t> bytes;
  int rc = ReadFile(EventPath(base, entry) + ".dat", bytes);
  Event* event = instrument.FindEvent(entry);
  // The data needs an event to go into, which ReadEventHeader creates; without one the bytes read
  // are dropped.
  if (!event) return STATION_ERR_NO_ANSWER;
  if (rc) return rc;
  // Parsed aside, so a file that is too short leaves the event's earlier data as it was.
  EventFile dat;
  if (ParseEventFile(bytes, dat)) return STATION_ERR_BAD_DATA;
  event->dat = std::move(dat);
  return STATION_OK;
}

int COmbrel2::ReadEventFiles(const std::string& base, Instrumet& instrument, const ListEntry& entry) {
  if (HeaderFileWanted(entry)) {
    int rc = ReadEventHeader(base, instrument, entry);
    if (rc) return rc;
  }
  return DataFileWanted(entry) ? ReadEventData(base, instrument, entry) : STATION_OK;
}

int COmbrel2::ReadEventHeaderAt(const std::string& base, Instrumet& instrument, size_t index) {
  // A copy: the list may not change under the walk, but the caller's could.
  const auto entries = instrument.eventList.entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    // In a list of 3, index 1 passes over the other two entries, while index 3 or more reads the
    // whole list. The first failure ends the walk.
    if (index < entries.size() && i != index) continue;
    int rc = ReadEventHeader(base, instrument, entries[i]);
    if (rc) return rc;
  }
  return STATION_OK;
}

int COmbrel2::ReadEventDataAt(const std::string& base, Instrumet& instrument, size_t index) {
  const auto entries = instrument.eventList.entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (index < entries.size() && i != index) continue;
    int rc = ReadEventData(base, instrument, entries[i]);
    if (rc) return rc;
  }
  return STATION_OK;
}

// Header and data are read entry by entry in that order, so the event exists when its data
// arrives. An entry whose header is not wanted is passed over together with its data.
int COmbrel2::ReadInstrumentEvents(const std::string& base, Instrumet& instrument) {
  for (size_t i = 0; i < instrument.eventList.entries.size(); ++i) {
    ListEntry entry = instrument.eventList.entries[i];
    if (!HeaderFileWanted(entry)) continue;
    int rc = ReadEventHeaderAt(base, instrument, i);
    if (rc) return rc;
    if (DataFileWanted(entry)) {
      rc = ReadEventDataAt(base, instrument, i);
      if (rc) return rc;
    }
  }
  return STATION_OK;
}

bool COmbrel2::DeleteEventFiles(const std::string& base, ListEntry entry) {
  std::string path = EventPath(base, entry);
  // If the header file cannot be removed, the data file is not tried.
  if (RemoveFile(path + ".hdr", 1)) return false;
  return RemoveFile(path + ".dat", 3) == 0;
}

int COmbrel2::WriteLocalFile(const std::filesystem::path& local, const std::string& name, uint32_t offset) {
  auto res = velmora::readWholeFile(local, kMaxStationFile);
  if (res.status != velmora::FileReadStatus::Ok) return STATION_ERR_NO_ANSWER;
  // 200 chunks of 1024 bytes make 204800 bytes per open. The size fits 32 bits because of the
  // limit on the read.
  return WriteFile(res.bytes.data(), static_cast<uint32_t>(res.bytes.size()), name, offset, 200);
}

// Works in two passes: the station's file is read whole and closed, then opened for writing and
// compared with data chunk by chunk.
int COmbrel2::RewriteFile(const uint8_t* data, uint32_t length, const std::string& name, uint32_t firstOffset) {
  if (!link_) return STATION_OK;
  link_->ClearBuffer(pipe_);
  uint16_t handle = 0xFFFF;
  if (reopenPauseMillis_) std::this_thread::sleep_for(std::chrono::milliseconds(reopenPauseMillis_));
  Stopwatch watch;
  std::vector<uint8_t> copy;
  if (ReadFile(name, copy) || copy.size() != length) return STATION_OK;
  int rc = OpenFile(name, 'w', handle);
  if (rc) return rc;
  int result = STATION_OK, failures = 0;
  uint32_t position = 0;
  while (position < length) {
    uint32_t count = std::min<uint32_t>(length - position, 1024);
    // A chunk is judged by where it starts. With firstOffset 1500 the chunks at 0 and 1024 are
    // passed over, and 2048 is the first that can be sent.
    if (position < firstOffset || std::memcmp(data + position, copy.data() + position, count) == 0) {
      position += count;
      failures = 0;
      continue;
    }
    Trace("ReWrite File!");
    int sent = WriteChunk(handle, position, data + position, count);
    if (sent == STATION_ERR_NO_ANSWER || sent == STATION_ERR_BAD_DATA) {
      result = sent;
      break;
    }
    if (sent == kReopen) {
      rc = Reopen(name, handle, failures);
      if (rc) return rc;
      // position has not moved, so the same chunk is compared and sent again through the new
      // handle.
      continue;
    }
    position += count;
    failures = 0;
  }
  CloseFile(handle);
  Trace(watch.Line("ReWrite " + name));
  return result;
}

}  // namespace station
