/*
 * Interprets an InputModuleData record without talking to a device: it sorts the instrument id
 * into families, formats times, converts gamma units and builds the paths of driver and language
 * files. Some family tests look at one model byte from the id's upper half, others at the whole
 * normalised id. Date and time pictures come from the record, and its useSvUnit switch decides how
 * gamma units are shown. The exported functions accept a null record and fall back to a default
 * answer.
 */
#include "corehelp/input_module_data.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "picture_format.h"
#include "platform/folders.h"
#include "text_util.h"

using namespace corehelp;
namespace fs = std::filesystem;

namespace {

// The top byte wins, and the one below stands in when it is zero: 0x41000000 and 0x00410000 both
// give 'A'.
uint8_t modelCode(uint32_t id) {
  uint8_t b3 = static_cast<uint8_t>(id >> 24), b2 = static_cast<uint8_t>(id >> 16);
  return b3 ? b3 : b2;
}
uint8_t model(const InputModuleData* d) { return d ? modelCode(d->id) : 0; }

// The low half must be zero too: for 5 and the range 1 to 0x0A, a normalised 0x05030000 passes and
// 0x05030001 does not.
bool normalisedIs(const InputModuleData* d, uint8_t b3, uint8_t b2lo, uint8_t b2hi) {
  if (!d) return false;
  uint32_t n = normalisedInstrumentId(d->id);
  uint8_t n3 = static_cast<uint8_t>(n >> 24), n2 = static_cast<uint8_t>(n >> 16);
  return n3 == b3 && n2 >= b2lo && n2 <= b2hi && (n & 0xFFFF) == 0;
}

// Ids below 256 get two digits, others eight: 5 is "05". File names are built from this text, so
// its width and upper case matter.
std::string idText(uint32_t normalised) {
  char b[16];
  std::snprintf(b, sizeof b, normalised < 256 ? "%02X" : "%08X", normalised);
  return b;
}

// Brings a value to the scale that targetDivisor divides from; codes not listed count as 1.
double sourceFactor(uint8_t c) {
  switch (c) {
    case 9: case 27: return 100;
    case 21: case 29: return 1e5;
    case 24: case 31: return 1e8;
    case 22: case 23: case 30: case 34: case 37: return 1000;
    case 25: case 26: case 32: case 35: case 38: return 1e6;
    default: return 1;
  }
}

// The order of the tests matters, because the target is looked at before some of the source codes.
// From 37 to 21 the target decides, giving 1e5; from 34 to 34 the source test gives 1000, which
// cancels the source factor.
double targetDivisor(uint8_t from, uint8_t to) {
  if (to == 9 || to == 27) return 100;
  if (to == 21 || to == 29) return 1e5;
  if (to == 24 || to == 31) return 1e8;
  if (to == 10 || to == 28 || to == 11 || from == 33 || from == 36) return 1;
  if (to == 22 || to == 30 || to == 23 || from == 34 || from == 37) return 1000;
  if (to == 25 || to == 32 || to == 26 || from == 35 || from == 38) return 1e6;
  return 1;
}

// Each pair listed here differs by a factor of 100 in the two functions above. Keep the three in
// step, or the number shown won't fit its unit.
uint8_t displayUnit(uint8_t u) {
  switch (u) {
    case 10: case 36: return 9;
    case 22: case 37: return 21;
    case 25: case 38: return 24;
    case 28: case 33: return 27;
    case 30: case 34: return 29;
    case 32: case 35: return 31;
    default: return u;
  }
}

}  // namespace

