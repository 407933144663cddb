#pragma once
#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace hostcore::detail {

// "0x%x" as the tables write ids; 0 when it does not parse.
inline uint32_t HexAttr(const tinyxml2::XMLElement* e, const char* name) {
  const char* t = e->Attribute(name);
  unsigned v = 0;
  if (!t || std::sscanf(t, "0x%x", &v) != 1) return 0;
  return v;
}
// The ordinary decimal conversion: leading digits, 0 for none.
inline int IntAttr(const tinyxml2::XMLElement* e, const char* name, int def = 0) {
  const char* t = e->Attribute(name);
  return t ? std::atoi(t) : def;
}
inline std::optional<int> OptIntAttr(const tinyxml2::XMLElement* e, const char* name) {
  const char* t = e->Attribute(name);
  if (!t) return std::nullopt;
  return std::atoi(t);
}
inline std::string TextAttr(const tinyxml2::XMLElement* e, const char* name, size_t maxBytes) {
  const char* t = e->Attribute(name);
  std::string s = t ? t : "";
  if (s.size() > maxBytes) s.resize(maxBytes);
  return s;
}

}  // namespace hostcore::detail
