// What instruments answer: the boot loader's information, units of 0x4085
// in both layouts, probe replies, and ISP reply bytes into the loader's
// state machine (with a closed port, so requests go nowhere).
#include <cstdint>
#include <span>
#include <string_view>

#include "flashtool/dxb_wrapper.h"
#include "flashtool/firmware.h"
#include "flashtool/isp.h"
#include "flashtool/road_sink.h"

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
  if (size < 1) return 0;
  std::span<const uint8_t> body(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      std::array<std::string, 5> texts;
      if (flashtool::ParseBootLoaderInfo(body, texts))
        for (auto& t : texts)
          if (t.size() > 63) __builtin_trap();
      break;
    }
    case 1:
    case 2: {
      flashtool::UnitEntry u;
      bool kept = false;
      flashtool::ParseUnitReply(data[0] % 4 == 1 ? 1 : 2, body, u, kept);
      if (u.text.size() > 20) __builtin_trap();
      break;
    }
    default: {
      flashtool::ValidProbeReply(body, 3);
      static NullSink sink;
      static flashtool::CSerialPort port;
      flashtool::IspLoader isp(port, sink, [](int) {});
      isp.Init(":020000000102FB\n:00000001FF\n");
      // Chunks of the input as replies, with a poll passing between them.
      size_t at = 0;
      while (at < body.size() && isp.State() != 255 && isp.State() != 18) {
        size_t n = 1 + body[at] % 40;
        ++at;
        n = std::min(n, body.size() - at);
        isp.OnReceive(body.data() + at, n);
        at += n;
        if (at < body.size() && body[at - 1] & 1) isp.Tick();
      }
      break;
    }
  }
  return 0;
}