extern "C" {

SystemTime InputModuleData_GetTimeAsSystemTime(const InputModuleData*, const uint8_t* packed, int count) {
  SystemTime t;
  if (!packed || count < 3) return t;  // no date without its three bytes
  // The first byte counts years from 2000, so 24, 3, 9 is 9 March 2024. Hour, minute and second
  // keep their defaults when their bytes are absent.
  t.wYear = static_cast<uint16_t>(packed[0] + 2000);
  t.wMonth = packed[1];
  t.wDay = packed[2];
  if (count > 3) t.wHour = packed[3];
  if (count > 4) t.wMinute = packed[4];
  if (count > 5) t.wSecond = packed[5];
  return t;
}

int InputModuleData_FormatDateTime(const InputModuleData* d, SystemTime time, char16_t* text, int size) {
  auto date = formatDatePicture(time, d ? fieldText(d->dateFormat, 24) : u"");
  auto clock = formatTimePicture(time, d ? fieldText(d->timeFormat, 24) : u"", false);
  // One part that can't be formatted spoils the whole: the text becomes "N/A" and the result 0.
  if (!date || !clock) {
    putText(text, size, u"N/A");
    return 0;
  }
  putText(text, size, *date + u" " + *clock);
  return 1;
}

int InputModuleData_FormatDateTimeBin(const InputModuleData* d, char16_t* text, int size, const uint8_t* packed,
                                      int count) {
  SystemTime t = InputModuleData_GetTimeAsSystemTime(d, packed, count);
  auto date = formatDatePicture(t, d ? fieldText(d->dateFormat, 24) : u"");
  if (!date) {
    putText(text, size, u"N/A");
    return 0;
  }
  // The byte count decides what is shown: up to three bytes the date alone, beyond that the time
  // as well. The last argument of formatTimePicture is true for 4 or 5 bytes, when no seconds byte
  // came.
  if (count <= 3) {
    putText(text, size, *date);
    return 1;
  }
  auto clock = formatTimePicture(t, d ? fieldText(d->timeFormat, 24) : u"", count <= 5);
  if (!clock) {
    putText(text, size, u"N/A");
    return 0;
  }
  putText(text, size, *date + u" " + *clock);
  return 1;
}

uint8_t InputModuleData_GetGammaUnit(const InputModuleData* d, uint8_t unit) {
  return d && d->useSvUnit ? displayUnit(unit) : unit;
}

double InputModuleData_ConvertGamma(const InputModuleData*, double value, uint8_t from, uint8_t to) {
  return value * sourceFactor(from) / targetDivisor(from, to);
}

// Uses the same unit mapping as InputModuleData_GetGammaUnit, so number and unit belong together:
// 250 in unit 37 gives 250 * 1000 / 1e5 = 2.5 in unit 21.
double InputModuleData_GetGammaShowValue(const InputModuleData* d, double value, uint8_t unit) {
  if (!d || !d->useSvUnit) return value;
  return InputModuleData_ConvertGamma(d, value, unit, displayUnit(unit));
}

int InputModuleData_IsKorrin2(const InputModuleData* d) { return model(d) == 3; }
int InputModuleData_IsStavikPro(const InputModuleData* d) {
  uint8_t m = model(d);
  return m == 'A' || (m >= 'C' && m <= 'F');
}
int InputModuleData_IsFerrow(const InputModuleData* d) { return model(d) == 'I' || model(d) == '2'; }
int InputModuleData_IsRadiation(const InputModuleData* d) {
  uint8_t m = model(d);
  return m == '2' || (m >= 'H' && m <= 'K');
}
int InputModuleData_Is3GPID(const InputModuleData* d) {
  uint8_t m = model(d);
  // These codes are decimal byte values, unlike the character codes in the tests above.
  return (m >= 20 && m <= 23) || m == 25 || m == 26;
}
int InputModuleData_IsHolbeck(const InputModuleData* d) { return model(d) == '.'; }
int InputModuleData_IsFumigation(const InputModuleData* d) {
  uint8_t m = model(d);
  // A null record has model 0 and fails the first test, so d is not dereferenced.
  return (m == 20 || m == 21) && d->optionBit6 != 0;
}
int InputModuleData_IsDunmere2(const InputModuleData* d) { return normalisedIs(d, 0x01, 0x01, 0x02); }
int InputModuleData_IsPellum3(const InputModuleData* d) { return normalisedIs(d, 0x05, 0x01, 0x0A); }
int InputModuleData_Is7HV(const InputModuleData* d) { return normalisedIs(d, 0x05, 0x20, 0x25); }

int InputModuleData_HavePump(const InputModuleData* d) {
  if (!d) return 1;
  uint32_t id = d->id, b2 = (id >> 16) & 0xFF, b3 = id >> 24, key;
  // An id with a single upper byte ends up below 0x01000000 and matches no table entry, as the
  // entries all have both bytes set.
  if (b2 && !b3) key = b2 << 16;
  else if (b3 && !b2) key = b3 << 16;
  else key = id & ~uint32_t(0x80F0);
  // The table lists upper halves, so the low half is dropped: 0x03021234 is compared as 0x03020000
  // and has no pump.
  key &= 0xFFFF0000u;
  static const uint32_t noPump[] = {0x0302, 0x0304, 0x0310, 0x0312, 0x031D, 0x0320,
                                    0x0505, 0x0506, 0x0507, 0x0508, 0x050A};
  for (uint32_t k : noPump)
    if (key == k << 16) return 0;
  return 1;
}

// Merges models into one code per family: '2' joins 'I' as 73, and 'C' to 'F' join 'A' as 65. A
// model outside the families is returned unchanged.
uint8_t InputModuleData_GetFamilyID(const InputModuleData* d) {
  uint8_t m = model(d);
  if (m == 'I' || m == '2') return 73;
  if (m == 'A' || (m >= 'C' && m <= 'F')) return 65;
  if (m == 3) return 3;
  if (InputModuleData_IsPellum3(d)) return 5;
  return m;
}

int InputModuleData_GetDriverTpf(const InputModuleData* d, char16_t* path, int size) {
  if (!d || d->extra.usesDriverPackage == 0) return 0;
  // A relative path such as "Additional/05030000.tpf"; whether the file exists is not checked.
  putText(path, size, widen("Additional/" + idText(normalisedInstrumentId(d->id)) + ".tpf"));
  return 1;
}

int InputModuleData_GetLanguageIni(const InputModuleData* d, char16_t* path, int size, const void* module) {
  fs::path file;
  Dl_info info{};
  // module is an address inside a plug-in, from which dladdr finds the shared object's file.
  // Without one, or when the lookup fails, the running program's own file is used.
  if (module && ::dladdr(module, &info) && info.dli_fname && info.dli_fname[0]) {
    std::error_code ec;
    file = fs::weakly_canonical(info.dli_fname, ec);
    if (ec) file = info.dli_fname;
  } else {
    std::error_code ec;
    file = fs::read_symlink("/proc/self/exe", ec);
  }
  if (file.empty()) return 0;
  // A plug-in's base name is its file name without extension and without
  // the "lib" that shared objects carry.
  std::string base = file.stem().string();
  // "libabc.so" gives "abc"; the length test keeps a bare "lib.so" from ending up with an empty
  // name.
  if (file.extension() == ".so" && base.rfind("lib", 0) == 0 && base.size() > 3) base = base.substr(3);
  fs::path folder = file.parent_path();
  if (d && d->extra.usesDriverPackage) {
    std::string id = idText(normalisedInstrumentId(d->id));
    // Beside the driver packages: Additional in the program's folder (the
    // plug-ins lie in a folder of their own), unless the module lies there.
    fs::path dir = folder.string().find("Additional") != std::string::npos ? folder
                                                                           : velmora::programFolder() / "Additional";
    // The id is added unless the base name already contains it: "abc" becomes
    // "abc_05030000_LANG.ini".
    std::string name = base.find(id) != std::string::npos ? base + "_LANG.ini" : base + "_" + id + "_LANG.ini";
    std::error_code ec;
    if (fs::exists(dir / name, ec)) {
      std::string s = (dir / name).string();
      putText(path, size, widen(s));
      return 1;
    }
  }
  // The fallback is returned without a check, so a result of 1 does not promise that the file
  // exists.
  std::string s = (velmora::programFolder() / (base + "_LANG.ini")).string();
  putText(path, size, widen(s));
  return 1;
}

}  // extern "C"
