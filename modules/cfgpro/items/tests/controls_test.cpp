// Item table 3: the instrument rows put the record into the page controls
// and mirror it into the configuration message.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>

#include "cfgpro/controls_table.h"
#include "cfgpro_fixtures.h"
#include "test_support.h"

namespace cfgpro {
namespace {

using config_controls::CtrlDesc;
using config_controls::CtrlKind;
using config_controls::FakeControlView;

// Members are built in the order they are declared, so `view` has to stay above `ctx`, whose
// initializer takes it. The tests write values into `ctx.work`, call Show, and then read the
// controls back through `view` and the message through `ctx.work.info`.
struct Fixture {
  FakeControlView view;
  CfgproContext ctx{test::MakeInstrument(), view};
  int nextId = 1001;

  // One control of the list; a radio starts a group of `radios` buttons
  // whose later buttons are not in the list.
  int Add(CtrlKind kind, int radios = 3) {
    // Add(CtrlKind::Radio) on a new fixture lists id 1001 and gives its two further buttons ids
    // 10002 and 10003, so the next listed control is 1004. Adding 9000 keeps button ids apart from
    // listed ids.
    CtrlDesc d;
    d.kind = kind;
    d.id = nextId++;
    // Every listed control opens a group of its own, so a radio's group ends where the next listed
    // control begins.
    d.groupStart = 1;
    ctx.pages.controls.RegisterControl(view.Create(d), d.id, nullptr, config_controls::kSwShow);
    const int id = d.id;
    // The kind test sits in the loop condition, so only a radio gets further buttons. They are
    // created in the view but not registered with the page controls.
    for (int i = 1; kind == CtrlKind::Radio && i < radios; ++i) {
      CtrlDesc r;
      r.kind = CtrlKind::Radio;
      r.id = 9000 + nextId++;
      view.Create(r);
    }
    return id;
  }
  std::vector<int> List(std::initializer_list<CtrlKind> kinds) {
    std::vector<int> ids;
    // The ids come back in the order of `kinds`, which matters because the rows take their
    // controls by position. Radios made here have the default three buttons, so their index runs
    // from 0 to 2.
    for (CtrlKind k : kinds) ids.push_back(Add(k));
    return ids;
  }
  config_controls::CtrlHandle H(int id) const { return ctx.pages.controls.GetControl(id); }
  int Show(uint16_t key, const std::vector<int>& ids, int sub = 0, int index = 0) {
    // The item id carries `sub` in its upper 16 bits and the key in its lower 16: key 0x2164 with
    // sub 2 becomes 0x00022164. The same `ctx.work` supplies the values and receives the mirrored
    // message. In these tests 1 means the list was accepted and 0 that it was refused.
    return ShowItemInControls(ctx, static_cast<uint32_t>(sub) << 16 | key, &ctx.work, &ids, index);
  }
  // Whether the dotted field of the message is set.
  bool Has(std::string_view path) const {
    // Walks down one message level per path segment. Segments before the last must name singular
    // message fields, because GetMessage is called on them; the last may be any singular field,
    // since HasField does not accept repeated ones.
    const google::protobuf::Message* m = &ctx.work.info;
    while (true) {
      const size_t dot = path.find('.');
      const auto* f = m->GetDescriptor()->FindFieldByName(std::string(path.substr(0, dot)));
      // A misspelt name gives false just like an unset field. An expectation of false therefore
      // means something only next to one that finds the same path set.
      if (!f || !m->GetReflection()->HasField(*m, f)) return false;
      // Without a dot left, `substr(0, npos)` above took the whole remainder, so this was the last
      // segment and it is set.
      if (dot == std::string_view::npos) return true;
      m = &m->GetReflection()->GetMessage(*m, f);
      path.remove_prefix(dot + 1);
    }
  }
};

TEST(ControlsTable, KeysOfTheInstrumentRows) {
  const std::vector<uint16_t> instrument = {
      0x2140, 0x2142, 0x2143, 0x2144, 0x2148, 0x2150, 0x2152, 0x2154, 0x2155, 0x2156, 0x2157, 0x215C,
      0x215D, 0x215F, 0x2162, 0x2163, 0x2164, 0x216E, 0x2175, 0x2177, 0x2192, 0x2195, 0x2197, 0x219D,
      0x21A2, 0x21A3, 0x21A8, 0x4177, 0x4181, 0x4182, 0x4187, 0x4189, 0x4190, 0x4191, 0x511A, 0x613A,
      0x613C, 0x6156, 0x615A, 0x615C, 0x616E, 0x6178, 0x61D1, 0x61D2, 0x61D3, 0x7310};
  // Pins the length of the list above, so a key dropped from it by accident is noticed. The table
  // itself may hold more keys than these.
  ASSERT_EQ(instrument.size(), 46u);
  const auto keys = ControlsTableKeys();
  for (uint16_t k : instrument) EXPECT_TRUE(std::find(keys.begin(), keys.end(), k) != keys.end()) << std::hex << k;
  // Two keys lead to the same row. The two calls build separate tables, so the results can be
  // equal only if Find returns something that does not depend on the table instance.
  EXPECT_EQ(MakeControlsTable().Find(0x4177), MakeControlsTable().Find(0x2157));
}

TEST(ControlsTable, ScaleRawValue) {
  // The third argument acts as a step: with 0.5 the raw 1234 comes out as 1.0, a multiple of 0.5,
  // while with 0 on the next line it keeps its decimals as 1.23.
  EXPECT_FLOAT_EQ(ScaleRawValue(0, 0x45, 0.5f, 1234), 1.0f);
  EXPECT_FLOAT_EQ(ScaleRawValue(0, 0x45, 0.0f, 1234), 1.23f);
  // 65535 is 0xFFFF, which is -1 as a signed 16-bit number. The signed reading appears here with a
  // step of 1; with a step of 0 the same raw value stays 65535.
  EXPECT_FLOAT_EQ(ScaleRawValue(0x41, 0x00, 1.0f, 65535), -1.0f);
  EXPECT_FLOAT_EQ(ScaleRawValue(0x41, 0x00, 0.0f, 65535), 65535.0f);
  // Seven decimals and seven more powers: m is 10^14, past 32 bits.
  EXPECT_FLOAT_EQ(ScaleRawValue(0, 0xFC, 1e-10f, 123456), 1.2e-9f);
  uint8_t ref[180] = {};
  // Bytes 44 and 45 and the float at 52 repeat the arguments of the first check, so the 180-byte
  // variant has to give the same 1.0.
  ref[44] = 0, ref[45] = 0x45;
  const float half = 0.5f;
  // The float is copied as bytes because the array is only a byte buffer; writing through a float
  // pointer would break the aliasing rules and possibly alignment.
  std::memcpy(ref + 52, &half, 4);
  EXPECT_FLOAT_EQ(ScaleRawValue180(ref, 1234), 1.0f);
  uint8_t small[172] = {};
  // Only byte 41 is set. The rest stays zero, the step included, so the result is the unstepped
  // 1.23.
  small[41] = 0x45;
  EXPECT_FLOAT_EQ(ScaleRawValue172(small, 1234), 1.23f);
}

// Rows of one shape: with their count met the control and the message get
// the value; one control short nothing changes.
TEST(ControlsTable, DescriptorRows) {
  struct Case {
    uint16_t key;
    Field field;
    uint32_t value;
    CtrlKind kind;
    // Number of listed controls the row is given. A radio group counts as one, since its later
    // buttons are not in the list.
    int n;
    // Picks the wrong count to try: true means one control too many must be refused, false means
    // one too few must be. For a false row, surplus controls are not tried.
    bool exact;
    // Null where the case checks the control only and makes no claim about the message.
    const char* path;
  } cases[] = {
      {0x2142, area::Item2142, 1, CtrlKind::Radio, 1, true, "display_unit_lel"},
      {0x2144, area::AverageType, 2, CtrlKind::Radio, 1, true, "average_type"},
      {0x2148, area::PowerOnZero, 1, CtrlKind::Radio, 1, true, "power_on_zero"},
      {0x2155, area::LanguageIndex, 2, CtrlKind::Radio, 1, true, "language_index"},
      {0x2175, area::DateFormat, 1, CtrlKind::Radio, 1, true, "date_format"},
      {0x2177, area::Item2177, 2, CtrlKind::Radio, 1, true, "comm_setting"},
      {0x4181, area::LcdFlipOption, 1, CtrlKind::Radio, 1, true, "lcd_flip_option"},
      {0x511A, area::ActionBumpFailed, 1, CtrlKind::Radio, 1, false, "action_bump_failed"},
      {0x21A2, area::Item21A2, 1, CtrlKind::Radio, 1, true, nullptr},
      {0x61D2, area::Item61D2, 2, CtrlKind::Radio, 1, false, nullptr},
      {0x2156, area::LastRuntime, 513, CtrlKind::Edit, 1, true, "last_runtime"},
      {0x2157, area::LcdContrast, 7, CtrlKind::SpinEdit, 1, true, "lcd_contrast"},
      {0x4177, area::LcdContrast, 7, CtrlKind::SpinEdit, 1, true, "lcd_contrast"},
      {0x215D, area::Item215D, 40000, CtrlKind::Edit, 1, true, "calibration_time"},
      {0x2143, area::DatalogDataType, 0x5, CtrlKind::Check, 4, false, "datalog_data_type"},
      {0x6156, area::MenuAccess, 0x41, CtrlKind::Check, 7, true, "menu_access"},
  };
  for (const Case& c : cases) {
    // All rows share the same assertion lines, so the trace is what tells which key failed.
    SCOPED_TRACE(testing::Message() << std::hex << c.key);
    Fixture f;
    f.ctx.work.Set(c.field, c.value);
    std::vector<int> ids;
    for (int i = 0; i < c.n; ++i) ids.push_back(f.Add(c.kind));
    EXPECT_EQ(f.Show(c.key, ids), 1);
    if (c.kind == CtrlKind::Radio) {
      // These rows show the value itself as the button index, so a case value has to stay below
      // the three buttons Add creates.
      EXPECT_EQ(f.view.GetRadioGroupIndex(f.H(ids[0])), static_cast<int>(c.value));
    }
    if (c.kind == CtrlKind::Edit || c.kind == CtrlKind::SpinEdit) {
      // The text is the plain decimal number. 40000 for 0x215D also shows that the value is read
      // unsigned: as a signed 16-bit number it would be -25536.
      EXPECT_EQ(f.view.GetText(f.H(ids[0])), std::to_string(c.value));
    }
    if (c.kind == CtrlKind::Check) {
      // Bit b belongs to box b. For 0x6156 the value 0x41 ticks boxes 0 and 6 of seven; for 0x2143
      // the value 0x5 ticks boxes 0 and 2 of four.
      for (int b = 0; b < c.n; ++b) EXPECT_EQ(f.view.GetCheck(f.H(ids[b])), static_cast<int>((c.value >> b) & 1));
    }
    if (c.path) {
      EXPECT_TRUE(f.Has(c.path));
    }

    // A second fixture is needed because the accepted call above has already set the message field
    // in `f`.
    Fixture g;
    g.ctx.work.Set(c.field, c.value);
    std::vector<int> wrong;
    // An exact row with n = 1 gets two controls. An inexact one gets n - 1, which is an empty list
    // for the single radios and three boxes for 0x2143.
    for (int i = 0; i < (c.exact ? c.n + 1 : c.n - 1); ++i) wrong.push_back(g.Add(c.kind));
    EXPECT_EQ(g.Show(c.key, wrong), 0);
    if (c.path) {
      EXPECT_FALSE(g.Has(c.path));
    }
  }
}

TEST(ControlsTable, InstrumentEdgeCases) {
  {
    Fixture f;
    auto ids = f.List({CtrlKind::Check, CtrlKind::Check, CtrlKind::Check});
    // The value selects one box and is not a bit mask: 5 ticks only the middle box, whereas its
    // bits 101 would tick the first and the last.
    f.ctx.work.Set(area::Item615A, 5);
    EXPECT_EQ(f.Show(0x615A, ids), 1);
    EXPECT_EQ(f.view.GetCheck(f.H(ids[0])), 0);
    EXPECT_EQ(f.view.GetCheck(f.H(ids[1])), 1);
    EXPECT_EQ(f.view.GetCheck(f.H(ids[2])), 0);
    // A value that belongs to none of the boxes clears them all, including the middle one left
    // ticked by the call before.
    f.ctx.work.Set(area::Item615A, 9);
    f.Show(0x615A, ids);
    for (int id : ids) EXPECT_EQ(f.view.GetCheck(f.H(id)), 0);
  }
  {
    Fixture f;
    f.ctx.record.id = 20u << 24;
    // Checked first because the rest of this block relies on the record counting as this kind of
    // instrument, which the id set above brings about.
    ASSERT_TRUE(InputModuleData_Is3GPID(&f.ctx.record));
    auto ids = f.List({CtrlKind::Radio, CtrlKind::Radio});
    f.ctx.work.Set(area::AlarmSetting, 6);
    EXPECT_EQ(f.Show(0x2150, ids), 1);
    // The control shows a derived index, here 1, while the message keeps the raw 6. The two must
    // not be expected to match for this item.
    EXPECT_EQ(f.view.GetRadioGroupIndex(f.H(ids[1])), 1);
    EXPECT_EQ(f.ctx.work.info.alarm_setting(), 6);
    EXPECT_EQ(f.Show(0x2150, {ids[0]}), 0);
  }
  {
    Fixture f;
    std::vector<int> ids;
    // 33 boxes are one more than a 32-bit mask has bits, and the row refuses the list without
    // touching the message.
    for (int i = 0; i < 33; ++i) ids.push_back(f.Add(CtrlKind::Check));
    EXPECT_EQ(f.Show(0x215F, ids), 0);
    EXPECT_FALSE(f.ctx.work.info.has_language_list());
    f.ctx.work.Set(area::LanguageList, 0x5);
    ids.resize(3);
    EXPECT_EQ(f.Show(0x215F, ids), 1);
    // Here the bits steer whether a box is enabled, not whether it is ticked: 0x5 has bit 0 set
    // and bit 1 clear.
    EXPECT_TRUE(f.view.IsEnabled(f.H(ids[0])));
    EXPECT_FALSE(f.view.IsEnabled(f.H(ids[1])));
  }
  {
    Fixture f;
    auto ids = f.List({CtrlKind::Edit});
    f.ctx.work.Set(area::Item2197Code, 1234);
    f.Show(0x2197, ids);
    // The code is padded with zeros to six digits; the password further down is padded to four.
    EXPECT_EQ(f.view.GetText(f.H(ids[0])), "001234");
    // With this access mask the same item shows asterisks in place of its digits, as many as the
    // padded text has places.
    f.ctx.record.accessMask = 0x0D;
    f.Show(0x2197, ids);
    EXPECT_EQ(f.view.GetText(f.H(ids[0])), "******");
    f.ctx.work.Set(area::Password, 42);
    f.Show(0x615C, ids);
    EXPECT_EQ(f.view.GetText(f.H(ids[0])), "****");
    // Only the control is masked. The message still carries the real number, so a change to the
    // masking must leave the mirror alone.
    EXPECT_EQ(f.ctx.work.info.password(), 42u);
    f.ctx.record.accessMask = 0xFF;
    f.Show(0x615C, ids);
    EXPECT_EQ(f.view.GetText(f.H(ids[0])), "0042");
  }
  {
    Fixture f;
    SubModuleInfo modules[3];
    modules[0].kind = 13, modules[1].kind = 11, modules[2].kind = 16;
    // The record refers to this local array, which is destroyed before `f` because it is declared
    // later. The pointer and count are reset below for that reason as well as for the empty case.
    f.ctx.record.subModules = modules;
    f.ctx.record.subModuleCount = 3;
    auto ids = f.List({CtrlKind::Combo});
    f.ctx.work.Set(area::WirelessLinkType, 3);
    EXPECT_EQ(f.Show(0x2192, ids), 1);
    const auto h = f.H(ids[0]);
    // Three modules give two entries, so a module does not always add one to the combo.
    ASSERT_EQ(f.view.GetCount(h), 2);
    EXPECT_EQ(f.view.GetItemText(h, 0), "WiFi");
    EXPECT_EQ(f.view.GetItemData(h, 0), 2);
    EXPECT_EQ(f.view.GetItemText(h, 1), "NBIOT");
    EXPECT_EQ(f.view.GetItemData(h, 1), 3);
    // The stored link type 3 is matched against the item data, not used as a position: data 3 sits
    // at position 1.
    EXPECT_EQ(f.view.GetCurSel(h), 1);
    f.ctx.record.subModules = nullptr;
    f.ctx.record.subModuleCount = 0;
    // With no modules there is nothing to offer, and the row refuses even a fresh combo of the
    // right kind.
    auto empty = f.List({CtrlKind::Combo});
    EXPECT_EQ(f.Show(0x2192, empty), 0);
  }
  {
    Fixture f;
    auto ids = f.List({CtrlKind::SpinEdit, CtrlKind::Check});
    f.ctx.work.Set(area::LogInterval, 60);
    f.ctx.work.Set(area::LogIntervalExtra, 1);
    EXPECT_EQ(f.Show(0x2164, ids, 2), 1);
    EXPECT_EQ(f.view.GetCheck(f.H(ids[1])), 1);
    // The sub value selects the layout: the same spin edit and box that fit sub 2 are refused for
    // sub 0. The refusal leaves the interval mirrored by the earlier call in place, as the next
    // line shows.
    EXPECT_EQ(f.Show(0x2164, ids, 0), 0);
    EXPECT_EQ(f.ctx.work.info.log_interval(), 60u);
  }
  {
    Fixture f;
    // Two groups of check, radio and text. The first shows the calibration policy: 3 ticks its box
    // and selects button 1. In the second the bump policy of 0 leaves the text disabled.
    auto ids = f.List({CtrlKind::Check, CtrlKind::Radio, CtrlKind::Text, CtrlKind::Check, CtrlKind::Radio,
                       CtrlKind::Text});
    f.ctx.work.Set(area::PolicyCal, 3);
    f.ctx.work.Set(area::PolicyBump, 0);
    EXPECT_EQ(f.Show(0x4182, ids), 1);
    EXPECT_EQ(f.view.GetCheck(f.H(ids[0])), 1);
    EXPECT_EQ(f.view.GetRadioGroupIndex(f.H(ids[1])), 1);
    EXPECT_FALSE(f.view.IsEnabled(f.H(ids[5])));
    EXPECT_TRUE(f.ctx.work.info.policy_check_option().policy_cal_level());
  }
  {
    Fixture f;
    auto ids = f.List({CtrlKind::Edit, CtrlKind::Edit});
    f.ctx.work.Set(area::Item2162Value2, 125);
    f.ctx.work.area.SetWide(area::Item2162Name, "Hexane");
    EXPECT_EQ(f.Show(0x2162, ids), 1);
    // The stored integer counts hundredths, so 125 is shown as 1.25.
    EXPECT_EQ(f.view.GetText(f.H(ids[1])), "1.25");
    EXPECT_EQ(f.ctx.work.info.lel_parameter().custom_gas(), "Hexane");
    auto edit = f.List({CtrlKind::Edit});
    // The block text as the instrument keeps it and the page writes it
    // back (0x603B): shown as it is, never cut into points.
    f.ctx.work.area.SetNarrow(area::Item613AText, "EXTBLOCK");
    f.Show(0x613A, edit);
    EXPECT_EQ(f.view.GetText(f.H(edit[0])), "EXTBLOCK");
    // Reading uses another key than showing, 0x603B against 0x613A, yet both work on the same
    // narrow text in the area.
    EXPECT_EQ(ReadItemFromControls(f.ctx, 0x603B, &f.ctx.work, &edit, 0, 0), 1);
    EXPECT_EQ(f.ctx.work.area.GetNarrow(area::Item613AText), "EXTBLOCK");
  }
}

TEST(ControlsTable, GeneralItems) {
  const std::vector<uint16_t> general = {0x2125, 0x2141, 0x2146, 0x2147, 0x2149, 0x2158, 0x215A, 0x215E, 0x2171,
                                         0x2174, 0x2176, 0x2191, 0x2198, 0x2199, 0x4180, 0x4193, 0x4194, 0x4197,
                                         0x511C, 0x6154, 0x6166, 0x616C, 0x617A, 0x7565};
  const auto keys = ControlsTableKeys();
  for (uint16_t k : general) EXPECT_TRUE(std::find(keys.begin(), keys.end(), k) != keys.end()) << std::hex << k;

  // The controls of this fixture are reused by several items, so each Show has to overwrite what
  // the previous one left in them.
  Fixture f;
  auto radio = f.List({CtrlKind::Radio});
  // Only bit 24 counts. Alone it gives index 1; 0xFEFFFFFF below has all the other bits set and
  // gives 0.
  f.ctx.work.Set(area::SystemOptionBits, 1u << 24);
  f.Show(0x2125, radio);
  EXPECT_EQ(f.view.GetRadioGroupIndex(f.H(radio[0])), 1);
  f.ctx.work.Set(area::SystemOptionBits, 0xFEFFFFFF);
  f.Show(0x2125, radio);
  EXPECT_EQ(f.view.GetRadioGroupIndex(f.H(radio[0])), 0);

  auto edit = f.List({CtrlKind::Edit});
  // No temperature is set here, and the item then reads -100 in both the control and the message.
  f.Show(0x2141, edit);
  EXPECT_EQ(f.view.GetText(f.H(edit[0])), "-100");
  EXPECT_FLOAT_EQ(f.ctx.work.info.temperature(), -100.0f);

  // The group has four buttons instead of the default three because a secure option of 0 must
  // select index 3, the last one.
  std::vector<int> four = {f.Add(CtrlKind::Radio, 4), f.Add(CtrlKind::Text), f.Add(CtrlKind::Text),
                           f.Add(CtrlKind::Text)};
  f.ctx.work.Set(area::SecureOption, 6);
  EXPECT_EQ(f.Show(0x2191, four), 1);
  EXPECT_EQ(f.view.GetRadioGroupIndex(f.H(four[0])), 1);
  f.ctx.work.Set(area::SecureOption, 0);
  f.Show(0x2191, four);
  EXPECT_EQ(f.view.GetRadioGroupIndex(f.H(four[0])), 3);
  EXPECT_EQ(f.Show(0x2191, radio), 0);

  f.ctx.work.Set(area::TubeType, 7);
  f.Show(0x616C, radio);
  // The tube type is mapped for display, 7 to the third button, while the message keeps the raw 7.
  EXPECT_EQ(f.view.GetRadioGroupIndex(f.H(radio[0])), 2);
  EXPECT_EQ(f.ctx.work.info.tube_type(), 7);

  auto two = f.List({CtrlKind::Check, CtrlKind::Check});
  f.ctx.work.Set(area::UnitFeature, 0x22);
  f.Show(0x2174, two);
  EXPECT_EQ(f.view.GetCheck(f.H(two[0])), 1);
  EXPECT_EQ(f.view.GetCheck(f.H(two[1])), 1);
  auto three = f.List({CtrlKind::Check, CtrlKind::Check, CtrlKind::Check});
  // Ticked beforehand while the item's value is 0, so any write to the middle box would show up as
  // an unticked box.
  f.view.SetCheck(f.H(three[1]), 1);
  f.ctx.work.Set(area::UnitFeature, 0);
  f.Show(0x2174, three);
  EXPECT_EQ(f.view.GetCheck(f.H(three[1])), 1);  // never touched
  // This row accepts even an empty list, unlike the rows above that insist on a number of
  // controls.
  EXPECT_EQ(f.Show(0x2174, {}), 1);

  // The twelve bytes are six pairs, each cut at its first zero and joined by dots: "12", then an
  // empty pair because its zero comes before the 'x', then "3", "45", "67" and "89".
  const uint8_t groups[12] = {'1', '2', 0, 'x', '3', 0, '4', '5', '6', '7', '8', '9'};
  f.ctx.work.area.SetRaw(area::Item2198List, groups);
  f.Show(0x2198, edit);
  EXPECT_EQ(f.view.GetText(f.H(edit[0])), "12..3.45.67.89");

  // Every accepted list mirrors the item, also with no control on the page.
  Fixture g;
  g.ctx.work.Set(area::WorkerDownWindow, 30);
  // These ids were never registered, so no control stands behind them and only the message can
  // show an effect.
  EXPECT_EQ(g.Show(0x4180, {7001, 7002, 7003, 7004}), 1);
  EXPECT_EQ(g.ctx.work.info.worker_down().worker_down_window(), 30u);
  EXPECT_EQ(g.Show(0x2147, {7001}), 1);
  EXPECT_TRUE(g.ctx.work.info.has_secure_beep());
}

TEST(ControlsTable, PumpLayouts) {
  Fixture f;
  f.ctx.record.id = 20u << 24;
  auto ids = f.List({CtrlKind::Combo, CtrlKind::Radio, CtrlKind::Combo});
  f.view.SetItems(f.H(ids[0]), "10||20||35");
  f.view.SetItems(f.H(ids[2]), "1 l/min||2 l/min||3 l/min");
  // The field is given by hand as an offset and a size, to write four bytes starting at the base
  // rate's position.
  f.ctx.work.Set({area::PumpRateBase.offset, 4}, 2500);
  f.ctx.work.Set(area::DutyCycleWord, 35);
  f.ctx.work.Set(area::PumpSpeed, 1);
  EXPECT_EQ(f.Show(0x2158, ids, 2), 1);
  // The duty cycle is found by its text: 35 is the third entry of "10||20||35", hence position 2.
  EXPECT_EQ(f.view.GetCurSel(f.H(ids[0])), 2);
  EXPECT_EQ(f.view.GetCurSel(f.H(ids[2])), 1);
  EXPECT_EQ(f.view.GetRadioGroupIndex(f.H(ids[1])), 1);
  EXPECT_EQ(f.ctx.work.info.pump_option().duty_cycle(), 35u);
  // The same three controls belong to layout 2 only and are refused for sub 0.
  EXPECT_EQ(f.Show(0x2158, ids, 0), 0);
}

TEST(ControlsTable, SensorItems) {
  Fixture f;
  for (uint8_t socket : {1, 2}) f.ctx.work.Sensors.push_back(test::MakeSensor(0x10, socket, socket));
  auto two = f.List({CtrlKind::Edit, CtrlKind::Edit});
  SystemTime t{};
  // Month 0 makes the date invalid although year and day are filled in. The edit then reads "N/A"
  // and the message stores 0.
  t.wYear = 2024, t.wMonth = 0, t.wDay = 3;
  f.ctx.work.Sensors[0].head.SetTime(sensor::LastCalDate.offset, t);
  EXPECT_EQ(f.Show(0x2133, two), 1);
  EXPECT_EQ(f.view.GetText(f.H(two[0])), "N/A");
  // One Show fills an entry for both sensors, in the order of `Sensors`. The list needs an edit
  // for each sensor, so a single one is refused below.
  ASSERT_EQ(f.ctx.work.info.sensor_config_info_size(), 2);
  EXPECT_EQ(f.ctx.work.info.sensor_config_info(0).basic_info().care_info().gmt_last_calibration_date(), 0);
  EXPECT_EQ(f.Show(0x2133, {two[0]}), 0);

  f.ctx.work.Sensors[1].Set(sensor::Limit(1), 35);
  EXPECT_EQ(f.Show(0x2135, two), 1);
  EXPECT_EQ(f.view.GetText(f.H(two[1])), "35");

  auto edit = f.List({CtrlKind::Edit});
  f.ctx.work.Sensors[1].Set(sensor::BumpInterval, 30);
  // The last argument selects the sensor by its position in `Sensors`, counted from 0, so 1 is the
  // sensor in socket 2. Position 2 is past the end and is refused.
  EXPECT_EQ(f.Show(0x2723, edit, 0, 1), 1);
  EXPECT_EQ(f.view.GetText(f.H(edit[0])), "30");
  EXPECT_EQ(f.ctx.work.info.sensor_config_info(1).bump_interval(), 30u);
  EXPECT_EQ(f.Show(0x2723, edit, 0, 2), 0);

  // A socket no reference names changes nothing; a reference list shorter
  // than the library's entry grows to reach it.
  EXPECT_EQ(f.Show(0x4178, edit, 0, 0), 1);
  EXPECT_FALSE(f.ctx.work.info.has_gas_info());
  CalRefInfo a, b;
  // Socket 9 matches neither sensor. Only `b`, second in the list, belongs to the sensor in socket
  // 2, so its data has to land in the message's second entry.
  a.Set(calref::Index, 9);
  b.Set(calref::Index, 2);
  b.Set(calref::CalRefIndex, 4);
  f.ctx.work.Gas.calRefs = {a, b};
  // One entry exists beforehand and the second is needed, so the row has to add exactly one.
  f.ctx.work.info.mutable_gas_info()->add_sensor_cal_ref_info();
  EXPECT_EQ(f.Show(0x4178, edit, 0, 1), 1);
  ASSERT_EQ(f.ctx.work.info.gas_info().sensor_cal_ref_info_size(), 2);
  EXPECT_EQ(f.ctx.work.info.gas_info().sensor_cal_ref_info(1).cal_ref_index(), 4u);
  EXPECT_EQ(f.view.GetText(f.H(edit[0])), "4");
}

TEST(ControlsTable, RadioModuleItems) {
  Fixture f;
  auto combo = f.List({CtrlKind::Combo});
  const auto h = f.H(combo[0]);
  f.ctx.work.Set(area::RadioRegionId, 4);
  f.ctx.work.Set(area::RadioChannel, 7);
  EXPECT_EQ(f.Show(0x280A, combo), 1);
  ASSERT_EQ(f.view.GetCount(h), 10);
  EXPECT_EQ(f.view.GetItemText(h, 0), "1");
  EXPECT_EQ(f.view.GetItemText(h, 9), "10");
  EXPECT_EQ(f.view.GetItemText(h, f.view.GetCurSel(h)), "7");
  // Once the mask is set it replaces the region's own channels: bit n stands for channel n, so
  // bits 3 and 20 leave two entries.
  f.ctx.work.Set(area::ChannelMask, (1u << 3) | (1u << 20));
  f.Show(0x280A, combo);
  ASSERT_EQ(f.view.GetCount(h), 2);
  EXPECT_EQ(f.view.GetItemText(h, 1), "20");
  // Channel 7 is not in the mask, so nothing is selected, yet the message still reports the stored
  // 7.
  EXPECT_EQ(f.view.GetCurSel(h), -1);
  EXPECT_EQ(f.ctx.work.info.wireless_setting().radio_channel(), 7u);

  auto interval = f.List({CtrlKind::Combo});
  f.ctx.work.Set(area::RadioInterval, 45);
  EXPECT_EQ(f.Show(0x280C, interval), 1);
  EXPECT_EQ(f.view.GetCount(f.H(interval[0])), 5);
  EXPECT_EQ(f.view.Find(f.H(interval[0]))->text, "45");

  auto power = f.List({CtrlKind::Combo});
  f.ctx.work.Set(area::FreewavePowerStatus, 1);
  // For this item the last argument is not a sensor position but selects which module's power
  // status is shown: 14 and 11 are accepted and 2 is refused.
  EXPECT_EQ(f.Show(0x2806, power, 2, 14), 1);
  EXPECT_EQ(f.view.GetCount(f.H(power[0])), 2);
  EXPECT_EQ(f.view.GetCurSel(f.H(power[0])), 1);
  EXPECT_FALSE(f.ctx.work.info.has_wifi_cfg());
  // The wireless setting may already exist because showing 0x280A put the channel there. The check
  // is therefore on its power field, not on the whole submessage.
  EXPECT_FALSE(f.ctx.work.info.has_wireless_setting() &&
               f.ctx.work.info.wireless_setting().has_radio_power_status());
  EXPECT_EQ(f.Show(0x2806, power, 2, 2), 0);
  f.ctx.work.Set(area::WifiPowerStatus, 1);
  EXPECT_EQ(f.Show(0x2806, power, 2, 11), 1);
  EXPECT_EQ(f.ctx.work.info.wifi_cfg().power_status(), 1);

  auto role = f.List({CtrlKind::Combo});
  f.ctx.work.Set(area::RepeaterMode, 1);
  EXPECT_EQ(f.Show(0x4198, role), 1);
  EXPECT_EQ(f.view.GetItemText(f.H(role[0]), f.view.GetCurSel(f.H(role[0]))), "Repeater");
  EXPECT_EQ(f.Show(0x4198, f.List({CtrlKind::Edit})), 0);
}

TEST(ControlsTable, WifiNetwork) {
  Fixture f;
  std::vector<int> ids = f.List({CtrlKind::Radio, CtrlKind::Text, CtrlKind::Edit, CtrlKind::Edit, CtrlKind::Edit,
                                 CtrlKind::CheckCombo, CtrlKind::Combo, CtrlKind::Edit, CtrlKind::Edit,
                                 CtrlKind::Edit, CtrlKind::Edit, CtrlKind::Edit});
  NetworkConfig& n = f.ctx.work.network;
  n.Set(net::Dhcp, 1);
  const uint8_t ip[4] = {10, 0, 0, 9};
  n.SetRaw(net::StaticIp, ip);
  // The channel mask and the port are stored high byte first, hence the helper instead of a plain
  // Set.
  SetU16BE(n, net::WifiChannelMask, 0x0401);
  SetU16BE(n, net::Port, 5000);
  n.Set(net::SecurityMode, 3);
  n.SetNarrow(net::SecurityKey, "s3cret-key");
  n.SetNarrow(net::SsidAp, "plant");
  EXPECT_EQ(f.Show(0x7561, ids), 1);
  // With DHCP on, the address edit is disabled but still filled with the stored address.
  EXPECT_FALSE(f.view.IsEnabled(f.H(ids[2])));
  EXPECT_EQ(f.view.GetText(f.H(ids[2])), "10.0.0.9");
  const auto channels = f.view.GetCheckItems(f.H(ids[5]));
  ASSERT_EQ(channels.size(), 11u);
  // Bit j ticks entry j. 0x0401 has bits 0 and 10 set, so only the first and the last of the
  // eleven entries are ticked.
  for (size_t j = 0; j < 11; ++j) EXPECT_EQ(channels[j].checked, j == 0 || j == 10) << j;
  EXPECT_EQ(f.view.GetCurSel(f.H(ids[6])), 3);
  EXPECT_EQ(f.view.GetText(f.H(ids[11])), "5000");
  // The key's control is secret from now on: the summary reads it masked.
  EXPECT_NE(f.view.GetStyle(f.H(ids[7])) & 0x20, 0u);
  const auto& wifi = f.ctx.work.info.wifi_cfg();
  EXPECT_TRUE(wifi.dhcp());
  // The message takes the whole fixed field, not the text: 10 characters of key and zeros up to 64
  // bytes. The SSID fills 33 bytes in the same way.
  EXPECT_EQ(wifi.security_key().size(), 64u);
  EXPECT_EQ(wifi.security_key().substr(0, 10), "s3cret-key");
  EXPECT_EQ(wifi.security_key()[10], '\0');
  EXPECT_EQ(wifi.ssid_ap().size(), 33u);
  // The length is given explicitly because the address contains zero bytes; without it the string
  // would end after the first byte.
  EXPECT_EQ(wifi.static_ip(), std::string("\x0a\x00\x00\x09", 4));
  std::string summary;
  FormatItemSummary(f.ctx, 0x7561, &f.ctx.work, &ids, &summary, 0);
  EXPECT_EQ(summary.find("s3cret"), std::string::npos);
  EXPECT_NE(summary.find("******"), std::string::npos);

  Fixture g;
  // Eleven ids where the row needs twelve. It refuses them before creating any part of the Wi-Fi
  // submessage.
  std::vector<int> few(ids.begin(), ids.begin() + 11);
  EXPECT_EQ(g.Show(0x7561, few), 0);
  EXPECT_FALSE(g.ctx.work.info.has_wifi_cfg());
}

TEST(ControlsTable, SensorSettings) {
  Fixture f;
  for (uint8_t socket : {1, 9}) f.ctx.work.Sensors.push_back(test::MakeSensor(0x10, socket, socket));
  // The reference stays valid only while `Sensors` does not grow, so both sensors are added before
  // it is taken.
  StruSensor& s = f.ctx.work.Sensors[0];
  s.Set(sensor::LimitMask, 0x0003);
  s.Set(sensor::Limit(0), 100);
  s.Set(sensor::Limit(1), 10);
  std::vector<int> limits;
  for (int i = 0; i < 9; ++i) limits.push_back(f.Add(CtrlKind::Edit));
  EXPECT_EQ(f.Show(0x4143, limits, 0, 0), 1);
  EXPECT_EQ(f.view.GetText(f.H(limits[0])), "100");
  // A limit's number is not its control's position: limit 1 appears in the third edit. The mask
  // 0x0003 allows limits 0 and 1, and the other seven edits read "N/A".
  EXPECT_EQ(f.view.GetText(f.H(limits[2])), "10");
  for (int i : {1, 3, 4, 5, 6, 7, 8}) {
    EXPECT_EQ(f.view.GetText(f.H(limits[i])), "N/A") << i;
    EXPECT_FALSE(f.view.IsEnabled(f.H(limits[i]))) << i;
  }
  const auto& info = f.ctx.work.info.sensor_config_info(0).basic_info().limit_info();
  ASSERT_EQ(info.limit_value_size(), 2);
  EXPECT_EQ(info.limit_value(0).name(), "span");
  EXPECT_EQ(info.limit_value(1).name(), "low");
  EXPECT_FLOAT_EQ(info.limit_value(1).limit_value(), 10.0f);

  s.Set(sensor::LimitMask, 0x80);
  // The four bytes are the float 3.14159 stored high byte first, so they are copied raw instead of
  // being set as a number.
  const uint8_t pi[4] = {0x40, 0x49, 0x0F, 0xDB};
  auto cf = s.head.Raw(sensor::Limit(7));
  std::copy(std::begin(pi), std::end(pi), cf.begin());
  EXPECT_EQ(f.Show(0x4143, limits, 3, 0), 1);
  EXPECT_EQ(f.view.GetText(f.H(limits[7])), "3.14");
  const auto& ext = f.ctx.work.info.sensor_config_info(0).basic_info().limit_info();
  // The mask 0x80 allows limit 7 alone. The size of 1 also shows that the list is rebuilt on each
  // call, since "span" and "low" from the first one are gone.
  ASSERT_EQ(ext.limit_value_size(), 1);
  EXPECT_EQ(ext.limit_value(0).name(), "cf2");

  // A tenth control that is an edit is the low-low limit (the control the
  // page's read takes it from): shown and enabled when the mask allows it,
  // "N/A" and disabled when not, in either layout.
  std::vector<int> withLowLow = limits;
  withLowLow.push_back(f.Add(CtrlKind::Edit));
  s.LowLowLimit = 7;
  for (int sub : {0, 3}) {
    SCOPED_TRACE(sub);
    // 0x0103 has bits 0, 1 and 8 set, and bit 8 is the one that allows the low-low limit. 0x0087
    // further down has it clear.
    s.Set(sensor::LimitMask, 0x0103);
    // Text left from earlier input must be replaced by the stored limit.
    f.view.SetText(f.H(withLowLow[9]), "typed");
    EXPECT_EQ(f.Show(0x4143, withLowLow, sub, 0), 1);
    EXPECT_EQ(f.view.GetText(f.H(withLowLow[9])), "7");
    EXPECT_TRUE(f.view.IsEnabled(f.H(withLowLow[9])));
    const auto& named = f.ctx.work.info.sensor_config_info(0).basic_info().limit_info();
    ASSERT_EQ(named.limit_value_size(), 3);
    EXPECT_EQ(named.limit_value(2).name(), "lowlow");  // after span and low, as the extended layout orders it
    s.Set(sensor::LimitMask, 0x0087);
    EXPECT_EQ(f.Show(0x4143, withLowLow, sub, 0), 1);
    EXPECT_EQ(f.view.GetText(f.H(withLowLow[9])), "N/A");
    EXPECT_FALSE(f.view.IsEnabled(f.H(withLowLow[9])));
  }
  // A tenth control that is a box keeps showing the cf mark.
  std::vector<int> withBox = limits;
  withBox.push_back(f.Add(CtrlKind::Check));
  // The mask is still the 0x0087 set in the last round of the loop.
  EXPECT_EQ(f.Show(0x4143, withBox, 0, 0), 1);
  EXPECT_EQ(f.view.GetCheck(f.H(withBox[9])), 1);

  // A sensor that is not installed is refused like a position past the end, and no limit info is
  // created in its entry.
  f.ctx.work.Sensors[1].Set(sensor::Installed, 0);
  EXPECT_EQ(f.Show(0x4143, limits, 0, 1), 0);
  EXPECT_FALSE(f.ctx.work.info.sensor_config_info(1).basic_info().has_limit_info());
  EXPECT_EQ(f.Show(0x4143, limits, 0, 2), 0);

  // Check rows: surplus boxes hidden, a socket past the mask unchecked.
  auto rows = f.List({CtrlKind::Check, CtrlKind::Check, CtrlKind::Check});
  // The mask covers sockets 1 to 8. The second sensor sits in socket 9, so its box stays unticked
  // even with all eight bits set, and the third box has no sensor.
  f.ctx.work.Set(area::SenLogMap, 0xFF);
  EXPECT_EQ(f.Show(0x213C, rows), 1);
  EXPECT_EQ(f.view.GetCheck(f.H(rows[0])), 1);
  EXPECT_EQ(f.view.GetCheck(f.H(rows[1])), 0);
  EXPECT_EQ(f.ctx.pages.controls.GetShowValue(f.H(rows[2])), config_controls::kSwHide);
  EXPECT_EQ(f.ctx.work.info.sen_log_map(), 0xFFu);
  EXPECT_EQ(f.Show(0x213C, {rows[0]}), 0);

  // An all-zero bump date reads N/A and stores 0 seconds.
  auto date = f.List({CtrlKind::Text});
  EXPECT_EQ(f.Show(0x4157, date, 0, 0), 1);
  EXPECT_EQ(f.view.GetText(f.H(date[0])), "N/A");
  EXPECT_EQ(f.ctx.work.info.sensor_config_info(0).basic_info().care_info().gmt_last_bumptest_date(), 0);

  auto two = f.List({CtrlKind::Check, CtrlKind::Check, CtrlKind::Check, CtrlKind::Check});
  EXPECT_EQ(f.Show(0x2130, two), 1);
  EXPECT_EQ(f.view.GetCheck(f.H(two[1])), 0);  // sensor 1 not installed
  // Boxes 0 and 1 and boxes 2 and 3 are two switches for the same two sensors. The second sensor
  // being not installed clears box 1 but not box 3.
  EXPECT_EQ(f.view.GetCheck(f.H(two[3])), 1);

  // Each sensor's serial goes to its own entry of the message: showing the
  // second sensor leaves the first one's serial alone.
  auto serial = f.List({CtrlKind::Edit});
  f.ctx.work.Sensors[0].SerialA = "ZZ99";
  f.ctx.work.Sensors[1].SerialA = "AB12";
  EXPECT_EQ(f.Show(0x216A, serial, 0, 0), 1);
  EXPECT_EQ(f.Show(0x216A, serial, 0, 1), 1);
  EXPECT_EQ(f.view.GetText(f.H(serial[0])), "AB12");
  EXPECT_EQ(f.ctx.work.info.sensor_config_info(0).basic_info().sensor_sn(), "ZZ99");
  EXPECT_EQ(f.ctx.work.info.sensor_config_info(1).basic_info().sensor_sn(), "AB12");
}

TEST(ControlsTable, GlanceListAndMessages) {
  Fixture f;
  for (uint8_t i = 1; i <= 4; ++i) f.ctx.work.GlanceItems[i] = GlanceItem{i, 1, 0, std::to_string(i)};
  f.ctx.work.GlanceSequence = {3, 1, 3, 2, 1, 7};
  auto list = f.List({CtrlKind::GlanceList});
  EXPECT_EQ(f.Show(0x4192, list), 1);
  // Show also tidies the stored sequence itself: later repeats of 3 and 1 are dropped and the
  // first occurrences keep their order. Index 7 stays although no item had it.
  EXPECT_EQ(f.ctx.work.GlanceSequence, (std::vector<uint8_t>{3, 1, 2, 7}));
  const auto rows = f.view.GetCheckItems(f.H(list[0]));
  const std::vector<config_controls::CheckItem> expect = {
      {"3", true}, {"1", true}, {"2", true}, {"", true}, {"4", false}, {"", false}};
  // The empty item made for index 7 carries glance index 0, which the
  // sequence does not name: it is listed again, unchecked.
  ASSERT_EQ(rows.size(), expect.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].text, expect[i].text) << i;
    EXPECT_EQ(rows[i].checked, expect[i].checked) << i;
  }
  // The missing item 7 has been created in the map, which is where the blank ticked row comes
  // from.
  EXPECT_TRUE(f.ctx.work.GlanceItems.count(7));
  const auto& glance = f.ctx.work.info.glance_mode_info();
  EXPECT_EQ(glance.glance_sequence_size(), 4);
  // The name goes into the message as a fixed 40 bytes, even for a one-character name.
  EXPECT_EQ(glance.glance_item(0).item_name().size(), 40u);
  EXPECT_EQ(f.Show(0x4192, f.List({CtrlKind::Edit})), 0);

