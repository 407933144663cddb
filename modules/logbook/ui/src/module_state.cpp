/*
 * Keeps one module state behind a pointer that Module() reads on each call, so UseModuleInstance
 * can redirect later callers to another instance.
 */
#include "module_state.h"

#include <cstdio>

#include "logbook/event_time.h"
#include "logbook/lang_texts.h"
#include "platform/text.h"

namespace logbook_ui {

namespace {

std::u16string U(const std::string& s) { return velmora::utf8ToUtf16(s); }

std::u16string Format(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return U(buf);
}

}  // namespace

namespace {
ModuleState*& Instance() {
  static ModuleState own;
  static ModuleState* current = &own;
  return current;
}
}  // namespace

ModuleState& Module() { return *Instance(); }

void UseModuleInstance(ModuleState* state) { Instance() = state; }

void ResetModule() {
  ModuleState& m = Module();
  // The state is rebuilt at the same address: references from Module() stay usable, but pointers
  // to what the old members owned do not.
  m.~ModuleState();
  new (&m) ModuleState();
}

// The context borrows the tables and the record and must not outlive them.
logbook::SensorContext ModuleState::Context() const {
  logbook::SensorContext ctx;
  ctx.sensorTable = sensors.get();
  ctx.unitTable = units.get();
  ctx.radiationInSv = record.useSvUnit != 0;
  ctx.instrument = &record;
  return ctx;
}

QString Q(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

}  // namespace logbook_ui
