// Any run of calibration list entries and any record header: the parser
// stays inside the bytes, keeps at most the gases the record announces and
// gives a record whose image round-trips.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "calreport/download.h"
#include "calreport/record_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  auto header = calreport::RecordHeader::From(bytes);
  const bool valid = header.IsValid();
  header.ToHostOrder();
  if (header.IsValid() != valid) std::abort();
  (void)header.Date();
  (void)header.VerifySums(size > 80 ? bytes.subspan(80) : std::span<const uint8_t>());

  calreport::EventAll record;
  const uint8_t* date = size >= 6 ? data : nullptr;
  if (calreport::ParseBumpCalEntries(bytes, record, date) != 0) return 0;
  if (record.gases.size() > record.entry[calreport::entry::kGasCount]) std::abort();
  if ((1 + record.results.size()) * calreport::kEntrySize > size) std::abort();
  calreport::CModuleData set;
  set.records.push_back(record);
  auto again = calreport::ParseModelImage(set.SaveModelStream());
  if (!again || again->records.size() != 1 || !again->records[0].IsSameRecord(record)) std::abort();
  return 0;
}
