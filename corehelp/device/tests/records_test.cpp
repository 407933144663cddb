// The link header codec and the record helpers.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "corehelp/dxb_header.h"
#include "corehelp/input_module_data.h"
#include "corehelp/input_parameters.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace {

// Fills a header with distinct values, encodes it and checks single bytes, so a shifted offset or
// swapped byte order shows up here even though a plain encode and decode round trip would hide it.
// Integers are stored low byte first: 115200 is 0x0001C200, which puts 00 C2 01 at bytes 5 to 7.
TEST(DxbHeaderCodec, OffsetsAndReservedBytes) {
  DxbHeader h = corehelp::dxbDefault();
  h.version = 21;
  h.serialPort = 7;
  h.baudRate = 115200;
  h.pipe = 1;
  h.cradle = 0x83;
  h.stationMode = 1;
  h.stationPick = 1;
  h.transport = DXB_TRANSPORT_STATION;
  corehelp::dxbSetIpAddress(h, u"10.0.0.2");
  corehelp::dxbSetTcpPort(h, 9800);
  // Connection index 84 is header byte 107. The junk proves that the encoder writes zeros there
  // itself instead of copying the area through.
  std::memset(h.connection + (107 - 23), 0xAB, 4);  // whatever memory held
  uint8_t b[128];
  corehelp::dxbEncode(h, b);
  EXPECT_EQ(21, b[0]);
  EXPECT_EQ(7, b[1]);
  EXPECT_EQ(0x00, b[5]);
  EXPECT_EQ(0xC2, b[6]);
  EXPECT_EQ(0x01, b[7]);
  EXPECT_EQ(1, b[13]);
  EXPECT_EQ(0x83, b[14]);
  // Address words 5 and 1 were never set above; they come from dxbDefault.
  EXPECT_EQ(5, b[15]);
  EXPECT_EQ(1, b[19]);
  // The address text is UTF-16 with the low byte first, so '1' is followed by a zero byte.
  EXPECT_EQ('1', b[23]);
  EXPECT_EQ(0, b[24]);
  EXPECT_EQ(9800 & 0xFF, b[103]);
  for (int i = 107; i <= 110; ++i) EXPECT_EQ(0, b[i]) << i;
  EXPECT_EQ(1, b[123]);
  EXPECT_EQ(1, b[124]);
  EXPECT_EQ(8, b[125]);
  // The OR is zero exactly when all six reserved bytes are zero.
  EXPECT_EQ(0, b[126] | b[127] | b[9] | b[10] | b[11] | b[12]);
  DxbHeader back;
  ASSERT_TRUE(corehelp::dxbDecode(b, sizeof b, back));
  EXPECT_EQ(u"10.0.0.2", corehelp::dxbIpAddress(back));
  EXPECT_EQ(9800, corehelp::dxbTcpPort(back));
  // One byte short of the 128 is refused, even though the buffer itself is complete.
  EXPECT_FALSE(corehelp::dxbDecode(b, 127, back));
}

// Each text must select its transport and come back unchanged when shown, which ties the parser
// and the formatter to the same spelling.
TEST(InputParameters, ParseAndShow) {
  struct Case {
    const char16_t* text;
    uint8_t transport;
    const char16_t* shown;
  };
  Case cases[] = {
      {u"COM12", DXB_TRANSPORT_SERIAL, u"COM12"},
      {u"USB Device(0001)", DXB_TRANSPORT_USB, u"USB Device(0001)"},
      {u"E:\\", DXB_TRANSPORT_DRIVE, u"E:\\"},
  };
  for (auto& c : cases) {
    ConnectionParams p{};
    char16_t buf[128] = {};
    // copy adds no terminator; the zeroed buffer supplies it, and the limit of 127 keeps the last
    // unit free for it.
    std::u16string(c.text).copy(buf, 127);
    InputParameters_ParseParameters(&p, buf);
    EXPECT_EQ(c.transport, p.transport);
    char16_t out[128];
    InputParameters_ToString(&p, out, 128);
    EXPECT_EQ(std::u16string(c.shown), out);
  }
  // Transport 0 matches none of the transport values, and the text for it is N/A.
  ConnectionParams none{};
  char16_t out[8];
  InputParameters_ToString(&none, out, 8);
  EXPECT_EQ(std::u16string(u"N/A"), out);
  EXPECT_EQ(1, InputParameters_IsSystemMode(0x04010000));
  EXPECT_EQ(0, InputParameters_IsSystemMode(0x04010001));
}

