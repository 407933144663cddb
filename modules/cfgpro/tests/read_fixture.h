#pragma once
// A page of fake controls for the control-reading tests.
#include "cfgpro/context.h"
#include "cfgpro/entry_checks.h"
#include "cfgpro/validate_table.h"
#include "cfgpro_fixtures.h"

namespace cfgpro::test {

using config_controls::CtrlDesc;
using config_controls::CtrlKind;
using config_controls::FakeControlView;

struct ReadFixture {
  FakeControlView view;
  InputModuleData record;
  CfgproContext ctx;
  CModuleData& d;
  explicit ReadFixture(uint32_t id = 0x00000105) : record(MakeInstrument(id)), ctx(record, view), d(ctx.work) {}

  CtrlHandle Make(CtrlKind kind, int id, const RangeDef* rule = nullptr, int groupStart = 0) {
    CtrlDesc desc;
    desc.kind = kind;
    desc.id = id;
    desc.groupStart = groupStart;
    const CtrlHandle h = view.Create(desc);
    ctx.pages.controls.RegisterControl(h, id, rule, config_controls::kSwShow);
    return h;
  }
  // A radio group of n buttons, ids id..id+n-1, with button `checked` set.
  CtrlHandle Group(int id, int n, int checked) {
    const CtrlHandle first = Make(CtrlKind::Radio, id, nullptr, 1);
    for (int i = 1; i < n; ++i) Make(CtrlKind::Radio, id + i);
    if (checked >= 0) view.SetRadioGroupIndex(first, checked);
    return first;
  }
  int Read(uint32_t word, const std::vector<int>& ctrls, int index = 0, int flag = 0) {
    return ReadItemFromControls(ctx, word, &d, &ctrls, index, flag);
  }
  // The handler itself, for lists whose first control is missing (the
  // dispatcher does not read those).
  int Call(uint32_t word, const std::vector<int>& ctrls) {
    static const ItemTable<ValidateItemHandler> table = MakeValidateTable();
    return table.Find(word)(ctx, &ctrls, &d, 0, 0, SubOf(word));
  }
  CtrlHandle Combo(int id, const char* items, int sel) {
    const CtrlHandle h = Make(CtrlKind::Combo, id);
    view.SetItems(h, items);
    view.SetCurSel(h, sel);
    return h;
  }
};

inline RangeDef Rule(int flags, double min = 0, double max = 0) {
  RangeDef r;
  r.flags = flags;
  r.min = min;
  r.max = max;
  return r;
}

}  // namespace cfgpro::test
