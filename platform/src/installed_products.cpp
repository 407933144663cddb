/*
 * Copies the products listed in an INI manifest into the registry store, under one key per
 * product. RegisterProductsOfThisInstallation looks for the manifest in the program folder and
 * hands it to RegisterInstalledProducts, which reads a count and then the sections Product1,
 * Product2 and so on up to it. Products are checked and written one after another, so a failure at
 * the third leaves the first two registered. The first failure ends the run and is described in
 * why.
 */
#include <string>

#include "platform/installed_products.h"

#include "platform/ini_file.h"
#include "platform/registry_store.h"

namespace velmora {

namespace {

// Gives back false so that a caller can report and return in one statement; why may be null.
bool fail(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return false;
}

// A program named by the manifest is a plain file name in the program folder.
bool plainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

bool RegisterInstalledProducts(const std::filesystem::path& manifest, const std::filesystem::path& programFolder,
                               velmora::RegistryStore& store, std::string* why) {
  std::string error;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(manifest, ec)) return fail(why, "no product list at " + manifest.string());
  auto ini = velmora::IniFile::load(manifest, &error);
  if (!ini) return fail(why, "cannot read " + manifest.string() + ": " + error);
  const int count = ini->getInt("Summary", "Count", 0);
  for (int n = 1; n <= count; ++n) {
    const std::string section = "Product" + std::to_string(n);
    const std::string guid = ini->getString(section, "Guid", ""), name = ini->getString(section, "Name", "");
    const std::string program = ini->getString(section, "Program", ""), version = ini->getString(section, "Version", "");
    const int index = ini->getInt(section, "Index", 0);
    // A backslash in the Guid would split it into further key levels. An empty Name passes; a
    // missing Index reads as 0 and is refused.
    if (guid.empty() || guid.find('\\') != std::string::npos || !plainName(program) || version.empty() || index < 1 ||
        index > 3)
      return fail(why, manifest.string() + ": [" + section + "] is not a product");
    const std::string key = std::string(kInstalledProductsKey) + guid;
    const std::string exe = (programFolder / program).string();
    // An entry that already matches costs no write. IconPath needs no comparison here: it is
    // written with the same value as ExePath and before it.
    if (store.getString(key, "Version") == version && store.getString(key, "ExePath") == exe &&
        store.getString(key, "ProductName") == name && store.getDword(key, "Index") == uint32_t(index))
      continue;
    if (!(store.setString(key, "ProductName", name) && store.setString(key, "Version", version) &&
          store.setString(key, "IconPath", exe) && store.setDword(key, "Index", uint32_t(index)) &&
          store.setString(key, "ExePath", exe)))
      return fail(why, "cannot write " + store.path().string());
  }
  return true;
}

bool RegisterProductsOfThisInstallation(const std::filesystem::path& programFolder, RegistryStore& store,
                                        std::string* why) {
  std::error_code ec;
  const std::filesystem::path manifest = programFolder / kInstalledProductsFile;
  // No manifest counts as success here, while RegisterInstalledProducts itself treats it as an
  // error.
  if (!std::filesystem::exists(manifest, ec)) return true;
  return RegisterInstalledProducts(manifest, programFolder, store, why);
}

}  // namespace velmora
