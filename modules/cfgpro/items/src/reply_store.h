#pragma once
// What every reply handler shares: storing a decoded value into the record
// and raising the context's reply-changed flag when it differs from what was
// there. Numbers arrive high byte first unless a handler says otherwise.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cfgpro/context.h"

namespace cfgpro::reply {

using Bytes = std::span<const uint8_t>;

// A number of n bytes (1..4) read high byte first from p.
inline uint32_t BigEndian(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

inline void StoreReplied(CfgproContext& ctx, CModuleData* d, Field f, uint32_t v) {
  // Compared at the field's width, so a wider number cut to fit counts as
  // the value actually kept.
  const uint32_t before = d->Get(f);
  d->Set(f, v);
  if (d->Get(f) != before) ctx.item2150Flag = true;
}

inline void StoreRaw(CfgproContext& ctx, CModuleData* d, Field f, Bytes src) {
  ByteArea<kItemAreaSize>& a = d->area;
  const auto old = a.Raw(f);
  const std::string before(old.begin(), old.end());
  a.SetRaw(f, src);
  const auto now = a.Raw(f);
  if (std::string(now.begin(), now.end()) != before) ctx.item2150Flag = true;
}

// The single-byte text at p: it ends at the first NUL or after n bytes.
inline std::string_view TextAt(const uint8_t* p, size_t n) {
  size_t len = 0;
  while (len < n && p[len]) ++len;
  return {reinterpret_cast<const char*>(p), len};
}

// An instrument text in the system code page into a wide field, cut to fit
// with its terminator.
void StoreWideText(CfgproContext& ctx, CModuleData* d, Field f, std::string_view ansi);
// The same into a narrow field: at most width-1 bytes and a terminator.
void StoreNarrowText(CfgproContext& ctx, CModuleData* d, Field f, std::string_view ansi);

}  // namespace cfgpro::reply
