/*
 * Stores event records as raw byte blocks read through little-endian helpers, and manages lists of
 * them: saving to a binary image, parsing it back and merging a downloaded list into the kept one.
 * Lists are matched and sorted by a six-byte record date, stored from year down to second so that
 * memcmp gives time order. Parsing fills a separate object, so a refused image leaves the current
 * list as it was.
 */
#include "calreport/records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/byte_io.h"
#include "platform/text.h"

namespace calreport {

// An offset outside the span yields 0, which a caller can't tell from a stored zero.
uint16_t U16(std::span<const uint8_t> b, size_t off) {
  velmora::ByteReader r(b);
  uint16_t v = 0;
  if (!r.seek(off) || !r.u16le(v)) return 0;
  return v;
}

uint32_t U32(std::span<const uint8_t> b, size_t off) {
  velmora::ByteReader r(b);
  uint32_t v = 0;
  if (!r.seek(off) || !r.u32le(v)) return 0;
  return v;
}

// The offset is checked first because b.size() - off is unsigned and would wrap to a huge size.
void PutU16(std::span<uint8_t> b, size_t off, uint16_t v) {
  if (off > b.size()) return;
  velmora::ByteWriter w(b.data() + off, b.size() - off);
  w.u16le(v);
}

void PutU32(std::span<uint8_t> b, size_t off, uint32_t v) {
  if (off > b.size()) return;
  velmora::ByteWriter w(b.data() + off, b.size() - off);
  w.u32le(v);
}

// The field ends at its first zero byte or at its full width, so a completely filled field needs
// no terminator. The width is cut to the bytes that exist.
std::string FixedText(std::span<const uint8_t> b, size_t off, size_t width) {
  if (off >= b.size()) return {};
  width = std::min(width, b.size() - off);
  const char* p = reinterpret_cast<const char*>(b.data() + off);
  return velmora::fromAnsi(std::string_view(p, strnlen(p, width)));
}

namespace {

// The month must be 1 to 12, as it indexes the table. Century years count as leap only when
// divisible by 400: 2000 has a February 29, 2100 does not.
int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return days[month - 1];
}

}  // namespace

bool IsValidDate3(const uint8_t* d) {
  if (!d) return false;
  int year = 2000 + d[0], month = d[1], day = d[2];
  // The month range is tested before DaysInMonth is called, which keeps the table index in bounds.
  return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

bool IsValidRecordDate(const uint8_t* d) {
  return IsValidDate3(d) && d[3] < 24 && d[4] < 60 && d[5] < 60;
}

EventAll::EventAll() { Reset(); }

void EventAll::Reset() {
  entry.fill(0);
  source.fill(0);
  results.clear();
  gases.clear();
  detailsPresent = 0;
  dateText.fill(0);
}

std::u16string EventAll::DateText() const {
  size_t n = 0;
  while (n < dateText.size() && dateText[n]) ++n;
  return std::u16string(dateText.data(), n);
}

// Sets both forms of the record's date, the text and the six bytes in the source block. With a
// null date6 it takes the later valid date of the calibration and bump dates; if neither is valid,
// the calibration bytes are used as they are.
void EventAll::SetRecordDate(const uint8_t* date6) {
  uint8_t chosen[6];
  if (date6) {
    std::memcpy(chosen, date6, 6);
  } else {
    const uint8_t* cal = entry.data() + entry::kCalDate;
    const uint8_t* bump = entry.data() + entry::kBumpDate;
    bool calOk = IsValidRecordDate(cal), bumpOk = IsValidRecordDate(bump);
    const uint8_t* pick = cal;
    // Equal dates pick the bump date, since the comparison is >= 0.
    if (calOk && bumpOk) pick = std::memcmp(bump, cal, 6) >= 0 ? bump : cal;
    else if (bumpOk) pick = bump;
    std::memcpy(chosen, pick, 6);
  }
  char text[64];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", chosen[0] + 2000, chosen[1], chosen[2],
                chosen[3], chosen[4], chosen[5]);
  dateText.fill(0);
  // Nineteen characters is the length of "2024/03/15 10:30:05". The array was zeroed just before,
  // so the rest stays zero.
  for (size_t i = 0; i < 19 && text[i]; ++i) dateText[i] = static_cast<char16_t>(text[i]);
  std::memcpy(source.data() + source::kDate, chosen, 6);
}

bool EventAll::IsSameDate(const EventAll& other) const {
  return std::memcmp(source.data() + 4, other.source.data() + 4, 8) == 0;
}

// The source block takes no part, so records that differ only there count as the same. Of each gas
// item only the first 68 bytes are compared.
bool EventAll::IsSameRecord(const EventAll& o) const {
  if (detailsPresent != o.detailsPresent || dateText != o.dateText || entry != o.entry) return false;
  if (results != o.results || gases.size() != o.gases.size()) return false;
  for (size_t i = 0; i < gases.size(); ++i)
    if (std::memcmp(gases[i].data(), o.gases[i].data(), 68) != 0) return false;
  return true;
}

