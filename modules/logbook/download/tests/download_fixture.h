#pragma once
// A datalog run against the simulated Pellum3 on a pty: the module's record
// as the host hands it over, both models, a sink that records what the
// window would have been told, and the simulator's datalog.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "corehelp/shared_files.h"
#include "datalog_sim/datalog_sim.h"
#include "logbook/download/datalog_copies.h"
#include "logbook/download/download_sink.h"
#include "logbook/download/download_thread.h"
#include "platform/folders.h"
#include "platform/manual_reset_event.h"
#include "velsim/node.h"
#include "velsim/transport.h"

#if __has_include("logbook/parse_event.h")
inline constexpr bool kFullParser = true;
#else
inline constexpr bool kFullParser = false;
#endif

namespace dltest {

namespace fs = std::filesystem;
using namespace logbook::download;

class RecordingSink : public DownloadSink {
public:
  void SetProgressPos(double p) override {
    std::lock_guard l(m);
    positions.push_back(p);
  }
  void SetProgressText(const std::u16string& t) override {
    std::lock_guard l(m);
    texts.push_back(t);
  }
  void ContentModified() override { ++modified; }
  void DataChanged() override { ++changed; }
  std::optional<fs::path> PickRawFile() override {
    ++picks;
    return pick;
  }
  void ReportFileError(const fs::path& p, const std::string& e) override {
    std::lock_guard l(m);
    fileErrors.push_back(p.string() + ": " + e);
  }
  void ShowSavedFile(const fs::path& p) override {
    std::lock_guard l(m);
    shown.push_back(p);
  }

  std::mutex m;
  std::vector<double> positions;
  std::vector<std::u16string> texts;
  std::atomic<int> modified{0}, changed{0}, picks{0};
  std::optional<fs::path> pick;
  std::vector<std::string> fileErrors;
  std::vector<fs::path> shown;
};

inline void SetSerial(InputModuleData& record, const std::string& serial) {
  std::memset(record.serial, 0, sizeof record.serial);
  std::memcpy(record.serial, serial.data(), std::min(serial.size(), sizeof record.serial));
  for (size_t i = 0; i < std::size(record.serialText); ++i)
    record.serialText[i] = i < serial.size() ? static_cast<char16_t>(static_cast<unsigned char>(serial[i])) : 0;
}

class PtyRun : public ::testing::Test {
protected:
  void SetUp() override {
    dir = velmora::makeTempFolder("logbook-dl").value();
    setenv("VELMORA_DATA_DIR", dir.c_str(), 1);
    node->serial = velsim::Bytes(kSerial.begin(), kSerial.end());
    sim.events = datalogsim::PlainEvents(3);
    sim.chunkSize = 100;
    sim.installOn(*node);
    Prepare();
    pty = std::make_unique<velsim::PtyTransport>(node);
    ASSERT_TRUE(pty->ok());
    std::ofstream(corehelp::HostSettingsFile()) << "[serial_ports]\r\nCOM7=" << pty->slavePath() << "\r\n";
    record.id = node->id;
    SetSerial(record, kSerial);
    record.link = corehelp::dxbDefault();
    record.link.transport = DXB_TRANSPORT_SERIAL;
    record.link.serialPort = 7;
    record.link.baudRate = 115200;
    record.link.version = node->version;
  }
  void TearDown() override {
    pty.reset();
    fs::remove_all(dir);
  }
  // Runs before the transport starts: the simulator may still be set up.
  virtual void Prepare() {}

  int Run(const DownloadRequest& request) {
    copies = std::make_unique<DatalogCopies>(record, &sink, nullptr);
    DownloadModule module{&record, &kept, &download, copies.get(), {}};
    // Silence is told in a second and a half here, not in the 15 s a real
    // instrument is given; much less and a loaded machine's late reply is
    // taken for silence and the request sent again.
    module.replyTimeoutMs = 1500;
    node->settle();  // what the test set is seen by the simulator's thread
    const int rc = ThreadCommDownload(request, module, sink, &cancel);
    node->settle();  // a request left unanswered may still be in the simulator
    return rc;
  }
  int Run(int mode, std::vector<uint16_t> indexes = {}, uint16_t index = 0) {
    DownloadRequest r;
    r.mode = mode;
    r.eventIndex = index;
    r.eventIndexes = std::move(indexes);
    return Run(r);
  }
  // Requests the instrument answered: a datalog command's handler runs
  // once per request (the link's revision query reaches the node but not
  // the handler); for the others, frames seen, queries included.
  size_t Sent(uint16_t code) const {
    if (code == 0x2080 || code == 0x2081 || code == 0x2083 || code == 0x2084 || code == 0x2088 || code == 0x2089 ||
        code == 0x4030 || code == 0x4086 || code == 0x423B)
      return sim.count(code);
    auto seen = node->seen();
    return static_cast<size_t>(std::count(seen.begin(), seen.end(), code));
  }
  // Stops the run when the simulator is asked `code` for the n-th time.
  void StopAt(uint16_t code, size_t n) {
    const size_t base = sim.count(code);
    sim.onRequest = [this, code, n, base](uint16_t c, size_t count) {
      if (c == code && count + 1 == base + n) cancel.set();
    };
  }

public:
  void StopAtForTable(uint16_t code, size_t n) { StopAt(code, n); }

protected:
  const std::string kSerial = "P3SIM00001";
  fs::path dir;
  std::shared_ptr<velsim::Node> node = std::make_shared<velsim::Node>();
  datalogsim::DatalogSim sim;
  std::unique_ptr<velsim::PtyTransport> pty;
  InputModuleData record;
  logbook::CModuleData kept, download;
  RecordingSink sink;
  velmora::ManualResetEvent cancel;
  std::unique_ptr<DatalogCopies> copies;
};

}  // namespace dltest
