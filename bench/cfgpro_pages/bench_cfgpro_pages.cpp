// Goals: the page walk within 3x of parsing its XML alone; a project save
// and load within 1.3x of the message alone saved and loaded plainly.
//
// A save is bytes on disk, written so that a crash leaves the old file: the
// plain save packs the message, takes its digest and writes it with the
// same one write every save makes (platform's writeFileAtomically, as the
// project benchmark's yardstick does), then reads it back, checks it and
// unpacks it. So the figure is what the project file adds to that (its
// container, the wireless stream, the gas table and the load into the
// pages), not how long this machine's disk takes to flush.
#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "cfgpro/project_storage.h"
#include "config_controls/fake_control_view.h"
#include "modkit/compress.h"
#include "modkit/module_storage.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/local_zone.h"
#include "velbench/benchmark_ratios.h"
#include "velbench/ratio.h"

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

struct Folder {
  std::filesystem::path path = *velmora::makeTempFolder("cfgpro-bench");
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

// The message alone: packed, digested and written, read back, checked,
// expanded and parsed.
bool SaveAndLoadMessagePlainly(cfgpro::CModuleData& d, const cfgpro::ConversionEnv& env,
                               const std::filesystem::path& file) {
  cfgpro::PackConfiguration(d, env);
  std::vector<uint8_t> bytes, packed, digest, unpacked;
  if (!cfgpro::SerializeMessage(d.info, bytes) || !CompressByteArray(bytes, packed) || !ComputeMd5(packed, digest) ||
      !velmora::writeFileAtomically(file, std::span<const uint8_t>(packed)))
    return false;
  const velmora::FileReadResult back = velmora::readWholeFile(file, 1 << 24);
  std::vector<uint8_t> check;
  if (back.status != velmora::FileReadStatus::Ok || !ComputeMd5(back.bytes, check) || check != digest ||
      !DecompressByteArray(back.bytes, unpacked))
    return false;
  cfgpro::CModuleData loaded;
  return loaded.ParseMessage(unpacked) && loaded.info.ByteSizeLong() == bytes.size();
}

constexpr double kSaveLoadGoal = 1.3;
bool gSaveLoadMissed = false;

// Both sides write to disk, whose flush time drifts with whatever else the
// machine does: they take turns, so that both see the same disk.
void BM_ProjectSaveLoadAgainstPlainSave(benchmark::State& state) {
  Folder folder;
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
  cfgpro::CModuleData plain;
  FillRecord(plain);
  cfgpro::ConversionEnv env;
  env.now = 1700000000;
  auto ours = [&] {
    const bool done = cfgpro::SaveModuleData(ctx, file) && cfgpro::LoadModuleData(ctx, file) &&
                      ctx.work.Sensors.size() == 16 && ctx.work.DataValid == 1;
    return done;
  };
  auto reference = [&] { return SaveAndLoadMessagePlainly(plain, env, folder.path / "message.bin"); };
  velbench::Medians m;
  for (auto _ : state) m = velbench::Alternate(velbench::Pick(61, 21), ours, reference);
  state.counters["ours_ms"] = m.ours * 1000;
  state.counters["reference_ms"] = m.reference * 1000;
  char goal[16];
  std::snprintf(goal, sizeof goal, "<=%g", kSaveLoadGoal);
  velbench::Report(state, "project_save_load", m, goal, "a save or a load failed");
  gSaveLoadMissed = !m.ok || m.ratio() > kSaveLoadGoal;
}
// One measurement of many turns, not repeated: it prints the figure itself.
BENCHMARK(BM_ProjectSaveLoadAgainstPlainSave)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // As VEL2 starts: the zone pinned before anything converts a time.
  velmora::PinLocalTimeZone();
  const int walk = velbench::RunWithRatios(
      argc, argv, {{"page_walk", "BM_LoadPageDescription", "BM_ParseDescriptionXmlAlone", "<=", 3}});
  return walk ? walk : gSaveLoadMissed ? 2 : 0;
}
