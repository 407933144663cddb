// Any record bytes through the predicates and the four documents: the
// builders stay inside the record and the writers take what they built.
#include <cstdint>
#include <cstring>

#include "calreport/lang_manager.h"
#include "calreport/report_builders.h"

// Cuts the input into one record (the entry, a sensor count, a gas count, then that many blocks),
// runs the predicates on it, and has all four builders write into one document that both writers
// then render.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace calreport;
  EventAll record;
  size_t pos = 0;
  auto take = [&](uint8_t* out, size_t n) {
    // Clamping to what is left keeps pos at or below size, so a short input leaves the tail of a
    // block unwritten.
    const size_t k = std::min(n, size - pos);
    std::memcpy(out, data + pos, k);
    pos += k;
  };
  take(record.entry.data(), kEntrySize);
  // The remainder bounds the count to 0..8, so a byte of 20 gives 2 sensors; an input of 384 bytes
  // or fewer gives none.
  const uint8_t sensors = pos < size ? data[pos++] % 9 : 0;
  const uint8_t gases = pos < size ? data[pos++] % 7 : 0;
  for (uint8_t i = 0; i < sensors; ++i) {
    record.results.emplace_back();
    take(record.results.back().data(), kEntrySize);
  }
  for (uint8_t i = 0; i < gases; ++i) {
    record.gases.emplace_back();
    take(record.gases.back().data(), kGasItemSize);
  }
  // Must follow the filling of the entry, because null makes the date come from the entry's own
  // bytes.
  record.SetRecordDate(nullptr);
  (void)record.HasCalibrationResults();
  (void)record.HasBumpResults();
  (void)record.HasPolicyViolation();
  CLangManager labels{"no-language-file.ini", "report", 0};
  InputModuleData instrument{};
  ReportContext ctx{ValueContext{&instrument, nullptr, nullptr}, labels};
  modkit::ReportDocument doc;
  BuildCalibrationCertificate(record, doc, ctx);
  BuildBumpTestCertificate(record, doc, ctx);
  BuildRawCalibrationReport(record, doc, ctx, true);
  BuildViolationReport(record, doc, ctx);
  (void)doc.ToRtf();
  (void)doc.ToUtf16Text();
  return 0;
}
