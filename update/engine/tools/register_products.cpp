// Records the suite's products in the registry store as their installers
// would, so that a build tree run finds the update program and the update
// program finds the products it looks after.
//   velmora-register-products <program folder> [store file]
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/registry_store.h"
#include "update_engine/products.h"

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
  std::string why;
  if (!velmora::update::RegisterInstalledProducts(VELMORA_PRODUCTS_MANIFEST, bin, store, &why)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], why.c_str());
    return 1;
  }
  return 0;
}