  auto grid = f.List({CtrlKind::Grid});
  f.ctx.work.WifiMessages[2] = "Evacuate";
  f.ctx.record.accessMask = 0x01;
  EXPECT_EQ(f.Show(0x7563, grid), 1);
  const auto* g = f.view.Find(f.H(grid[0]));
  // The grid and the message hold ten rows although only message 2 was given, and that text lands
  // in row 2.
  ASSERT_EQ(g->rows.size(), 10u);
  EXPECT_EQ(g->rows[2][0], "Evacuate");
  // `at` throws when the cell has no entry, so the row must have marked it explicitly as not
  // editable for this access mask.
  EXPECT_FALSE(g->cellEditable.at({2, 0}));
  EXPECT_EQ(f.ctx.work.info.wifi_message_size(), 10);
}

TEST(ControlsTable, RadioRegionAndType) {
  Fixture f;
  auto combo = f.List({CtrlKind::Combo});
  const auto h = f.H(combo[0]);
  f.ctx.work.Set(area::RadioRegionId, 4);
  EXPECT_EQ(f.Show(0x2800, combo), 1);
  ASSERT_EQ(f.view.GetCount(h), 3);
  // The region id is matched to the item data, not to the position; the third entry, for instance,
  // carries 8.
  EXPECT_EQ(f.view.GetCurSel(h), 1);
  EXPECT_EQ(f.view.GetItemData(h, 2), 8);
  f.ctx.work.Set(area::ChannelMask, 0x10);
  f.ctx.work.area.SetNarrow(area::RegionName, "Custom");
  f.Show(0x2800, combo);
  // The second call checks that the custom region is not added again: the count stays at four.
  f.Show(0x2800, combo);
  ASSERT_EQ(f.view.GetCount(h), 4);
  EXPECT_EQ(f.view.GetCurSel(h), 3);
  EXPECT_EQ(f.view.GetItemText(h, 3), "Custom");
  EXPECT_EQ(f.ctx.work.info.wireless_setting().region_name(), "Custom");

  SubModuleInfo modules[2];
  modules[0].id = 0x105;
  modules[1].id = 0x207;
  std::snprintf(modules[1].name, sizeof modules[1].name, "Radio X");
  f.ctx.record.subModules = modules;
  f.ctx.record.subModuleCount = 2;
  auto type = f.List({CtrlKind::Combo});
  // The combo already has an entry, so the selection is checked by its text and not by a fixed
  // position.
  f.view.AddString(f.H(type[0]), "None");
  // 7 is the low byte of the module id 0x207, whose name is the one expected to be selected.
  f.ctx.work.Set(area::RadioType, 7);
  EXPECT_EQ(f.Show(0x2179, type), 1);
  EXPECT_EQ(f.view.GetItemText(f.H(type[0]), f.view.GetCurSel(f.H(type[0]))), "Radio X");
  EXPECT_EQ(f.ctx.work.info.radio_type(), 7);
  // Clears the reference to the local array, which goes out of scope before `f` does.
  f.ctx.record.subModules = nullptr;
  f.ctx.record.subModuleCount = 0;
  Fixture g;
  EXPECT_EQ(g.Show(0x2179, g.List({CtrlKind::Combo})), 0);
  EXPECT_FALSE(g.ctx.work.info.has_radio_type());
}

