/*
 * Keeps a configuration as fixed byte areas and gives typed access to the fields in them.
 * ByteBlock reads and writes numbers, text, times and raw bytes at a field's offset, low byte
 * first; CModuleData combines the sensors, the item area and the extension, and converts them to
 * and from one flat image. A field that does not fit in its block reads as empty or zero, and
 * writes to it are ignored.
 */
#include "cfgbasic/module_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cfgbasic {

template <size_t N>
uint32_t ByteBlock<N>::Get(Field f) const {
  if (!Inside(f)) return 0;
  uint32_t v = 0;
  // The bytes 34 12 give 0x1234. Fields wider than 4 bytes yield only their first four.
  for (size_t i = 0; i < std::min<size_t>(f.width, 4); ++i) v |= uint32_t(bytes_[f.offset + i]) << (8 * i);
  return v;
}

template <size_t N>
void ByteBlock<N>::Set(Field f, uint32_t value) {
  if (!Inside(f)) return;
  // Value bits beyond the field width are cut off: 0x1FF in a one-byte field is stored as 0xFF.
  for (size_t i = 0; i < std::min<size_t>(f.width, 4); ++i) bytes_[f.offset + i] = uint8_t(value >> (8 * i));
}

template <size_t N>
std::u16string ByteBlock<N>::GetText(Field f) const {
  std::u16string out;
  if (!Inside(f)) return out;
  for (size_t i = 0; i + 1 < f.width; i += 2) {
    char16_t c = char16_t(bytes_[f.offset + i] | (bytes_[f.offset + i + 1] << 8));
    if (c == 0) break;
    out.push_back(c);
  }
  // The last unit of the field is always the terminator.
  if (out.size() > size_t(f.width / 2) - 1) out.resize(size_t(f.width / 2) - 1);
  return out;
}

template <size_t N>
void ByteBlock<N>::SetText(Field f, std::u16string_view text) {
  if (!Inside(f)) return;
  // Clearing the whole field first removes the rest of a longer old text and leaves the terminator
  // in place. A 20-byte field holds at most 9 units.
  std::fill_n(bytes_.begin() + f.offset, f.width, uint8_t(0));
  size_t units = std::min(text.size(), size_t(f.width / 2) - 1);
  for (size_t i = 0; i < units; ++i) {
    bytes_[f.offset + 2 * i] = uint8_t(text[i]);
    bytes_[f.offset + 2 * i + 1] = uint8_t(text[i] >> 8);
  }
}

template <size_t N>
SystemTime ByteBlock<N>::GetTime(Field f) const {
  SystemTime t;
  if (!Inside(f) || f.width < 16) return t;
  // A time is eight 16-bit words in the order of the Windows SYSTEMTIME structure, which is why 16
  // bytes are required.
  auto w = [&](int i) { return uint16_t(bytes_[f.offset + 2 * i] | (bytes_[f.offset + 2 * i + 1] << 8)); };
  t.wYear = w(0);
  t.wMonth = w(1);
  t.wDayOfWeek = w(2);
  t.wDay = w(3);
  t.wHour = w(4);
  t.wMinute = w(5);
  t.wSecond = w(6);
  t.wMilliseconds = w(7);
  return t;
}

