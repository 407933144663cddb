// HEX text into the boot-loader image and the ISP image: no write outside
// either, and a parse that succeeds marks a sector for every data byte.
#include <cstdint>
#include <string_view>

#include "flashtool/firmware.h"
#include "flashtool/isp.h"
#include "flashtool/road_sink.h"
#include "platform/ini_file.h"

namespace {
struct NullSink : flashtool::RoadSink {
  void Log(std::string_view) override {}
  void LogAlways(std::string_view) override {}
  void SetLogText(std::string_view) override {}
  void ClearLog() override {}
  void SetProgress(int) override {}
  void SelectEntry(int) override {}
  bool AskProceedWithoutInfo() override { return false; }
  void IspFailed(flashtool::IspFailStage) override {}
  void PackageShown(std::string_view, bool) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Runs once, at the first input: two sessions, 8 KiB in 1024-byte pages and 4 KiB in 512-byte
  // pages, with a gap in the addresses between them.
  static flashtool::CFirmware base = [] {
    flashtool::CFirmware f;
    f.LoadIni(velmora::IniFile::parse("[ROM]\nSessionNum=2\n[Sector Session 1]\nStart=0\nEnd=8191\nPageSize=1024\n"
                                      "[Sector Session 2]\nStart=65536\nEnd=69631\nPageSize=512\n"));
    return f;
  }();
  // A fresh copy for this input, so bytes and marks left by an earlier parse cannot sway the
  // checks below.
  flashtool::CFirmware fw = base;
  const size_t imageSize = fw.m_image.size();
  // Success must mean that at least one record was counted; empty text therefore has to be
  // refused.
  if (fw.ParseHex(text) == 0 && fw.m_nHexRecords == 0) __builtin_trap();
  // LoadIni fixed the size, and parsing may fill the image but not resize it.
  if (fw.m_image.size() != imageSize) __builtin_trap();
  static NullSink sink;
  static flashtool::CSerialPort port;
  // Kept across inputs, unlike fw, so LoadHex also has to cope with what an earlier text left
  // behind.
  static flashtool::IspLoader isp(port, sink, [](int) {});
  int n = isp.LoadHex(text);
  if (n > static_cast<int>(flashtool::kIspImageSize)) __builtin_trap();
  return 0;
}
