// Records the suite's products in the registry store as their installers
// would, so that a build tree run finds the update program and the update
// program finds the products it looks after.
//   velmora-register-products <program folder> [store file]
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/registry_store.h"

namespace {

constexpr char kProductsKey[] = "Software\\Norvale Ltd Inc\\Products\\";

struct Product {
  const char* guid;
  const char* name;
  const char* program;
  unsigned index;
};

// The update program's key is named by its identifier (the host looks for
// ExePath there); Index 2 is the product the host asks the update program to
// show.
constexpr Product kProducts[] = {
    {"7E7B9783-99FB-4718-8524-987B7912EAF4", "Velmora Update", "velmora-update", 1},
    {"3C1F6A52-8D0B-4E7A-9B21-6F4D2E8A7C15", "Velmora Studio II", "VEL2", 2},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s <program folder> [store file]\n", argv[0]);
    return 2;
  }
  std::error_code ec;
  const std::filesystem::path bin = std::filesystem::absolute(argv[1], ec);
  if (ec || !std::filesystem::is_directory(bin)) {
    std::fprintf(stderr, "%s: not a folder: %s\n", argv[0], argv[1]);
    return 2;
  }
  velmora::RegistryStore store(argc == 3 ? std::filesystem::path(argv[2]) : velmora::RegistryStore::defaultPath());
  std::filesystem::create_directories(store.path().parent_path(), ec);
  for (const Product& p : kProducts) {
    const std::string key = std::string(kProductsKey) + p.guid;
    const std::string exe = (bin / p.program).string();
    bool ok = store.setString(key, "ProductName", p.name) && store.setString(key, "Version", VELMORA_VERSION) &&
              store.setString(key, "IconPath", exe) && store.setDword(key, "Index", p.index) &&
              store.setString(key, "ExePath", exe);
    if (!ok) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], store.path().c_str());
      return 1;
    }
  }
  return 0;
}
