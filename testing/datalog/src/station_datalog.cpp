/*
 * Builds the list, header and data files of a datalog station in memory, then writes them to disk.
 * StationDatalogFiles maps backslash-separated names to file bytes, and WriteStationFolder turns
 * those names into folders and files under a root. Both kinds of content start with a 128-byte
 * header holding a count or a length at offset 32.
 */
#include "datalog_sim/station_datalog.h"

#include <algorithm>
#include <fstream>

namespace datalogsim {
namespace {

void PutLE32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr size_t kEntrySize = 384;

Bytes ListFile(const std::vector<const StationEventSpec*>& events, uint8_t parts) {
  Bytes b(128, 0);
  b[7] = parts;
  PutLE32(b, 32, static_cast<uint32_t>(events.size()));
  PutLE32(b, 40, kEntrySize);
  for (const auto* e : events) {
    Bytes entry(kEntrySize, 0);
    PutLE32(entry, 0, e->flags);
    // The key fills bytes 16 to 55 and the folder 56 to 155; longer strings are cut so neither
    // runs into what follows.
    std::copy_n(e->key.begin(), std::min<size_t>(e->key.size(), 40), entry.begin() + 16);
    std::copy_n(e->folder.begin(), std::min<size_t>(e->folder.size(), 100), entry.begin() + 56);
    b.insert(b.end(), entry.begin(), entry.end());
  }
  return b;
}

Bytes EventFile(const Bytes& data) {
  Bytes b(128, 0);
  PutLE32(b, 32, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

}  // namespace

StationFileMap StationDatalogFiles(const std::string& serial, const std::vector<StationEventSpec>& events,
                                   size_t entriesPerFile) {
  StationFileMap files;
  std::vector<const StationEventSpec*> all;
  for (const auto& e : events) all.push_back(&e);
  // Zero entries per file means one list for everything.
  const size_t perFile = entriesPerFile ? entriesPerFile : std::max<size_t>(all.size(), 1);
  // Rounds up what the main list leaves over: 10 events at 4 per file give (10 - 4 + 3) / 4 = 2
  // parts, .000 with events 4 to 7 and .001 with 8 and 9.
  const size_t parts = all.size() > perFile ? (all.size() - perFile + perFile - 1) / perFile : 0;
  std::vector<const StationEventSpec*> main(all.begin(), all.begin() + static_cast<long>(std::min(perFile, all.size())));
  files[serial + "\\Event.lst"] = ListFile(main, static_cast<uint8_t>(parts));
  for (size_t p = 0; p < parts; ++p) {
    size_t from = perFile * (p + 1), to = std::min(all.size(), from + perFile);
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".%03zu", p);
    files[serial + "\\Event.lst" + suffix] =
        ListFile({all.begin() + static_cast<long>(from), all.begin() + static_cast<long>(to)}, 0);
  }
  for (const auto& e : events) {
    // The header length sits high byte first at 32, capped so the split stays inside the block; a
    // block under 80 bytes goes whole into .hdr.
    const size_t headerLength =
        e.block.size() >= 80 ? std::min<size_t>(e.block.size(), (e.block[32] << 8) | e.block[33]) : e.block.size();
    const std::string base = serial + "\\" + e.folder + "\\" + e.key;
    if (e.hdrFile) files[base + ".hdr"] = EventFile(Bytes(e.block.begin(), e.block.begin() + static_cast<long>(headerLength)));
    if (e.datFile) files[base + ".dat"] = EventFile(Bytes(e.block.begin() + static_cast<long>(headerLength), e.block.end()));
  }
  return files;
}

void WriteStationFolder(const std::filesystem::path& root, const StationFileMap& files) {
  for (const auto& [name, bytes] : files) {
    std::filesystem::path path = root;
    size_t start = 0;
    while (start <= name.size()) {
      size_t end = name.find('\\', start);
      if (end == std::string::npos) end = name.size();
      if (end > start) path /= name.substr(start, end - start);
      start = end + 1;
    }
    // ofstream creates no folders, so they must exist first.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace datalogsim
