// Every page of the three simulated first-generation families, downloaded
// from the simulator on a pty into the real Qt controls of cfgbasic.so,
// uploaded unedited and then with one value changed per page: the bytes the
// instrument stores are what the page shows or what was typed.
#include <gtest/gtest.h>

#include <QMessageBox>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>

#include "modhost/module_test.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "test_support.h"
#include "tpf_writer.h"
#include "velsim/first_gen_instrument.h"

namespace {

using velsim::Bytes;
using velsim::firstgen::FirstGenInstrument;

// Without the environment variable the path is relative to the current directory, so the tests
// then have to run from the source root.
std::string ShippedText(const std::string& name) {
  const char* source = std::getenv("VELMORA_SOURCE_DIR");
  return velmora::testsupport::readFile(std::filesystem::path(source ? source : ".") / "data/velconfig" / name);
}

// What a page description says about its write entries and radio groups.
struct Pages {
  // Scans the XML with two regular expressions instead of a parser, so attribute order matters:
  // id, cmd, ctrls for a set entry. A command listed twice keeps the controls of its last entry.
  explicit Pages(const std::string& xml) {
    static const std::regex set(R"re(<set id="\d+" cmd="(\w+)" ctrls="([\d,]*)")re");
    for (std::sregex_iterator it(xml.begin(), xml.end(), set), end; it != end; ++it) {
      std::vector<int> ids;
      const std::string list = (*it)[2];
      // For "12,13" the first pass takes "12" and moves p to 3. The second finds no comma, so
      // substr takes the rest and p becomes the list size, which ends the loop. An empty list
      // leaves ids empty.
      for (size_t p = 0; p < list.size();) {
        size_t c = list.find(',', p);
        ids.push_back(std::stoi(list.substr(p, c - p)));
        p = c == std::string::npos ? list.size() : c + 1;
      }
      // The command is read as hex and only its low 16 bits are kept, because the simulator
      // records its writes under 16-bit codes.
      writes[uint16_t(std::stoul((*it)[1], nullptr, 16) & 0xFFFF)] = ids;
    }
    // The group flag is captured only when it is the last attribute, directly before "/>";
    // anywhere else the lazy part swallows it and the button counts as a continuation.
    static const std::regex radio(R"re(<radiobox id="(\d+)"[^>]*?( groupflag="1")?/>)re");
    for (std::sregex_iterator it(xml.begin(), xml.end(), radio), end; it != end; ++it)
      radios[std::stoi((*it)[1])] = (*it)[2].matched;
  }
  // The buttons of the group that starts at `first`.
  std::vector<int> Group(int first) const {
    // Relies on the buttons of a group having consecutive ids. With 10 and 13 flagged and 11 and
    // 12 not, Group(10) gives 10, 11, 12. A gap in the ids also ends the group, and `first` itself
    // is taken unchecked.
    std::vector<int> g{first};
    for (int id = first + 1; radios.count(id) && !radios.at(id); ++id) g.push_back(id);
    return g;
  }
  std::map<uint16_t, std::vector<int>> writes;  // write command -> controls
  std::map<int, bool> radios;                   // id -> starts a group
};

// One edit on a page: what is done to which control of the write entry,
// and what the write then carries, from the bytes read before.
struct Edit {
  // `set` is the write command looked up in Pages::writes, `get` the read code whose bytes from
  // before the upload are handed to `expect`.
  uint16_t set, get;
  enum Kind { Text, Check, Uncheck, Radio, Combo, Clock } kind;
  // Index into the control list of the write entry, not a control id.
  size_t position;
  std::string text;  // Text; Radio and Combo: the index
  // Takes the bytes by value, so it can alter them and return them while the snapshot stays intact
  // for other checks.
  std::function<Bytes(Bytes)> expect;
};

// Most significant byte first: 420 becomes 00 00 01 A4. The caller must make sure that four bytes
// exist from `at` on.
Bytes Be32At(Bytes b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (24 - 8 * k));
  return b;
}
Bytes Set(Bytes b, size_t at, uint8_t v) {
  b[at] = v;
  return b;
}
Bytes Text(std::string s) { return Bytes(s.begin(), s.end()); }

// The pinned instrument clock and the picker's new time.
constexpr int kPickYear = 2025, kPickMonth = 2, kPickDay = 3;

