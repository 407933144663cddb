// tpftool: makes and reads TPF packages.
//   tpftool pack DIR OUT.tpf    one entry per regular file of DIR, named after it
//   tpftool list PKG            entry names and uncompressed lengths
//   tpftool extract PKG NAME    the entry's bytes to standard output
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "corehelp/lzari.h"
#include "corehelp/tpf.h"
#include "platform/text.h"
#include "tpf_writer.h"

namespace fs = std::filesystem;
namespace tpf = corehelp::tpf;

namespace {

// Builds a package from a folder, lists a package's entries or writes one entry to standard
// output, one command a run. Both reading commands pass through load, which reads and checks the
// package before an entry is looked up, and then share one way of finding an entry by its UTF-16
// name with an LZARI coder. Errors go to standard error, so extracted bytes stay unmixed; a failed
// command exits with 1, a wrong command line with 2.
int usage() {
  std::cerr << "usage: tpftool pack DIR OUT.tpf\n"
               "       tpftool list PKG\n"
               "       tpftool extract PKG NAME\n";
  return 2;
}

int fail(const std::string& message) {
  std::cerr << "tpftool: " << message << "\n";
  return 1;
}

// Takes the size from the end position and refuses a file above the package limit before
// allocating for it. An empty file succeeds with no bytes.
bool readFile(const fs::path& p, std::vector<uint8_t>& bytes) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const auto size = in.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > tpf::kMaxPackageSize) return false;
  in.seekg(0);
  bytes.resize(static_cast<size_t>(size));
  return static_cast<bool>(in.read(reinterpret_cast<char*>(bytes.data()), size));
}

int pack(const fs::path& dir, const fs::path& out) {
  std::error_code ec;
  std::vector<fs::path> files;
  // Only the folder itself is walked, not its subfolders. ec reports a failed open; a failed step
  // throws instead and reaches the catch in main.
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file()) files.push_back(e.path());
  if (ec) return fail("cannot read folder " + dir.string() + ": " + ec.message());
  // the same folder always gives the same package
  std::sort(files.begin(), files.end());
  std::vector<tpftool::InputEntry> entries;
  for (const auto& f : files) {
    tpftool::InputEntry e;
    e.name = f.filename().string();
    if (!readFile(f, e.data)) return fail("cannot read " + f.string());
    entries.push_back(std::move(e));
  }
  std::vector<uint8_t> package;
  std::string error;
  if (!tpftool::buildPackage(entries, package, error)) return fail(error);

  // written beside the target and renamed over it, so a build never sees half a package
  const fs::path tmp = out.string() + ".tmp" + std::to_string(getpid());
  {
    // The inner block closes the stream before the rename.
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
    o.flush();
    // Checked after the flush, so a failed open, write or flush all end here, and the partial file
    // is removed.
    if (!o) {
      fs::remove(tmp, ec);
      return fail("cannot write " + tmp.string());
    }
  }
  fs::rename(tmp, out, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return fail("cannot write " + out.string());
  }
  return 0;
}

// The check runs only on a package that was read; the first failure is the status returned.
tpf::Status load(const fs::path& p, std::vector<uint8_t>& bytes) {
  tpf::Status s = tpf::readPackageFile(p, bytes);
  if (s == tpf::Status::Ok) s = tpf::checkPackage(bytes);
  return s;
}

int list(const fs::path& p) {
  std::vector<uint8_t> bytes;
  if (auto s = load(p, bytes); s != tpf::Status::Ok) return fail(p.string() + ": " + tpf::statusText(s));
  std::vector<tpf::Entry> entries;
  if (auto s = tpf::listEntries(bytes, entries); s != tpf::Status::Ok) return fail(p.string() + ": " + tpf::statusText(s));
  // One coder serves all the entries, and the deleter releases it on every way out.
  std::unique_ptr<LZARIInternal, void (*)(LZARIInternal*)> coder(LZARI_create(), LZARI_destroy);
  for (const auto& e : entries) {
    const uint8_t* data = nullptr;
    size_t length = 0;
    const auto s = tpf::findEntry(bytes, velmora::utf8ToUtf16(e.name), coder.get(), &data, &length);
    std::cout << e.name << '\t';
    // An entry that cannot be unpacked shows its status in place of the length; the listing goes
    // on and still returns 0.
    if (s == tpf::Status::Ok) std::cout << length;
    else std::cout << tpf::statusText(s);
    std::cout << '\n';
  }
  return 0;
}

int extract(const fs::path& p, const std::string& name) {
  std::vector<uint8_t> bytes;
  if (auto s = load(p, bytes); s != tpf::Status::Ok) return fail(p.string() + ": " + tpf::statusText(s));
  std::unique_ptr<LZARIInternal, void (*)(LZARIInternal*)> coder(LZARI_create(), LZARI_destroy);
  const uint8_t* data = nullptr;
  size_t length = 0;
  if (auto s = tpf::findEntry(bytes, velmora::utf8ToUtf16(name), coder.get(), &data, &length); s != tpf::Status::Ok)
    return fail(name + ": " + tpf::statusText(s));
  // An empty entry skips the write and counts as success.
  if (length && std::fwrite(data, 1, length, stdout) != length) return fail("cannot write to standard output");
  // Output is buffered, so a full disk may show only at this flush.
  return std::fflush(stdout) == 0 ? 0 : fail("cannot write to standard output");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string cmd = argv[1];
  try {
    // argc counts the program and the command too: "pack DIR OUT.tpf" makes 4. A known command
    // with another count falls through to the usage text.
    if (cmd == "pack" && argc == 4) return pack(argv[2], argv[3]);
    if (cmd == "list" && argc == 3) return list(argv[2]);
    if (cmd == "extract" && argc == 4) return extract(argv[2], argv[3]);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return usage();
}
