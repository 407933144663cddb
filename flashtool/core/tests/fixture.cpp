/*
 * Builds the inputs of the programmer's tests: Intel-HEX text, the INI of an entry and the package
 * packed from both, plus a second reading of a HEX file by Python. A test puts the strings from
 * EntryIni and MakeHex into EntrySpecs and hands them to MakePackage, which writes them into the
 * workspace and runs the packer over them. The HEX and INI builders only make strings; the other
 * two functions leave files behind and depend on outside programs.
 */
#include "fixture.h"

#include <cstdio>
#include <fstream>

namespace fttest {

std::string MakeHex(const std::map<uint32_t, std::vector<uint8_t>>& blocks, bool endRecord) {
  std::string out;
  auto record = [&](uint8_t type, uint16_t addr, const uint8_t* d, size_t n) {
    char buf[16];
    // The check byte is the negated sum of all other bytes, modulo 256. For a type-4 record with
    // upper half 0 the sum is 2 + 4 = 6, so the line is :020000040000FA.
    uint8_t sum = static_cast<uint8_t>(n + (addr >> 8) + addr + type);
    std::snprintf(buf, sizeof buf, ":%02X%04X%02X", static_cast<unsigned>(n), addr, type);
    out += buf;
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(buf, sizeof buf, "%02X", d[i]);
      out += buf;
      sum = static_cast<uint8_t>(sum + d[i]);
    }
    std::snprintf(buf, sizeof buf, "%02X\n", static_cast<uint8_t>(-sum));
    out += buf;
  };
  // No address has -1 as its upper half, so the first data gets a type-4 record even below
  // 0x10000.
  int upper = -1;
  for (auto& [start, bytes] : blocks)
    for (size_t i = 0; i < bytes.size();) {
      uint32_t a = start + static_cast<uint32_t>(i);
      if (static_cast<int>(a >> 16) != upper) {
        upper = static_cast<int>(a >> 16);
        uint8_t u[2] = {uint8_t(upper >> 8), uint8_t(upper)};
        record(4, 0, u, 2);
      }
      // A record stops at a 64K boundary because its address field has 16 bits: 16 bytes at 0xFFF8
      // become 8 there, a type-4 record with 1, and 8 at 0.
      size_t n = std::min<size_t>({16, bytes.size() - i, 0x10000 - (a & 0xFFFF)});
      record(0, static_cast<uint16_t>(a), bytes.data() + i, n);
      i += n;
    }
  if (endRecord) out += ":00000001FF\n";
  return out;
}

std::vector<uint8_t> IntelHexImage(const fs::path& hexFile, uint32_t start, uint32_t size) {
  fs::path bin = hexFile;
  bin += ".bin";
  std::string cmd = "/usr/bin/python3 -c \"import sys, intelhex; h = intelhex.IntelHex(sys.argv[1]); h.padding = 0xFF; "
                    "open(sys.argv[2], 'wb').write(h.tobinstr(start=" +
                    std::to_string(start) + ", size=" + std::to_string(size) + "))\" " + qfwtest::quote(hexFile) + " " +
                    qfwtest::quote(bin);
  if (qfwtest::run(cmd) != 0) return {};
  return qfwtest::readBytes(bin);
}

fs::path MakePackage(qfwtest::Workspace& ws, const std::string& name, const std::map<int, EntrySpec>& entries,
                     const std::string& extendIni, bool sign) {
  std::string args;
  if (sign) args += " --sign " + qfwtest::quote(ws.key("A"));
  if (!extendIni.empty()) {
    qfwtest::writeText(ws / (name + ".ext.ini"), extendIni);
    args += " -e ExtendIniFile=" + qfwtest::quote(ws / (name + ".ext.ini"));
  }
  for (auto& [n, e] : entries) {
    // Entry 0 has the plain names; entry 2 becomes IniFile_2 and HexFile_2.
    std::string suffix = n == 0 ? "" : "_" + std::to_string(n);
    fs::path ini = ws / (name + suffix + ".ini"), hex = ws / (name + suffix + ".hex");
    qfwtest::writeText(ini, e.ini);
    qfwtest::writeText(hex, e.hex);
    args += " -e IniFile" + suffix + "=" + qfwtest::quote(ini) + " -c HexFile" + suffix + "=" + qfwtest::quote(hex);
  }
  fs::path out = ws / (name + ".qfw");
  // A non-fatal check: the path is returned even when packing failed.
  EXPECT_EQ(ws.pack(out, args), 0) << args;
  return out;
}

std::string EntryIni(const std::string& project, const std::map<std::string, std::string>& target,
                     const std::string& tail) {
  std::map<std::string, std::string> t = {{"Project", project},   {"InstrID", "0x05030000"}, {"AppBaud", "19200"},
                                          {"BlBaud", "115200"},    {"MTU", "256"},            {"Platform", "VELMORA-ARM7"},
                                          {"BlVer", "2.00"}};
  for (auto& [k, v] : target) t[k] = v;
  std::string s = "[ROM]\nSessionNum=1\n[Sector Session 1]\nStart=0\nEnd=65535\nPageSize=4096\n[Target]\n";
  // An empty value drops its key, so a target of MTU = "" gives an INI without MTU.
  for (auto& [k, v] : t)
    if (!v.empty()) s += k + "=" + v + "\n";
  return s + tail;
}

}  // namespace fttest