// Builds the list in layers: edits for all three models, then those of 0x48 alone, then those
// shared by 0x42 and 0x16, then each of these two on its own. Command 0x2245 sits in the per-model
// parts because it is a combo on 0x16 and a radio group on the others.
std::vector<Edit> Edits(uint8_t model, const FirstGenInstrument& sim) {
  const bool pid = model == 0x16;
  const size_t n = sim.sensors.size();
  // Gas limits: sensor 0 gets 42 in its unit, stored in steps of its divisor.
  const uint32_t limit0 = pid ? 420 : 42;
  // The inner lambda copies limit0, since the returned Edit is used after this function's locals
  // are gone.
  auto limit = [&](uint16_t set, uint16_t get) {
    return Edit{set, get, Edit::Text, 0, "42", [=](Bytes b) { return Be32At(b, 0, limit0); }};
  };
  // The clock bytes start with the year less 2000. SOUTH is padded with zeros to eight bytes and
  // the comma and second text after it must survive the edit. 1234 is 0x04D2, high byte first.
  std::vector<Edit> e = {
      {0x2242, 0x2052, Edit::Clock, 0, "", [](Bytes) { return Bytes{25, 2, 3, 4, 5, 6}; }},
      {0x2270, 0x2049, Edit::Radio, 0, "1", [](Bytes) { return Bytes{1}; }},
      {0x2275, 0x2075, Edit::Radio, 0, "2", [](Bytes) { return Bytes{2}; }},
      {0x2276, 0x2076, Edit::Radio, 0, "1", [](Bytes) { return Bytes{1}; }},
      {0x224D, 0x2046, Edit::Text, 0, "SOUTH",
       [](Bytes b) { return Bytes{'S', 'O', 'U', 'T', 'H', 0, 0, 0, ',', 'A', 'B', 'C', '1', '2', '3', '4', '5'}; }},
      {0x605D, 0x605C, Edit::Text, 0, "1234", [](Bytes) { return Bytes{0x04, 0xD2}; }},
  };
  auto add = [&](std::initializer_list<Edit> more) { e.insert(e.end(), more); };
  // Typed decimals go out in tenths, and surplus digits are cut, not rounded: 2.59 becomes 25. The
  // box of 0x605B works inverted, so clearing it writes 1.
  if (model == 0x48) {
    // Low limit of the gamma detector: 250 in the unit it had; the high
    // limit's unit becomes the fifth of its list, the dose's the second.
    add({{0x6061, 0x6060, Edit::Text, 0, "250", [](Bytes b) { return Set(Set(b, 1, 0), 2, 250); }},
         {0x6063, 0x6062, Edit::Combo, 1, "4", [](Bytes b) { return Set(b, 0, 0x15); }},
         {0x6065, 0x6064, Edit::Combo, 3, "1", [](Bytes b) { return Set(b, 3, 0x1E); }},
         {0x603D, 0x603C, Edit::Text, 0, "2.59", [](Bytes) { return Bytes{0x00, 25}; }},
         {0x6046, 0x6045, Edit::Text, 0, "3.1", [](Bytes) { return Bytes{0x00, 31}; }},
         {0x605B, 0x605A, Edit::Uncheck, 0, "", [](Bytes) { return Bytes{0x01}; }},
         {0x2245, 0x2055, Edit::Radio, 0, "1", [](Bytes) { return Bytes{1}; }}});
    // Returns early because the gas sensor edits below do not apply to this model.
    return e;
  }
  // The sensor list is a count, n types, the installed mask and the enabled mask, so the enabled
  // mask is at 1 + n + 1 = n + 2, and clearing its bit 0 disables the first sensor. For 0x6057,
  // Start stores 0x00FF, the page carries bits 0 to 6, and clearing position 6 leaves 0x3F. The
  // third button of 0x6055 stands for the value 129, not for its index.
  add({{0x222A, 0x2030, Edit::Uncheck, 0, "",
        [n](Bytes b) { return Set(b, n + 2, uint8_t(b[n + 2] & ~1u)); }},
       limit(0x2221, 0x2034), limit(0x2223, 0x2035), limit(0x2225, 0x2036), limit(0x2227, 0x2037),
       limit(0x2229, 0x2038),
       {0x226E, 0x206E, Edit::Text, 0, "20", [](Bytes b) { return Set(b, 0, 20); }},
       {0x224A, 0x2058, Edit::Text, 0, "75", [](Bytes b) { return Set(b, 1, 75); }},
       {0x2251, 0x2048, Edit::Radio, 0, "0", [](Bytes) { return Bytes{0}; }},
       {0x2252, 0x205D, Edit::Text, 0, "300", [](Bytes) { return Bytes{0x01, 0x2C}; }},
       {0x6055, 0x6054, Edit::Radio, 0, "2", [](Bytes) { return Bytes{129}; }},
       {0x6057, 0x6056, Edit::Uncheck, 6, "", [](Bytes) { return Bytes{0x00, 0x3F}; }},
       {0x2244, 0x2054, Edit::Text, 0, "9", [](Bytes b) { return Set(b, 0, 9); }},
       {0x2277, 0x2077, Edit::Radio, 0, "2", [](Bytes) { return Bytes{2}; }}});
  // 12.5 goes out as 125, in tenths, in the last of five bytes.
  if (pid) {
    add({{0x222B, 0x203E, Edit::Text, 0, "12.5", [](Bytes) { return Bytes{0, 0, 0, 0, 125}; }},
         {0x2245, 0x2055, Edit::Combo, 0, "5", [](Bytes) { return Bytes{5}; }},
         {0x606D, 0x606C, Edit::Radio, 0, "0", [](Bytes) { return Bytes{0}; }},
         {0x606F, 0x606E, Edit::Radio, 0, "3", [](Bytes) { return Bytes{3}; }},
         {0x607B, 0x607A, Edit::Radio, 0, "1", [](Bytes) { return Bytes{1}; }}});
    return e;
  }
  // Several entries change one byte or bit of a longer value, so they start from the bytes read
  // and would reveal a neighbouring field being lost. Checking position 1 of 0x2272, for example,
  // sets bit 1 and keeps the others.
  add({{0x2240, 0x2050, Edit::Radio, 0, "0", [](Bytes b) { return Set(b, 0, 0); }},
       {0x2254, 0x2047, Edit::Radio, 0, "0", [](Bytes) { return Bytes{0}; }},
       {0x224E, 0x205C, Edit::Text, 1, "45", [](Bytes b) { return Set(Set(b, 1, 0), 2, 45); }},
       {0x2246, 0x2057, Edit::Text, 0, "7", [](Bytes) { return Bytes{7}; }},
       {0x2248, 0x2044, Edit::Radio, 0, "1", [](Bytes) { return Bytes{1}; }},
       {0x2245, 0x2055, Edit::Radio, 0, "1", [](Bytes) { return Bytes{1}; }},
       {0x2253, 0x2042, Edit::Radio, 0, "1", [](Bytes) { return Bytes{1}; }},
       {0x2273, 0x2074, Edit::Uncheck, 0, "", [](Bytes b) { return Set(b, 0, uint8_t(b[0] & ~1u)); }},
       {0x2264, 0x2064, Edit::Text, 0, "60", [](Bytes) { return Bytes{0, 60}; }},
       {0x2263, 0x2063, Edit::Radio, 0, "1", [](Bytes b) { return Set(b, 1, 1); }},
       {0x2272, 0x2072, Edit::Check, 1, "", [](Bytes b) { return Bytes{uint8_t(b[0] | 2)}; }},
       {0x2271, 0x2071, Edit::Radio, 0, "1", [](Bytes) { return Bytes{1}; }},
       // Running mode 0x06 on model 0x42: the mode bit is bit 1.
       {0x6067, 0x6066, Edit::Radio, 0, "0", [](Bytes) { return Bytes{0x04}; }},
       {0x2262, 0x2062, Edit::Text, 1, "1.236",
        [](Bytes b) {
          // Drops the gas name that was read while keeping the first four bytes. The factor
          // follows in hundredths and is rounded here: 1.236 gives 124. The new name is appended
          // without a terminator.
          b.resize(6);
          b[4] = 0;
          b[5] = 124;
          const Bytes gas = Text("Methane");
          b.insert(b.end(), gas.begin(), gas.end());
          return b;
        }}});
  return e;
}

