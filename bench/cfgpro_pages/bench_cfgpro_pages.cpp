// Goals: the page walk within 3x of parsing its XML alone; a project save
// and load within 1.3x of serialising, packing and unpacking the message
// (the project file in memory, see below).
#include <benchmark/benchmark.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "cfgpro/project_storage.h"
#include "config_controls/fake_control_view.h"
#include "modkit/compress.h"
#include "modkit/module_storage.h"
#include "platform/folders.h"
#include "platform/local_zone.h"
#include "velbench/benchmark_ratios.h"

namespace {

constexpr int kPages = 200, kControls = 40;

std::string Description() {
  std::string xml = "\xEF\xBB\xBF<content>";
  for (int p = 1; p <= kPages; ++p) {
    const int page = p * 100;
    xml += "<sub id=\"" + std::to_string(page) + "\" name=\"Page %d\" icon=\"2\">";
    xml += "<get id=\"" + std::to_string(page + 1) + "\" cmd=\"2163\" ctrls=\"" + std::to_string(page + 1) + "," +
           std::to_string(page + 2) + "\" extra=\"01\"/>";
    xml += "<set id=\"" + std::to_string(page + 1) + "\" cmd=\"2263\" ctrls=\"" + std::to_string(page + 1) + "\"/>";
    for (int c = 1; c <= kControls; ++c) {
      const char* kinds[] = {"edit", "checkbox", "combo", "text"};
      const std::string id = std::to_string(page + c);
      xml += std::string("<") + kinds[c % 4] + " id=\"" + id + "\" name=\"Control " + id +
             "\" left=\"10\" top=\"" + std::to_string(c * 25) + "\" right=\"200\" bottom=\"" +
             std::to_string(c * 25 + 20) + "\" min=\"0\" max=\"100\" items=\"a||b||c\"/>";
    }
    xml += "</sub>";
  }
  xml += "</content>";
  return xml;
}

// A folder in memory (/dev/shm) where the machine has one, else the
// temporary folder.
std::filesystem::path MemoryFolder() {
  std::error_code ec;
  if (std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) {
    std::string pattern = "/dev/shm/cfgpro-bench-XXXXXX";
    if (::mkdtemp(pattern.data())) return pattern;
  }
  return *velmora::makeTempFolder("cfgpro-bench");
}

struct Folder {
  std::filesystem::path path;
  explicit Folder(bool inMemory = false)
      : path(inMemory ? MemoryFolder() : *velmora::makeTempFolder("cfgpro-bench")) {}
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

void BM_LoadPageDescription(benchmark::State& state) {
  const std::string xml = Description();
  const std::vector<uint8_t> entry(xml.begin(), xml.end());
  Folder folder;
  {
    std::ofstream ini(folder.path / "lang.ini");
    ini << "[english_ctrl_0]\n";
    for (int p = 1; p <= kPages; ++p)
      for (int c = 0; c <= kControls; ++c) ini << p * 100 + c << "=Text " << p * 100 + c << "\n";
  }
  const cfgpro::LangTexts lang(folder.path / "lang.ini", 0);
  InputModuleData record{};
  cfgpro::PageEnv env;
  env.record = &record;
  env.lang = &lang;
  for (auto _ : state) {
    // What the user waits for is the walk at the module's start; the page
    // set goes at its unload, outside the time.
    state.PauseTiming();
    auto view = std::make_unique<config_controls::FakeControlView>();
    view->RecordCalls(false);
    auto pages = std::make_unique<cfgpro::PageSet>(*view);
    state.ResumeTiming();
    const int walked = cfgpro::LoadPageDescriptionXml(*pages, env, entry);
    state.PauseTiming();
    const bool whole = pages->controlsMade == static_cast<size_t>(kPages * kControls) &&
                       pages->tree.nodes.size() == static_cast<size_t>(kPages + 1) &&
                       pages->controls.GetControl(kPages * 100 + kControls) != config_controls::kNoControl;
    pages.reset();
    view.reset();
    state.ResumeTiming();
    if (walked != 1 || !whole) return state.SkipWithError("walk failed");
  }
}
BENCHMARK(BM_LoadPageDescription)->Unit(benchmark::kMillisecond);

void BM_ParseDescriptionXmlAlone(benchmark::State& state) {
  const std::string xml = Description();
  for (auto _ : state) {
    tinyxml2::XMLDocument doc;
    if (doc.Parse(xml.data() + 3, xml.size() - 3) != tinyxml2::XML_SUCCESS) return state.SkipWithError("parse failed");
  }
}
BENCHMARK(BM_ParseDescriptionXmlAlone)->Unit(benchmark::kMillisecond);

void FillRecord(cfgpro::CModuleData& d) {
  d.DataValid = 1;
  for (int i = 0; i < 16; ++i) {
    cfgpro::StruSensor s;
    s.Set(cfgpro::sensor::IdHigh, 1);
    s.Set(cfgpro::sensor::IdLow, static_cast<uint32_t>(i));
    s.Set(cfgpro::sensor::Socket, static_cast<uint32_t>(i));
    s.Set(cfgpro::sensor::DataLen, 2);
    s.Set(cfgpro::sensor::Df, 1);
    s.NameA = "Sensor";
    s.SerialA = "SN";
    s.Recompute();
    d.Sensors.push_back(s);
  }
  d.Gas.bottles.assign(16, cfgpro::GasBottle());
  d.Gas.headerBlock.Set(cfgpro::header::Version, 2);
  d.Gas.ResetToBuiltInTable();
}

// The project file lies in memory: the figure weighs what a save and a load
// do beside the message work alone, and the reference has nothing that waits
// on a disk. The disk's flush of a project save is measured in bench/project,
// against a yardstick that flushes as well.
void BM_SaveAndLoadModuleData(benchmark::State& state) {
  Folder folder(true);
  const auto file = folder.path / "project.vel";
  {
    CModuleStorage st(file, nullptr);
    st.OpenFile(true, true);
    st.Commit();
  }
  config_controls::FakeControlView view;
  InputModuleData record{};
  cfgpro::CfgproContext ctx(record, view);
  ctx.now = 1700000000;
  FillRecord(ctx.work);
  for (auto _ : state) {
    if (!cfgpro::SaveModuleData(ctx, file) || !cfgpro::LoadModuleData(ctx, file)) state.SkipWithError("failed");
    ctx.work.DataValid = 1;
  }
}
BENCHMARK(BM_SaveAndLoadModuleData)->Unit(benchmark::kMillisecond);

void BM_MessageAlone(benchmark::State& state) {
  cfgpro::CModuleData d;
  FillRecord(d);
  cfgpro::ConversionEnv env;
  env.now = 1700000000;
  for (auto _ : state) {
    cfgpro::PackConfiguration(d, env);
    std::vector<uint8_t> bytes, packed, unpacked;
    cfgpro::SerializeMessage(d.info, bytes);
    CompressByteArray(bytes, packed);
    DecompressByteArray(packed, unpacked);
    cfgpro::CModuleData back;
    back.ParseMessage(unpacked);
    benchmark::DoNotOptimize(back.info.ByteSizeLong());
  }
}
BENCHMARK(BM_MessageAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // As VEL2 starts: the zone pinned before anything converts a time.
  velmora::PinLocalTimeZone();
  return velbench::RunWithRatios(
      argc, argv,
      {{"page_walk", "BM_LoadPageDescription", "BM_ParseDescriptionXmlAlone", "<=", 3},
       {"project_save_load", "BM_SaveAndLoadModuleData", "BM_MessageAlone", "<=", 1.3}});
}