// Masking the slot to 0..31 keeps the shift defined. The mask word has 16 bits, so slots 16 to 31
// read as disabled; a slot byte of 35 tests bit 3.
bool EventAll::IsEnabled(const BumpCaliResDat& r) const {
  unsigned bit = r[result::kSlot] & 31u;
  return (U16(entry, entry::kEnabledMask) >> bit & 1u) != 0;
}

// Bits 0 to 3 of the tests-done word are the calibration tests and bit 4 is the bump test, which
// is why HasBumpResults uses 0x10.
bool EventAll::HasCalibrationResults() const {
  return std::any_of(results.begin(), results.end(),
                     [&](const auto& r) { return IsEnabled(r) && (U16(r, result::kTestsDone) & 0x0F); });
}

bool EventAll::HasBumpResults() const {
  return std::any_of(results.begin(), results.end(),
                     [&](const auto& r) { return IsEnabled(r) && (U16(r, result::kTestsDone) & 0x10); });
}

// A test whose done bit is clear is not reported as missed. Each test has its own 16-bit failure
// word, so test 3 reads at kFailureBits + 6, and bit 2 or 3 there means missed.
bool IsTestMissed(const BumpCaliResDat& r, int testBit) {
  if (!(U16(r, result::kTestsDone) >> testBit & 1u)) return false;
  uint16_t failure = U16(r, result::kFailureBits + 2 * static_cast<size_t>(testBit));
  return (failure & 0x0C) != 0;
}

// Bit 0 of either policy byte switches the check on; without it missed tests are no violation.
// Sensors that are not enabled are skipped.
bool EventAll::HasPolicyViolation() const {
  if (!((entry[entry::kCalPolicy] | entry[entry::kBumpPolicy]) & 1)) return false;
  for (const auto& r : results) {
    if (!IsEnabled(r)) continue;
    for (int bit = 0; bit <= 4; ++bit)
      if (IsTestMissed(r, bit)) return true;
  }
  return false;
}

void CModuleData::Reset() {
  modified = 0;
  records.clear();
}

// The layout must match ParseModelImage field for field. The 564 bytes are a record's fixed part:
// its entry, two counts, detailsPresent and the date text. The leading length excludes its own
// four bytes and the source blocks at the end, so an empty list writes 4, then a count of 0.
std::vector<uint8_t> CModuleData::SaveModelStream() const {
  size_t length = 6;
  for (const auto& r : records) length += 564 + kGasItemSize * r.gases.size() + kEntrySize * r.results.size();
  velmora::ByteWriter w;
  w.u32le(static_cast<uint32_t>(length - 4));
  w.u16le(static_cast<uint16_t>(records.size()));
  for (const auto& r : records) {
    w.bytes(r.entry.data(), r.entry.size());
    w.u32le(static_cast<uint32_t>(r.gases.size()));
    for (const auto& g : r.gases) w.bytes(g.data(), g.size());
    w.u32le(static_cast<uint32_t>(r.results.size()));
    for (const auto& s : r.results) w.bytes(s.data(), s.size());
    w.u32le(r.detailsPresent);
    for (char16_t c : r.dateText) w.u16le(c);
  }
  // Source blocks follow all the records rather than sitting inside each one, so the parser can
  // recognise them by the number of bytes left.
  for (const auto& r : records) w.bytes(r.source.data(), kStoredSourceSize);
  return w.take();
}

std::optional<CModuleData> ParseModelImage(std::span<const uint8_t> image) {
  velmora::ByteReader in(image);
  uint32_t announced = 0;
  uint16_t count = 0;
  if (!in.u32le(announced) || !in.u16le(count)) return std::nullopt;
  // Every record takes at least 564 bytes: a count the image cannot hold is
  // refused before anything is made for it.
  if (size_t{count} * 564 > in.remaining()) return std::nullopt;
  CModuleData set;
  set.records.resize(count);
  for (auto& r : set.records) {
    uint32_t g = 0, n = 0;
    if (!in.bytes(r.entry.data(), kEntrySize) || !in.u32le(g)) return std::nullopt;
    // Dividing the remaining bytes avoids an overflow that g * kGasItemSize could hit, and limits
    // the resize to items the image can hold. It also guarantees the item reads below have enough
    // data.
    if (g > in.remaining() / kGasItemSize) return std::nullopt;
    r.gases.resize(g);
    for (auto& item : r.gases) in.bytes(item.data(), kGasItemSize);
    if (!in.u32le(n) || n > in.remaining() / kEntrySize) return std::nullopt;
    r.results.resize(n);
    for (auto& s : r.results) in.bytes(s.data(), kEntrySize);
    if (!in.u32le(r.detailsPresent)) return std::nullopt;
    for (auto& c : r.dateText) {
      uint16_t u = 0;
      if (!in.u16le(u)) return std::nullopt;
      c = u;
    }
  }
  // Older images end after the records; the source blocks are there only
  // when exactly all of them are.
  if (count > 0 && in.remaining() == size_t{count} * kStoredSourceSize)
    for (auto& r : set.records) in.bytes(r.source.data(), kStoredSourceSize);
  return set;
}