// The harness comes from ModuleTest. A test calls Start first, then edits controls through Apply
// or Widget, then Upload, and finally compares Written with `before`.
class CfgbasicRoundTrip : public modhost::ModuleTest, public ::testing::WithParamInterface<uint8_t> {
protected:
  // Packs the page descriptions once per suite, ahead of the first test that loads the module.
  static void SetUpTestSuite() {
    std::vector<uint8_t> bytes;
    std::string error;
    std::vector<tpftool::InputEntry> entries;
    for (const char* name : {"66_disp", "72_disp", "22_disp"}) {
      const std::string t = ShippedText(name);
      entries.push_back({name, {t.begin(), t.end()}});
    }
    ASSERT_TRUE(tpftool::buildPackage(entries, bytes, error)) << error;
    ASSERT_TRUE(velmora::writeFileAtomically(velmora::programFolder() / "velconfig.tpf", bytes));
  }

  // The simulator's values are seeded before the module is loaded and shown, so that the download
  // already delivers them. The function returns void because the ASSERT_ macros require it.
  void Start(uint8_t model, uint8_t accessMask) {
    // Makes local time equal UTC for the whole process, independent of the machine; tzset makes
    // the C library take up the new value.
    setenv("TZ", "UTC", 1);
    tzset();
    sim = std::make_unique<FirstGenInstrument>(node, model);
    // A fixed time that differs from the one the picker edit enters, so the clock check cannot
    // pass by coincidence.
    sim->wallClock = [] { return std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours{8}; };
    // Values the pages cannot show as they are: menu bits above 6, a
    // communication choice beyond its group, a unit code outside the list.
    sim->items[0x6056].value = {0x00, 0xFF};
    // No button stands for 7, yet an unedited upload has to return it.
    sim->items[0x2077].value = {7};
    if (model == 0x48) sim->items[0x6062].value[3] = 0x30;
    ASSERT_TRUE(harness.UseSimulator(node, 7));
    // The model code is the top byte of the id: 0x42 gives 0x42000000. The supported entry below
    // must carry the same id.
    harness.instrument().setIdValue(uint32_t(model) << 24);
    harness.host().accessMask = accessMask;
    InputModuleExtra extra{};
    extra.id = uint32_t(model) << 24;
    extra.datalogRev = 'E';
    extra.supported = 1;
    harness.SetSupportedEntry(extra);
    ASSERT_TRUE(harness.Load(CFGBASIC_PLUGIN)) << (harness.loadMessages().empty() ? "" : harness.loadMessages()[0]);
    ASSERT_TRUE(harness.Show());
    // Snapshot of the values as downloaded. It has to be taken before any upload, since uploads
    // change what the instrument holds.
    for (const auto& [code, item] : sim->items) before[code] = item.value;
    // The sensor list is put together from the simulator's sensors in the order count, types,
    // installed mask, enabled mask.
    before[0x2030] = Bytes{uint8_t(sim->sensors.size())};
    for (const auto& s : sim->sensors) before[0x2030].push_back(s.type);
    uint8_t a = 0, b = 0;
    // Bit k belongs to sensor k, so sensors 0 and 2 installed give 0x05. One byte holds eight
    // sensors at most.
    for (size_t k = 0; k < sim->sensors.size(); ++k) {
      a |= uint8_t(sim->sensors[k].installed << k);
      b |= uint8_t(sim->sensors[k].enabled << k);
    }
    before[0x2030].push_back(a);
    before[0x2030].push_back(b);
  }

