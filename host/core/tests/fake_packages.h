/*
 * Gives package-reading code its entries from a map; an entry never put there reads as nullopt.
 */
#pragma once
// Package entries held in memory, keyed by package path and entry name.
#include <map>
#include <string>

#include "hostcore/packages.h"

struct FakePackages {
  std::map<std::pair<std::string, std::string>, std::string> entries;
  void Put(const std::filesystem::path& package, const std::string& entry, const std::string& xml) {
    entries[{package.string(), entry}] = "\xEF\xBB\xBF" + xml;
  }
  // The returned reader keeps a pointer to this object, so the object must outlive it; entries put
  // later are still found.
  hostcore::PackageReader Reader() {
    return [this](const std::filesystem::path& p, const std::string& e) -> std::optional<std::string> {
      auto it = entries.find({p.string(), e});
      if (it == entries.end()) return std::nullopt;
      return it->second;
    };
  }
};
