#pragma once
// Shared pieces of the programmer's tests: a sink that records what a run
// reports and answers its question from a script, Intel-HEX text, signed
// test packages made with qfwpack, and an instrument on a pty.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "flashsim/flashsim.h"
#include "flashtool/road.h"
#include "flashtool/road_sink.h"
#include "qfw_fixture.h"

namespace fttest {

namespace fs = std::filesystem;

class RecordingSink : public flashtool::RoadSink {
public:
  void Log(std::string_view t) override { add(log, t); }
  void LogAlways(std::string_view t) override { add(always, t); }
  void SetLogText(std::string_view t) override { add(logText, t); }
  void ClearLog() override {}
  void SetProgress(int p) override {
    std::lock_guard l(m);
    progress.push_back(p);
  }
  void SelectEntry(int k) override {
    std::lock_guard l(m);
    selected.push_back(k);
  }
  bool AskProceedWithoutInfo() override {
    std::lock_guard l(m);
    ++asked;
    if (answers.empty()) return false;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
  void IspFailed(flashtool::IspFailStage s) override {
    std::lock_guard l(m);
    ispFailures.push_back(static_cast<int>(s));
  }
  void PackageShown(std::string_view path, bool showPath) override {
    std::lock_guard l(m);
    shown.emplace_back(std::string(path), showPath);
  }
  std::string joined() const {
    std::lock_guard l(m);
    std::string s;
    for (auto& x : log) s += x;
    return s;
  }

  mutable std::mutex m;
  std::vector<std::string> log, always, logText;
  std::vector<int> progress, selected, ispFailures;
  std::vector<std::pair<std::string, bool>> shown;
  std::deque<bool> answers;
  int asked = 0;

private:
  void add(std::vector<std::string>& v, std::string_view t) {
    std::lock_guard l(m);
    v.emplace_back(t);
  }
};

// Intel-HEX text of data at addresses, 16 bytes a record, with type-4
// records where the upper half changes.
std::string MakeHex(const std::map<uint32_t, std::vector<uint8_t>>& blocks, bool endRecord = true);
// Bytes read back from a HEX file by python3-intelhex, from `start`, `size`
// bytes, 0xFF where the HEX has none.
std::vector<uint8_t> IntelHexImage(const fs::path& hexFile, uint32_t start, uint32_t size);

struct EntrySpec {
  std::string ini;
  std::string hex;
};

// A signed package: entries named IniFile/HexFile (+ "_n"), an optional
// ExtendIniFile. The certificate that verifies it is ws.cert("A").
fs::path MakePackage(qfwtest::Workspace& ws, const std::string& name, const std::map<int, EntrySpec>& entries,
                     const std::string& extendIni = {}, bool sign = true);

// The INI of an entry for the simulated instrument's boot-loader map;
// target keys given replace the defaults, tail adds sections.
std::string EntryIni(const std::string& project, const std::map<std::string, std::string>& target = {},
                     const std::string& tail = {});

// An instrument on a pty, reached as COM 7.
struct SimLine {
  explicit SimLine(std::shared_ptr<flashsim::BytePeer> peer) : link(std::move(peer)) {}
  flashsim::PtyLink link;
  flashtool::PortResolver resolver() const {
    std::string path = link.slavePath();
    return [path](int n) -> std::optional<std::string> {
      if (n == 7) return path;
      return std::nullopt;
    };
  }
};

// Pauses of the road, shortened: the simulator needs none of them. The
// short ones let written bytes cross the line before a purge; with a line
// given they last until its simulator has taken them.
inline flashtool::Sleeper NoSleep(const SimLine* line = nullptr) {
  return [line](int ms) {
    if (ms <= 0 || ms > 50) return;
    if (line) line->link.waitTaken(std::chrono::seconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
}

}  // namespace fttest
