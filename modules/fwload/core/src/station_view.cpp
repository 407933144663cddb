/*
 * Turns the raw records of a station's system files into lists of controllers, cradles and
 * instruments, and builds a choice of serial numbers from them. ReadStationLists loads four files
 * through the model and follows the indexes in the first System record; ListForSelector and
 * ListForKind then pick one list, and SerialChoices filters it by instrument id. Texts and ids sit
 * at fixed byte offsets, so they rely on RecordAt refusing records of another size.
 */
#include "fwload/station_view.h"

#include <algorithm>
#include <cstring>

#include "fwload/programmer_config.h"
#include "station/ombrel2.h"

namespace fwload {

namespace {

uint32_t LE32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

std::string Text(const uint8_t* p, size_t max) {
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), max));
}

// Record n (counted from 1) of a description file, when it has one.
bool RecordAt(const station::FileStructure& file, uint32_t n, StationRecord& out) {
  // Index 0 stands for no record. The size test makes the copied length equal to the length of
  // out.
  if (n == 0 || n > file.count() || file.recordSize != out.size()) return false;
  std::memcpy(out.data(), file.records.data() + (n - 1) * file.recordSize, out.size());
  return true;
}

}  // namespace

std::string RecordSerial(const StationRecord& r) { return Text(r.data(), 16); }
uint32_t RecordInstrumentId(const StationRecord& r) { return NormaliseInstrumentId(LE32(r.data() + 16)); }

std::string StationName(const StationRecord& c) { return Text(c.data() + 36, 32) + "(" + Text(c.data(), 16) + ")"; }

int ReadStationLists(station::COmbrel2& model, StationLists& out) {
  out = StationLists{};
  if (int rc = model.ReadSystemSys()) return rc;
  if (int rc = model.ReadControllerSys()) return rc;
  if (int rc = model.ReadCradleSys()) return rc;
  if (int rc = model.ReadInstrumentSys()) return rc;
  const auto& system = model.system();
  if (system.count() == 0) return 0;
  const uint8_t* first = system.records.data();
  StationRecord r;
  if (RecordAt(model.controller(), LE32(first), r)) {
    out.controllers.push_back(r);
    out.controller = r;
  }
  // A System.sys record has room for ten slots of two indexes after its
  // controller index; a larger count in the header is not believed.
  const size_t slots = std::min<size_t>(system.header[36], (system.recordSize - 4) / 8);
  for (size_t k = 0; k < slots; ++k) {
    const uint32_t cradle = LE32(first + 4 + 8 * k);
    const uint32_t instrument = LE32(first + 8 + 8 * k);
    // A slot without a valid cradle is passed over together with its instrument, and an instrument
    // can be missing on its own, so equal positions in the two lists need not belong together.
    if (!RecordAt(model.cradle(), cradle, r)) continue;
    out.cradles.push_back(r);
    if (RecordAt(model.instrument(), instrument, r)) out.instruments.push_back(r);
  }
  return 0;
}

const std::vector<StationRecord>& ListForSelector(const StationLists& l, uint8_t selector) {
  if (selector == 0) return l.controllers;
  return selector <= 80 ? l.cradles : l.instruments;
}

const std::vector<StationRecord>& ListForKind(const StationLists& l, int kind) {
  if (kind == 0) return l.controllers;
  return kind == 1 ? l.cradles : l.instruments;
}

std::vector<std::string> SerialChoices(const StationLists& lists, uint8_t selector, uint32_t instrumentId,
                                       const std::string& ownSerial, int* selected) {
  std::vector<std::string> out;
  const uint32_t wanted = NormaliseInstrumentId(instrumentId);
  // Each match goes in front, so matching records 1, 2, 3 come out as 3, 2, 1.
  for (const auto& r : ListForSelector(lists, selector))
    if (RecordInstrumentId(r) == wanted) out.insert(out.begin(), RecordSerial(r));
  auto it = std::find(out.begin(), out.end(), ownSerial);
  if (it == out.end()) {
    // The insertion invalidates the iterator, hence the new one below.
    out.insert(out.begin(), ownSerial);
    it = out.begin();
  }
  if (selected) *selected = static_cast<int>(it - out.begin());
  return out;
}

}  // namespace fwload