// The family is the top byte of the id, yet the predicates look further: 0x05030000 and 0x05200000
// share family 5 but belong to different groups.
TEST(InputModuleData, FamiliesAndDriverPackage) {
  InputModuleData d;
  d.id = 0x05030000;
  EXPECT_TRUE(InputModuleData_IsPellum3(&d));
  EXPECT_EQ(5, InputModuleData_GetFamilyID(&d));
  d.id = 0x05200000;
  EXPECT_TRUE(InputModuleData_Is7HV(&d));
  EXPECT_FALSE(InputModuleData_IsPellum3(&d));
  char16_t path[64];
  // A fresh record does not use a driver package, so there is no path to give and the result is 0.
  EXPECT_EQ(0, InputModuleData_GetDriverTpf(&d, path, 64));
  d.extra.usesDriverPackage = 1;
  EXPECT_EQ(1, InputModuleData_GetDriverTpf(&d, path, 64));
  EXPECT_EQ(std::u16string(u"Additional/05200000.tpf"), path);
  // With a zero top byte the name shrinks to the next byte in hex, 12, where the id above gave all
  // eight digits.
  d.id = 0x00120000;
  InputModuleData_GetDriverTpf(&d, path, 64);
  EXPECT_EQ(std::u16string(u"Additional/12.tpf"), path);
  // The family byte can also be a letter code: 'I' is 73.
  d.id = uint32_t('I') << 24;
  EXPECT_EQ(73, InputModuleData_GetFamilyID(&d));
  EXPECT_TRUE(InputModuleData_IsFerrow(&d));
  d.id = 0x03020000;
  EXPECT_EQ(0, InputModuleData_HavePump(&d));
  d.id = 0x03030000;
  EXPECT_EQ(1, InputModuleData_HavePump(&d));
}

// A module's language file for a driver package lies beside the packages,
// in Additional below the program's folder, also when the module itself lies
// elsewhere (here corehelp's own library stands in for the module: it lies
// in another folder than this test program). Without that file, the
// module's plain language file in the program's folder.
TEST(InputModuleData, DriverPackageLanguageFileLiesBesideThePackages) {
  namespace fs = std::filesystem;
  InputModuleData d;
  // Process id bits fill part of the low word, and bit 8 is forced on so that word is never zero.
  // Process id 0x1234 gives 0x1204 after the mask and 0x05201304 as the id.
  d.id = 0x05200000u | (static_cast<uint32_t>(::getpid()) & 0x7F0Fu) | 0x0100u;  // one name per run
  d.extra.usesDriverPackage = 1;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", d.id);
  const fs::path program = velmora::programFolder();
  // An address inside the library is enough for dladdr to find the file it was loaded from.
  const void* module = reinterpret_cast<const void*>(&InputModuleData_GetLanguageIni);
  Dl_info info{};
  ASSERT_TRUE(::dladdr(module, &info) && info.dli_fname);
  // If both folders were the same, the checks below could not tell which of them the lookup used.
  ASSERT_NE(fs::weakly_canonical(info.dli_fname).parent_path(), fs::weakly_canonical(program));
  const fs::path beside = program / "Additional" / (std::string("corehelp_") + hex + "_LANG.ini");
  fs::create_directories(beside.parent_path());
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before the lookup.
  std::ofstream(beside) << "[english_main]\r\n";
  char16_t path[1024];
  EXPECT_NE(0, InputModuleData_GetLanguageIni(&d, path, 1024, module));
  EXPECT_EQ(velmora::utf8ToUtf16(beside.string()), std::u16string(path));
  fs::remove(beside);
  std::error_code ec;
  // Removing a folder that still has entries fails; the error code overload reports that without
  // throwing.
  fs::remove(beside.parent_path(), ec);  // only when nothing else lies there
  EXPECT_NE(0, InputModuleData_GetLanguageIni(&d, path, 1024, module));
  EXPECT_EQ(velmora::utf8ToUtf16((program / "corehelp_LANG.ini").string()), std::u16string(path));
}