  // Uploads everything and waits for the end. Earlier writes are cleared so that Written sees this
  // upload alone, and the answer to the question box is arranged before the click that brings it
  // up.
  void Upload() {
    sim->writes.clear();
    harness.AnswerBox(QMessageBox::Yes, "Do you want to upload all configuration to the instrument?");
    ASSERT_TRUE(harness.Click(11403));
    ASSERT_TRUE(harness.WaitIdle());
    EXPECT_TRUE(sim->refusedWrites.empty());
  }
  // The payload of the last write of `set`, empty when it was not written.
  Bytes Written(uint16_t set) const {
    Bytes out;
    for (const auto& [code, payload] : sim->writes)
      if (code == set) out = payload;
    return out;
  }
  // Returns null both when no widget has the id and when the first one that has it is of another
  // class; Apply uses the latter to tell spin boxes from line edits. Widgets without the property
  // read as 0, so 0 is not a usable id.
  template <class W>
  W* Widget(int id) const {
    for (QWidget* w : harness.moduleWindow()->findChildren<QWidget*>())
      if (w->property("velControlId").toInt() == id) return qobject_cast<W*>(w);
    return nullptr;
  }
  // Performs the edit on the real control, without uploading, so that several edits can be
  // gathered into one upload.
  void Apply(const Pages& pages, const Edit& e) {
    SCOPED_TRACE(::testing::Message() << std::hex << e.set);
    ASSERT_TRUE(pages.writes.count(e.set));
    const std::vector<int>& ids = pages.writes.at(e.set);
    ASSERT_LT(e.position, ids.size());
    const int id = ids[e.position];
    switch (e.kind) {
      case Edit::Text:
        if (auto* spin = Widget<QSpinBox>(id)) {
          // The text goes into the spin box's inner editor, as typing does, and turning it into a
          // value is left to the spin box; setValue would bypass that step.
          spin->findChild<QLineEdit*>()->setText(QString::fromStdString(e.text));
        } else {
          auto* line = Widget<QLineEdit>(id);
          ASSERT_NE(line, nullptr) << id;
          line->setText(QString::fromStdString(e.text));
        }
        break;
      case Edit::Check:
      case Edit::Uncheck: {
        auto* box = Widget<QCheckBox>(id);
        ASSERT_NE(box, nullptr) << id;
        box->setChecked(e.kind == Edit::Check);
        break;
      }
      // The write entry names only the first button of the group; the others come from
      // Pages::Group. Each button is set explicitly, the picked one on and the rest off.
      case Edit::Radio: {
        const std::vector<int> group = pages.Group(id);
        const size_t pick = std::stoul(e.text);
        ASSERT_LT(pick, group.size());
        for (size_t k = 0; k < group.size(); ++k) {
          auto* r = Widget<QRadioButton>(group[k]);
          ASSERT_NE(r, nullptr) << group[k];
          r->setChecked(k == pick);
        }
        break;
      }
      case Edit::Combo: {
        auto* c = Widget<QComboBox>(id);
        ASSERT_NE(c, nullptr) << id;
        c->setCurrentIndex(std::stoi(e.text));
        break;
      }
      // The entry lists the picker first and the synchronising box second. The box has to be off,
      // because while it is on the upload sends the PC clock instead of the picker's time.
      case Edit::Clock: {
        ASSERT_GT(ids.size(), 1u);
        auto* sync = Widget<QCheckBox>(ids[1]);
        auto* picker = Widget<QDateTimeEdit>(id);
        ASSERT_NE(sync, nullptr);
        ASSERT_NE(picker, nullptr);
        sync->setChecked(false);
        picker->setDateTime(QDateTime(QDate(kPickYear, kPickMonth, kPickDay), QTime(4, 5, 6)));
        break;
      }
    }
  }