template <size_t N>
void ByteBlock<N>::SetTime(Field f, const SystemTime& t) {
  if (!Inside(f) || f.width < 16) return;
  const uint16_t words[8] = {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
  for (int i = 0; i < 8; ++i) {
    bytes_[f.offset + 2 * i] = uint8_t(words[i]);
    bytes_[f.offset + 2 * i + 1] = uint8_t(words[i] >> 8);
  }
}

template <size_t N>
std::span<const uint8_t> ByteBlock<N>::Raw(Field f) const {
  if (!Inside(f)) return {};
  // A view into the block, not a copy: it shows later writes and must not outlive the block.
  return std::span<const uint8_t>(bytes_.data() + f.offset, f.width);
}

template <size_t N>
void ByteBlock<N>::SetRaw(Field f, std::span<const uint8_t> data) {
  if (!Inside(f)) return;
  // Data shorter than the field is padded with zeros, longer data is cut.
  std::fill_n(bytes_.begin() + f.offset, f.width, uint8_t(0));
  std::copy_n(data.begin(), std::min<size_t>(data.size(), f.width), bytes_.begin() + f.offset);
}

// The member templates are defined in this source file, so each block size used elsewhere has to
// be instantiated here or linking fails.
template class ByteBlock<kItemAreaSize>;
template class ByteBlock<kExtensionSize>;
template class ByteBlock<kSensorRecordSize>;

void StruSensor::UpdateFormat() {
  // Treats 0 and negative divisors as 1, since log10 has no finite result for them.
  int32_t divisor = std::max(Divisor(), 1);
  // Adding 0.5 rounds to the nearest whole number, so a logarithm slightly below 3 for 1000 is not
  // cut to 2. A divisor of 100 gives 2 decimals and the format "%.2f".
  int decimals = static_cast<int>(std::log10(double(divisor)) + 0.5);
  rec.Set(sensor::kDecimals, uint32_t(decimals));
  char text[16];
  std::snprintf(text, sizeof text, "%%.%df", decimals);
  std::u16string wide(text, text + std::char_traits<char>::length(text));
  rec.SetText(sensor::kNumberFormat, wide);
}

double StruSensor::ToDisplayValue(uint32_t raw) const {
  return double(raw) / double(std::max(Divisor(), 1));
}

std::string StruSensor::FormatValue(uint32_t raw) const {
  // Only the decimals are taken from the stored format: the format text
  // itself comes from a file and is never used as one.
  int decimals = std::clamp(Decimals(), 0, 3);
  char text[64];
  // A raw 125 with divisor 10 and one decimal prints as 12.5.
  std::snprintf(text, sizeof text, "%.*f", decimals, ToDisplayValue(raw));
  return text;
}

CModuleData::CModuleData() { items.Set(item::kSyncWithPc, 1); }

void CModuleData::CopyFrom(const CModuleData& other) {
  sensors = other.sensors;
  items = other.items;
  extension = other.extension;
  displaySerial = other.displaySerial;
}

// The image is a 4-byte length, lowest byte first, that does not count itself, then the sensor
// count, the sensor records, the item area and the extension. Unpack depends on this order.
std::vector<uint8_t> CModuleData::Pack() const {
  const size_t n = sensors.size();
  const size_t total = ImageSize(n);
  std::vector<uint8_t> image;
  image.reserve(total);
  const uint32_t length = uint32_t(total - 4);
  for (int i = 0; i < 4; ++i) image.push_back(uint8_t(length >> (8 * i)));
  image.push_back(uint8_t(n));
  for (const auto& s : sensors) image.insert(image.end(), s.rec.bytes().begin(), s.rec.bytes().end());
  image.insert(image.end(), items.bytes().begin(), items.bytes().end());
  image.insert(image.end(), extension.bytes().begin(), extension.bytes().end());
  return image;
}

bool CModuleData::Unpack(std::span<const uint8_t> image, bool is3GPID) {
  if (image.size() < kImageHead) return false;
  const size_t n = image[4];
  if (n > kMaxSensors) return false;
  size_t pos = kImageHead;
  if (image.size() < pos + kSensorRecordSize * n) return false;

  // Records go into a separate vector, and the size checks come before it, so a rejected image
  // changes nothing.
  std::vector<StruSensor> fresh(n);
  for (auto& s : fresh) {
    std::copy_n(image.begin() + pos, kSensorRecordSize, s.rec.bytes().begin());
    // Replaces the decimals and format text from the image with ones derived from its divisor.
    s.UpdateFormat();
    pos += kSensorRecordSize;
  }
  sensors = std::move(fresh);
  // An image may end inside the item area; the bytes it lacks keep their current values.
  const size_t itemBytes = std::min(kItemAreaSize, image.size() - pos);
  std::copy_n(image.begin() + pos, itemBytes, items.bytes().begin());
  pos += itemBytes;
  // The extension is taken only from an image of exactly the full size. With any other size the
  // present extension stays.
  if (image.size() == ImageSize(n)) std::copy_n(image.begin() + pos, kExtensionSize, extension.bytes().begin());
  MakeDisplaySerial(is3GPID);
  return true;
}

void CModuleData::MakeDisplaySerial(bool is3GPID) {
  // No other item gives the display serial of the other families: without
  // this their serial number would be shown, printed and sent empty.
  std::u16string serial = items.GetText(item::kSensorSn);
  // A 10-unit serial of a 3GPID instrument gains two units and is shown with 12; other lengths are
  // shown as they are.
  displaySerial = is3GPID && serial.size() == 10 ? u"S0" + serial : serial;
  if (displaySerial.size() > 19) displaySerial.resize(19);
}

}  // namespace cfgbasic