// Converting from unit 10 to 9 divides by 100 and the way back multiplies by 100; 22 to 21 scales
// like 10 to 9. The show functions leave value and unit alone until useSvUnit is set, then 3.5 in
// unit 10 becomes 0.035 in unit 9.
TEST(InputModuleData, GammaUnits) {
  InputModuleData d;
  EXPECT_DOUBLE_EQ(0.01, InputModuleData_ConvertGamma(&d, 1, 10, 9));
  EXPECT_DOUBLE_EQ(100, InputModuleData_ConvertGamma(&d, 1, 9, 10));
  EXPECT_DOUBLE_EQ(0.01, InputModuleData_ConvertGamma(&d, 1, 22, 21));
  EXPECT_DOUBLE_EQ(3.5, InputModuleData_GetGammaShowValue(&d, 3.5, 10));
  EXPECT_EQ(10, InputModuleData_GetGammaUnit(&d, 10));
  d.useSvUnit = 1;
  EXPECT_EQ(9, InputModuleData_GetGammaUnit(&d, 10));
  EXPECT_DOUBLE_EQ(0.035, InputModuleData_GetGammaShowValue(&d, 3.5, 10));
}

TEST(InputModuleData, PackedTimes) {
  InputModuleData d;
  std::u16string(u"dd/MM/yyyy").copy(d.dateFormat, 23);
  std::u16string(u"HH:mm:ss").copy(d.timeFormat, 23);
  // Year since 2000, month, day, hour, minute, second. The count passed along says how many of
  // these bytes are present.
  const uint8_t t[] = {24, 3, 9, 14, 5, 7};
  struct Case {
    int count;
    const char16_t* text;
  } cases[] = {{3, u"09/03/2024"}, {5, u"09/03/2024 14:05"}, {6, u"09/03/2024 14:05:07"}, {2, u"N/A"}};
  for (auto& c : cases) {
    char16_t out[64];
    InputModuleData_FormatDateTimeBin(&d, out, 64, t, c.count);
    EXPECT_EQ(std::u16string(c.text), out) << c.count;
  }
  // Four bytes end at the hour, so the minute must come out as 0 and not as the 5 that follows in
  // the array.
  SystemTime st = InputModuleData_GetTimeAsSystemTime(&d, t, 4);
  EXPECT_EQ(2024, st.wYear);
  EXPECT_EQ(14, st.wHour);
  EXPECT_EQ(0, st.wMinute);
  // Without clearing, the shorter time format would keep the last 's' of "HH:mm:ss" and read "h:mm
  // tts".
  std::memset(d.dateFormat, 0, sizeof d.dateFormat);
  std::memset(d.timeFormat, 0, sizeof d.timeFormat);
  std::u16string(u"ddd d MMM yy 'at'").copy(d.dateFormat, 23);
  std::u16string(u"h:mm tt").copy(d.timeFormat, 23);
  char16_t out[64];
  InputModuleData_FormatDateTimeBin(&d, out, 64, t, 6);
  EXPECT_EQ(std::u16string(u"Sat 9 Mar 24 at 2:05 PM"), out);
  // 30 February passes a simple range check on month and day, but is no real date.
  const uint8_t bad[] = {24, 2, 30};
  InputModuleData_FormatDateTimeBin(&d, out, 64, bad, 3);
  EXPECT_EQ(std::u16string(u"N/A"), out);
  char16_t tiny[4];
  InputModuleData_FormatDateTimeBin(&d, tiny, 4, t, 6);
  // Four units hold three characters and the terminator; the longer text is cut.
  EXPECT_EQ(3u, std::u16string(tiny).size());
}

}  // namespace