  std::shared_ptr<velsim::Node> node = std::make_shared<velsim::Node>();
  std::unique_ptr<FirstGenInstrument> sim;
  std::map<uint16_t, Bytes> before;  // by read code
};

// The read code of each write, where the pages write it back as read.
uint16_t ReadOf(uint16_t set) {
  // The 0x22xx writes have no arithmetic relation to their reads, so each needs a row here. One
  // without a row would fall through to the minus-one rule and be compared with the wrong item.
  static const std::map<uint16_t, uint16_t> odd = {
      {0x222A, 0x2030}, {0x2221, 0x2034}, {0x222B, 0x203E}, {0x2223, 0x2035}, {0x2225, 0x2036}, {0x2227, 0x2037},
      {0x2229, 0x2038}, {0x2240, 0x2050}, {0x2254, 0x2047}, {0x224E, 0x205C}, {0x2246, 0x2057}, {0x2248, 0x2044},
      {0x2242, 0x2052}, {0x2245, 0x2055}, {0x2270, 0x2049}, {0x2275, 0x2075}, {0x2276, 0x2076}, {0x2253, 0x2042},
      {0x2273, 0x2074}, {0x2264, 0x2064}, {0x2263, 0x2063}, {0x2272, 0x2072}, {0x2271, 0x2071}, {0x226E, 0x206E},
      {0x224A, 0x2058}, {0x2262, 0x2062}, {0x2251, 0x2048}, {0x2252, 0x205D}, {0x224D, 0x2046}, {0x2244, 0x2054},
      {0x2277, 0x2077}};
  if (auto it = odd.find(set); it != odd.end()) return it->second;
  return uint16_t(set - 1);  // 0x60xx: the write is the read + 1
}