bool CModuleData::LoadModelStream(std::span<const uint8_t> image) {
  auto fresh = ParseModelImage(image);
  if (!fresh) return false;
  records = std::move(fresh->records);
  return true;
}

// Position matters here: the same dates in a different order count as different lists.
bool CModuleData::IsSameDateList(const CModuleData& other) const {
  if (records.size() != other.records.size()) return false;
  for (size_t i = 0; i < records.size(); ++i)
    if (std::memcmp(records[i].RecordDate(), other.records[i].RecordDate(), 6) != 0) return false;
  return true;
}

bool CModuleData::ContainsDate(const EventAll& record) const {
  return std::any_of(records.begin(), records.end(),
                     [&](const EventAll& r) { return std::memcmp(r.RecordDate(), record.RecordDate(), 6) == 0; });
}

bool CModuleData::RemoveAt(size_t start, size_t count) {
  // The second test subtracts instead of adding start and count, which could overflow. Removing
  // zero records at the very end succeeds.
  if (start > records.size() || count > records.size() - start) return false;
  records.erase(records.begin() + static_cast<long>(start), records.begin() + static_cast<long>(start + count));
  return true;
}

// Builds the new list from the downloaded records, pairing each with a kept record of the same
// date, then adds unmatched kept records that have details. Duplicate station events are dropped
// last, before sorting.
void CModuleData::MergeDownloaded(const CModuleData& downloaded) {
  modified = 1;
  std::vector<EventAll> kept = std::move(records);
  std::vector<EventAll> merged;
  merged.reserve(downloaded.records.size() + kept.size());
  for (const EventAll& d : downloaded.records) {
    EventAll fresh = d;
    auto match = std::find_if(kept.begin(), kept.end(), [&](const EventAll& k) {
      return std::memcmp(k.RecordDate(), d.RecordDate(), 6) == 0;
    });
    if (match != kept.end()) {
      // A kept record's details survive a list that only names it; details
      // the device has just sent are not thrown away for an empty kept copy.
      if (match->detailsPresent || !d.detailsPresent) {
        // The kept record supplies the details, but the source block comes from the new download.
        Block384 ownSource = d.source;
        fresh = *match;
        fresh.source = ownSource;
      }
      // A matched record leaves the kept list, so it can't pair with a second download of the same
      // date or be added again below.
      kept.erase(match);
    }
    merged.push_back(std::move(fresh));
  }
  // What the device no longer lists but was downloaded in full stays: the
  // station or instrument may have dropped it from its memory.
  for (EventAll& k : kept)
    if (k.detailsPresent) merged.push_back(std::move(k));

  // A station event that repeats a calibration-list record's two dates is the
  // same test seen twice.
  for (size_t i = 0; i < merged.size(); ++i) {
    const EventAll& a = merged[i];
    if (a.Source() != kSourceStationList) continue;
    const uint8_t* cal = a.entry.data() + entry::kCalDate;
    const uint8_t* bump = a.entry.data() + entry::kBumpDate;
    static const uint8_t zeros[6] = {};
    // With both dates zero there is nothing to identify the test by, and it would match any other
    // record whose two dates are empty.
    if (std::memcmp(cal, zeros, 6) == 0 && std::memcmp(bump, zeros, 6) == 0) continue;
    // Erasing at j leaves element i in place, so a, cal and bump stay valid. After an erase j is
    // not advanced, because the next record has moved into that position.
    for (size_t j = i + 1; j < merged.size();) {
      const EventAll& b = merged[j];
      if (b.Source() != kSourceStationList && std::memcmp(b.source.data() + 80, cal, 6) == 0 &&
          std::memcmp(b.source.data() + 72, bump, 6) == 0)
        merged.erase(merged.begin() + static_cast<long>(j));
      else
        ++j;
    }
  }
  // Stability keeps records with equal dates in merge order, downloaded ones ahead of those only
  // kept.
  std::stable_sort(merged.begin(), merged.end(), [](const EventAll& x, const EventAll& y) {
    return std::memcmp(x.RecordDate(), y.RecordDate(), 6) < 0;
  });
  records = std::move(merged);
}

}  // namespace calreport
