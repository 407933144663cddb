// The station bytes detection reads: the four description files, each
// instrument's SubModule.sys and a sub-module reply. Input: four files, each
// a u16le length and its bytes, then the rest for SubModule.sys and the reply.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "detect_fixture.h"
#include "hostcore/detection_host.h"
#include "hostcore/identity_reader.h"
#include "hostcore/module_record.h"
#include "hostcore/station_access.h"
#include "platform/byte_io.h"

using namespace hostcore;

// One input runs the whole chain: the four files fill the station model, its records give identity
// and topology, and those feed the module record and the relay topology. No result is checked, so
// a run fails only by crashing or by tripping a sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmora::ByteReader in(data, size);
  static const char* const names[] = {"System.sys", "Controller.sys", "Cradle.sys", "Instrument.sys"};
  stationsim::StationFiles files;
  for (const char* name : names) {
    uint16_t length = 0;
    // An input cut short here ends the run before a model exists.
    if (!in.u16le(length) || !in.has(length)) return 0;
    std::vector<uint8_t> bytes;
    in.bytes(bytes, length);
    files.put(name, bytes);
  }
  std::vector<uint8_t> rest;
  in.bytes(rest, in.remaining());

  detecttest::FilesLink link(files);
  station::COmbrel2 model(&link);
  model.setPauses(0, 0);
  if (ReadStationFiles(model) == 0) {
    for (size_t i = 0; i < model.instrument().count(); ++i) {
      const uint8_t* r = model.instrument().records.data() + i * model.instrument().recordSize;
      // The serial is the first 16 bytes of the record and may lack a terminator, so strnlen
      // bounds it.
      std::string serial(reinterpret_cast<const char*>(r), strnlen(reinterpret_cast<const char*>(r), 16));
      files.put(serial + "\\SubModule.sys", rest);
    }
    DetectedListHost host;
    DetectedInstrument element;
    // This byte is also the first one of SubModule.sys, so one change moves both.
    element.info.link.cradle = rest.empty() ? 0 : rest[0];
    ReadInstrumentIdentity(1, nullptr, element.info.link, element, &model, host);
    std::vector<uint8_t> stored;
    if (SerializeTopology(element.topology, stored)) {
      StationTopology back;
      ParseTopology(stored.data(), stored.size(), back);
    }
    ModuleRecordHost mh;
    const StationTopology& t = element.topology;
    if (t.instruments) {
      for (size_t i = 0; i < t.instruments->count(); ++i) {
        StationRecord chosen{};
        std::memcpy(chosen.data(), t.instruments->record(i), chosen.size());
        InstrumentInfoToGet current = element.info;
        BuildModuleDataStation(mh, current, t, chosen);
      }
    }
    // The relay is a copy, so element.info stays apart from the record being rebuilt.
    DetectedInstrument relay = element;
    BuildRelayTopology(relay, element.info);
  }
  // This runs even when the station files were refused. The null host leaves no radio table to
  // look in.
  for (uint8_t revision : {1, 2}) {
    SubModuleInfo s;
    ParseSubModuleReply(rest.data(), rest.size(), revision, s, nullptr);
  }
  return 0;
}