// Walks the write entries of the page description, not the recorded writes, so a page that sends
// nothing fails too.
TEST_P(CfgbasicRoundTrip, AnUneditedUploadWritesBackWhatWasRead) {
  const uint8_t model = GetParam();
  Start(model, 0xFF);
  // The file names are the model codes in decimal: 0x42 is 66, 0x48 is 72 and 0x16 is 22.
  const Pages pages(ShippedText(model == 0x42 ? "66_disp" : model == 0x48 ? "72_disp" : "22_disp"));
  Upload();
  for (const auto& [set, ids] : pages.writes) {
    SCOPED_TRACE(::testing::Message() << std::hex << set);
    const Bytes written = Written(set);
    ASSERT_FALSE(written.empty()) << "not written";
    const uint16_t get = ReadOf(set);
    if (set == 0x2242) {
      // Set from the PC clock: the local time of the moment of the upload.
      const std::time_t now = std::time(nullptr);
      std::tm tm{};
      localtime_r(&now, &tm);
      // Only year and month are compared, as time passes between the upload and this check.
      // tm_year counts from 1900 and tm_mon from 0, so March 2026 gives 26 and 3.
      ASSERT_EQ(written.size(), 6u);
      EXPECT_EQ(written[0], tm.tm_year - 100);
      EXPECT_EQ(written[1], tm.tm_mon + 1);
      continue;
    }
    if (set == 0x6057) {
      EXPECT_EQ(written, (Bytes{0x00, 0x7F})) << "menu bits 7 to 15 are not written";
      continue;
    }
    // Compared with a fixed value, 0x01F4 = 500, instead of with the bytes read.
    if (set == 0x222B) {
      EXPECT_EQ(written, (Bytes{0, 0, 0, 0x01, 0xF4})) << "span 2 of the first sensor";
      continue;
    }
    // A code missing from the snapshot yields empty bytes here, and since `written` is not empty
    // the comparison fails instead of passing unnoticed.
    EXPECT_EQ(written, before[get]);
  }
}

TEST_P(CfgbasicRoundTrip, OneChangePerPageReachesTheInstrument) {
  const uint8_t model = GetParam();
  Start(model, 0xFF);
  const Pages pages(ShippedText(model == 0x42 ? "66_disp" : model == 0x48 ? "72_disp" : "22_disp"));
  const std::vector<Edit> edits = Edits(model, *sim);
  // All edits are made before a single upload, so an edit that disturbs another page shows up as
  // well.
  for (const Edit& e : edits) Apply(pages, e);
  Upload();
  for (const Edit& e : edits) {
    SCOPED_TRACE(::testing::Message() << std::hex << e.set);
    EXPECT_EQ(Written(e.set), e.expect(before[e.get]));
  }
  // The instrument keeps what was written.
  EXPECT_EQ(sim->ClockBytes(), (Bytes{25, 2, 3, 4, 5, 6}));
  // Model 0x48 is left out because its list has no edit of the sensor page.
  if (model != 0x48) EXPECT_FALSE(sim->sensors[0].enabled);
  // Every write of a page nobody edited still carries what was read.
  for (const auto& write : pages.writes) {
    const uint16_t set = write.first;
    const bool edited = std::any_of(edits.begin(), edits.end(), [&](const Edit& e) { return e.set == set; });
    // 0x222B is skipped because its write does not mirror its read. The clock needs no exception,
    // as every model's list edits it.
    if (edited || set == 0x222B) continue;
    EXPECT_EQ(Written(set), before[ReadOf(set)]) << std::hex << set;
  }
}

// Below the administrator level the password shows as a mask; what the
// instrument holds goes back unchanged.
TEST_F(CfgbasicRoundTrip, TheMaskedPasswordIsWrittenBackAsRead) {
  // The access mask 0x03 replaces the 0xFF of the other tests and brings up the masked display.
  // The model is passed directly because GetParam cannot be used in a TEST_F test.
  Start(0x42, 0x03);
  const Pages pages(ShippedText("66_disp"));
  ASSERT_TRUE(pages.writes.count(0x605D));
  auto* edit = Widget<QLineEdit>(pages.writes.at(0x605D)[0]);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), "****");
  Upload();
  // The stored password is 7. The mask shown in the control must not be taken for an entered
  // value.
  EXPECT_EQ(Written(0x605D), (Bytes{0x00, 0x07}));
}

INSTANTIATE_TEST_SUITE_P(Models, CfgbasicRoundTrip, ::testing::Values(uint8_t(0x42), uint8_t(0x48), uint8_t(0x16)),
                         [](const auto& info) {
                           // Gives the suffixes x42, x48 and x16. Test names may hold only
                           // letters, digits and underscores and must be unique.
                           char name[8];
                           std::snprintf(name, sizeof name, "x%02X", info.param);
                           return std::string(name);
                         });

}  // namespace
