// Station file images and open/read replies from a station that says anything:
// the file parsers on the bytes themselves, then the model's loaders on files
// and replies replayed from the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "station/ombrel2.h"

namespace {
class ReplayLink : public station::StationLink {
public:
  ReplayLink(const uint8_t* d, size_t n) : data_(d, d + n) {}
  int DetectInstrument(DxbHeader&, uint8_t) override { return 1; }
  void ClearBuffer(uint8_t) override {}
  uint8_t GetCommandRevision(uint16_t) override { return 255; }
  void DumpText(std::string_view) override {}
  bool SendAndRecv3(DxbHeader, uint32_t, const void*, int, uint32_t*, const uint8_t** reply, int* len,
                    int) override {
    // Each reply: one length byte (0xFF = no answer) and that many bytes.
    if (pos_ >= data_.size()) return false;
    uint8_t n = data_[pos_++];
    if (n == 0xFF) return false;
    size_t take = std::min<size_t>(n, data_.size() - pos_);
    last_.assign(data_.begin() + pos_, data_.begin() + pos_ + take);
    pos_ += take;
    last_.resize(last_.size() + 1100, 0x5A);  // chunk replies of any size
    *reply = last_.data();
    *len = static_cast<int>(take + (n & 1 ? 1100 : 0));
    return true;
  }

private:
  std::vector<uint8_t> data_, last_;
  size_t pos_ = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  station::FileStructure f;
  station::ParseDescriptionFile(bytes, true, f);
  station::ParseDescriptionFile(bytes, false, f);
  station::List_File_Structure list;
  station::ParseListFile(bytes, list);
  station::EventFile eventFile;
  station::ParseEventFile(bytes, eventFile);
  // List entries as event keys, flags and paths.
  station::Instrumet fromImage;
  for (const auto& entry : list.entries) {
    station::EntryBaseName(entry);
    station::EntryFolder(entry);
    auto event = std::make_unique<station::Event>();
    event->entry = entry;
    fromImage.AddOrUpdateEvent(std::move(event));
  }
  ReplayLink link(data, size);
  station::COmbrel2 model(&link);
  model.setPauses(0, 0);
  // Each kind's loader on a reused structure, then the main files with
  // their parts.
  station::System_File_Structure sys;
  station::Controller_File_Structure controller;
  station::Cradle_File_Structure cradle;
  station::Instr_File_Structure instruments;
  model.LoadSystemFile("System.sys", sys);
  model.LoadControllerFile("Controller.sys", controller);
  model.LoadCradleFile("Cradle.sys", cradle);
  model.LoadInstrumentFile("Instrument.sys", instruments);
  model.LoadSystemFile("System.sys.000", sys);
  model.ReadSystemSys();
  model.ReadControllerSys();
  uint8_t block[4224];
  model.ReadSubModuleSys("SN", block);
  // Lists and the event files they point to, all from the same replies.
  model.ReadInstrumentSys();
  station::Instrumet instrument;
  model.FindInstrumentEventList("SN", instrument);
  std::vector<station::ListEntry> entries;
  model.ReadEventList("Event.lst", "SN", entries);
  model.LoadListFile("Event.lst", "SN", instrument.eventList);
  model.ReadInstrumentEvents("SN", instrument);
  model.ReadEventDataAt("SN", instrument, 1u << 20);
  uint8_t sensor[2176];
  model.ReadSensorSys("SN", sensor);
  uint8_t map[1268];
  model.ReadMapFile("Global\\a.map", map);
  station::FileStructure opr;
  model.ReadOperationFile("Global\\a.opr", opr);
  return 0;
}
