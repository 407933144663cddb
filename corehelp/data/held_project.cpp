#include "corehelp/held_project.h"

#include <map>
#include <mutex>

#include "platform/compound_file.h"

namespace corehelp {
namespace {

struct Entry {
  velmora::CompoundFile* file = nullptr;
  bool spoiled = false;
};

std::mutex& RegistryLock() {
  static std::mutex m;
  return m;
}

std::map<std::filesystem::path, Entry>& Registry() {
  static std::map<std::filesystem::path, Entry> r;
  return r;
}

// One spelling per file: the host and a module may name it through
// different relative paths, "." and "..", or a link.
std::filesystem::path Key(const std::filesystem::path& path) {
  std::error_code ec;
  auto k = std::filesystem::weakly_canonical(path, ec);
  if (ec) k = std::filesystem::absolute(path, ec).lexically_normal();
  return k;
}

}  // namespace

HeldProjectFile::HeldProjectFile(velmora::CompoundFile& file) : key_(Key(file.path())) {
  std::lock_guard<std::mutex> lock(RegistryLock());
  held_ = Registry().emplace(key_, Entry{&file, false}).second;
}

HeldProjectFile::~HeldProjectFile() {
  if (!held_) return;
  std::lock_guard<std::mutex> lock(RegistryLock());
  Registry().erase(key_);
}

bool HeldProjectFile::spoiled() const {
  std::lock_guard<std::mutex> lock(RegistryLock());
  auto it = Registry().find(key_);
  return held_ && it != Registry().end() && it->second.spoiled;
}

velmora::CompoundFile* FindHeldProjectFile(const std::filesystem::path& path) {
  // Every module storage asks, and outside a save nothing is held: the
  // path's one spelling costs a look at each folder on the way, so it is
  // worked out only when there is something to compare it with.
  {
    std::lock_guard<std::mutex> lock(RegistryLock());
    if (Registry().empty()) return nullptr;
  }
  const auto key = Key(path);
  std::lock_guard<std::mutex> lock(RegistryLock());
  auto it = Registry().find(key);
  return it == Registry().end() ? nullptr : it->second.file;
}

void SpoilHeldProjectFile(const std::filesystem::path& path) {
  const auto key = Key(path);
  std::lock_guard<std::mutex> lock(RegistryLock());
  auto it = Registry().find(key);
  if (it != Registry().end()) it->second.spoiled = true;
}

}  // namespace corehelp