// The mirrored fields as an independent reader sees them: the Wi-Fi byte
// strings keep their zero padding.
TEST(ControlsTable, MirroredMessageDecodes) {
  Fixture f;
  std::vector<int> wifi;
  for (CtrlKind k : {CtrlKind::Radio, CtrlKind::Text, CtrlKind::Edit, CtrlKind::Edit, CtrlKind::Edit,
                     CtrlKind::CheckCombo, CtrlKind::Combo, CtrlKind::Edit, CtrlKind::Edit, CtrlKind::Edit,
                     CtrlKind::Edit, CtrlKind::Edit})
    wifi.push_back(f.Add(k));
  f.ctx.work.network.SetNarrow(net::SsidAp, "ab");
  f.ctx.work.Set(area::BackLightOption, 2);
  f.ctx.work.Set(area::BackLightTrigger, 15);
  ASSERT_EQ(f.Show(0x7561, wifi), 1);
  ASSERT_EQ(f.Show(0x215C, f.List({CtrlKind::Radio, CtrlKind::SpinEdit})), 1);
  velmora::testsupport::TempDir dir;
  std::string bytes;
  // The partial form does not insist on required fields being set, and the test fills only a few
  // of them.
  ASSERT_TRUE(f.ctx.work.info.SerializePartialToString(&bytes));
  velmora::testsupport::writeFile(dir / "m.bin", bytes);
  // Needs protoc on the path. Its error output is merged into the same text, so a failed decode is
  // visible in the assertion message.
  const auto decoded = velmora::testsupport::run(
      {"/bin/sh", "-c",
       "protoc --decode=message.qelinstrument.InstrumentConfigInfo -I " CFGPRO_PROTO_DIR " qelinstrument.proto < " +
           (dir / "m.bin").string() + " 2>&1"});
  EXPECT_NE(decoded.out.find("ssid_ap: \"ab" + [] {
              std::string z;
              // "ab" takes 2 of the field's 33 bytes, which leaves 31 zeros. The text format
              // prints each one as \000.
              for (int i = 0; i < 31; ++i) z += "\\000";
              return z;
            }() + "\""),
            std::string::npos)
      << decoded.out;
  EXPECT_NE(decoded.out.find("back_light_setting {\n  option: 2\n  trigger: 15\n}"), std::string::npos)
      << decoded.out;
}

