// rspack: packs the pictures of a folder into an image pack of the update
// program. Files of subfolders are named with '\' as the program expects.
//   rspack <pack> <folder>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/text.h"
#include "update_packs/image_pack.h"

namespace fs = std::filesystem;

// Collects the regular files below a folder, names each by its path relative to that folder, and
// writes them as one image pack. It exits with 2 on a wrong argument count and 1 when the folder
// cannot be read or the pack cannot be written.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: rspack <pack> <folder>\n");
    return 2;
  }
  const fs::path folder = argv[2];
  std::vector<fs::path> files;
  std::error_code ec;
  // An error sets ec and ends the walk, so the check after the loop catches both a failed open and
  // a failed step.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file()) files.push_back(it->path());
  if (ec) {
    std::fprintf(stderr, "rspack: cannot read %s\n", argv[2]);
    return 1;
  }
  // Directory order is unspecified; sorting keeps the entry order repeatable.
  std::sort(files.begin(), files.end());
  std::vector<velmora::update::PackInput> entries;
  for (const auto& f : files) {
    // With folder "pics", "pics/a/b.png" becomes "a\b.png".
    std::string name = f.lexically_relative(folder).string();
    std::replace(name.begin(), name.end(), '/', '\\');
    std::ifstream in(f, std::ios::binary);
    entries.push_back({velmora::utf8ToUtf16(name),
                       std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
  }
  const auto pack = velmora::update::BuildResourcePack(entries);
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(pack.data()), std::streamsize(pack.size()));
  // A failed open or write leaves the stream failed, so this one test covers them too.
  if (!out.flush()) {
    std::fprintf(stderr, "rspack: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