TEST(ControlsTable, SensorDisplayOrder) {
  Fixture f;
  modkit::SensorTable::Builder b;
  ASSERT_TRUE(b.AddXml(R"(<content>
  <Sensor ID="1" SubID="1" Category="1"><Name2>Alpha</Name2></Sensor>
  <Sensor ID="2" SubID="1" Category="1"><Name2>Beta</Name2></Sensor>
  <Sensor ID="3" SubID="1" Category="1"><Name2> Gamma </Name2></Sensor>
</content>)"));
  f.ctx.sensors = std::move(b).Build();
  // Id 2 occurs twice, yet the list has one row for it. " Gamma " is expected without the blanks
  // around it.
  for (uint8_t id : {1, 2, 3, 2}) f.ctx.work.Sensors.push_back(test::MakeSensor(id, 1, id));
  auto list = f.List({CtrlKind::GlanceList});
  auto rows = [&] {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& r : f.view.GetCheckItems(f.H(list[0]))) out.emplace_back(r.text, r.checked);
    return out;
  };
  using Rows = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(f.Show(0x4195, list), 1);
  EXPECT_EQ(rows(), (Rows{{"Alpha", false}, {"Beta", false}, {"Gamma", false}}));

  f.ctx.work.Set(area::SensorOrderCount, 2);
  // An entry has two bytes, the sensor's ID in the high one and its SubID in the low one: 0x0301
  // is Gamma and 0x0101 is Alpha. The next entry follows two bytes later.
  f.ctx.work.Set({area::SensorOrder.offset, 2}, 0x0301);
  f.ctx.work.Set({area::SensorOrder.offset + 2, 2}, 0x0101);
  f.ctx.work.Sensors[2].Set(sensor::Enabled, 0);
  EXPECT_EQ(f.Show(0x4195, list), 1);
  // Named sensors come first in their stored order and ticked, even Gamma, which is disabled. The
  // remaining ones follow unticked.
  EXPECT_EQ(rows(), (Rows{{"Gamma", true}, {"Alpha", true}, {"Beta", false}}));
  const auto& display = f.ctx.work.info.sensordisplay_option();
  EXPECT_EQ(display.sensornum(), 2);
  ASSERT_EQ(display.sensorid_size(), 2);
  // The message holds the entry as decimal text: 0x0301 is 769.
  EXPECT_EQ(display.sensorid(0), "769");

  // A count past the record's twenty entries reads twenty, every time.
  f.ctx.work.Set(area::SensorOrderCount, 200);
  f.Show(0x4195, list);
  f.Show(0x4195, list);
  EXPECT_EQ(f.ctx.work.info.sensordisplay_option().sensorid_size(), 20);
  // The eighteen further entries reach the message but add no rows to the control.
  EXPECT_EQ(rows().size(), 3u);
  EXPECT_EQ(f.Show(0x4195, f.List({CtrlKind::Edit})), 0);
}

TEST(ControlsTable, AutoRangeAndSensorSwitches) {
  Fixture f;
  for (uint8_t socket : {1, 2}) f.ctx.work.Sensors.push_back(test::MakeSensor(0x10, socket, socket));
  auto ids = f.List({CtrlKind::Text, CtrlKind::Edit});
  // The label is built from this stored text, not from what the control shows at the moment, so a
  // repeated call does not pile up units.
  f.ctx.pages.controlTexts[ids[0]] = "Threshold (ppm)";
  f.ctx.work.Set(SensorExtraField(1, sensor_extra::AutoRangeThreshold), 1234);
  f.ctx.work.Set(SensorExtraField(1, sensor_extra::AutoRangeUnitId), 3);
  EXPECT_EQ(f.Show(0x415B, ids, 0, 1), 1);
  EXPECT_EQ(f.view.GetText(f.H(ids[0])), "Threshold (" + f.ctx.units.GetUnitName(3) + ")");
  EXPECT_EQ(f.ctx.work.info.sensor_config_info(1).auto_range_option().threshold(), 1234);
  f.ctx.pages.controlTexts[ids[0]] = "Threshold";
  f.Show(0x415B, ids, 0, 1);
  // Text in brackets is replaced by the unit; without brackets the unit is appended directly, with
  // no space.
  EXPECT_EQ(f.view.GetText(f.H(ids[0])), "Threshold(" + f.ctx.units.GetUnitName(3) + ")");
  EXPECT_EQ(f.Show(0x415B, ids, 0, 2), 0);

  // Without the apply button the list splits in two halves.
  auto halves = f.List({CtrlKind::Check, CtrlKind::Check, CtrlKind::Check, CtrlKind::Check, CtrlKind::Check,
                        CtrlKind::Check});
  f.ctx.work.Sensors[1].Set(sensor::Enabled, 0);
  EXPECT_EQ(f.Show(0x414A, halves), 1);
  EXPECT_EQ(f.view.GetCheck(f.H(halves[1])), 1);
  EXPECT_EQ(f.ctx.pages.controls.GetShowValue(f.H(halves[2])), config_controls::kSwHide);
  // Six boxes give halves of three. The second sensor owns boxes 1 and 4; being disabled clears
  // only box 4, while box 2 is surplus and hidden.
  EXPECT_EQ(f.view.GetCheck(f.H(halves[4])), 0);
  // Three boxes cannot be split into two equal halves.
  EXPECT_EQ(f.Show(0x414A, {halves[0], halves[1], halves[2]}), 0);
}

}  // namespace
}  // namespace cfgpro
