#include "platform/compound_file.h"

#include "platform/atomic_file.h"
#include "platform/byte_io.h"
#include "platform/text.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace fs = std::filesystem;

namespace velmora {

namespace detail {

struct CompoundNode {
  std::string name;
  ElementKind kind = ElementKind::Storage;
  std::vector<uint8_t> data;
  std::vector<std::shared_ptr<CompoundNode>> children;
};

struct CompoundState {
  fs::path path;
  std::shared_ptr<CompoundNode> root = std::make_shared<CompoundNode>();
  StorageError error = StorageError::None;
  std::string message;

  bool fail(StorageError e, std::string text) {
    error = e;
    message = std::move(text);
    return false;
  }
};

}  // namespace detail

using detail::CompoundNode;
using detail::CompoundState;

namespace {

// libgsf keeps process-wide type registrations; set them up exactly once,
// whichever thread gets here first.
void ensureGsf() {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
}

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr size_t kChunk = 1 << 20;

// Built by appending: GCC 12 warns falsely (-Wrestrict) on "x" + std::string.
std::string quoteName(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out.push_back('"');
  out.append(name);
  out.push_back('"');
  return out;
}

std::vector<std::shared_ptr<CompoundNode>>::iterator findChild(CompoundNode& node, std::string_view name) {
  return std::find_if(node.children.begin(), node.children.end(),
                      [&](const std::shared_ptr<CompoundNode>& c) { return sameNameIgnoringCase(c->name, name); });
}

struct GObjectUnref {
  void operator()(void* p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct Loader {
  CompoundState& state;
  uint64_t fileSize;
  size_t elements = 0;
  uint64_t streamBytes = 0;
};

bool loadStream(GsfInput* input, CompoundNode& node, Loader& ld) {
  gsf_off_t size = gsf_input_size(input);
  if (size < 0) return ld.state.fail(StorageError::NotACompoundFile, "stream " + quoteName(node.name) + " has no size");
  const uint64_t n = static_cast<uint64_t>(size);
  if (n > CompoundFile::kMaxStreamBytes)
    return ld.state.fail(StorageError::TooLarge, "stream " + quoteName(node.name) + " is larger than the limit");
  // Every byte of every stream has a place of its own in the file, so a file
  // claiming more stream bytes than it has is damaged (or hostile).
  if (n > ld.fileSize - std::min(ld.fileSize, ld.streamBytes))
    return ld.state.fail(StorageError::NotACompoundFile, "streams claim more bytes than the file holds");
  ld.streamBytes += n;
  node.data.resize(static_cast<size_t>(n));
  for (uint64_t done = 0; done < n;) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, n - done));
    if (!gsf_input_read(input, want, node.data.data() + done))
      return ld.state.fail(StorageError::NotACompoundFile, "stream " + quoteName(node.name) + " cannot be read");
    done += want;
  }
  return true;
}

bool loadStorage(GsfInfile* dir, CompoundNode& node, size_t depth, Loader& ld) {
  if (depth > CompoundFile::kMaxDepth) return ld.state.fail(StorageError::TooDeep, "storages nested too deep");
  const int count = gsf_infile_num_children(dir);
  for (int i = 0; i < count; ++i) {
    if (++ld.elements > CompoundFile::kMaxElements)
      return ld.state.fail(StorageError::TooLarge, "too many elements");
    GPtr<GsfInput> child(gsf_infile_child_by_index(dir, i));
    const char* rawName = gsf_infile_name_by_index(dir, i);
    if (!child || !rawName) return ld.state.fail(StorageError::NotACompoundFile, "damaged directory");
    std::string name(rawName);
    // a damaged file may name two elements alike; the first one wins
    if (findChild(node, name) != node.children.end()) continue;
    auto c = std::make_shared<CompoundNode>();
    c->name = std::move(name);
    const bool isStorage = GSF_IS_INFILE(child.get()) && gsf_infile_num_children(GSF_INFILE(child.get())) >= 0;
    if (isStorage) {
      c->kind = ElementKind::Storage;
      if (!loadStorage(GSF_INFILE(child.get()), *c, depth + 1, ld)) return false;
    } else {
      c->kind = ElementKind::Stream;
      if (!loadStream(child.get(), *c, ld)) return false;
    }
    node.children.push_back(std::move(c));
  }
  return true;
}

bool writeStorage(GsfOutfile* out, const CompoundNode& node, std::string& error) {
  for (const auto& c : node.children) {
    const bool isDir = c->kind == ElementKind::Storage;
    GPtr<GsfOutput> child(gsf_outfile_new_child(out, c->name.c_str(), isDir));
    if (!child) {
      error = "cannot create element " + quoteName(c->name);
      return false;
    }
    bool ok = true;
    if (isDir) {
      ok = writeStorage(GSF_OUTFILE(child.get()), *c, error);
    } else {
      for (size_t done = 0; ok && done < c->data.size();) {
        size_t n = std::min(kChunk, c->data.size() - done);
        ok = gsf_output_write(child.get(), n, c->data.data() + done);
        done += n;
      }
      if (!ok) error = "cannot write stream " + quoteName(c->name);
    }
    if (!gsf_output_close(child.get()) && ok) {
      error = "cannot finish element " + quoteName(c->name);
      ok = false;
    }
    if (!ok) return false;
  }
  return true;
}

// The order in which the reader yields a storage's elements: the order of
// the format's directory tree, shorter names first, names of one length by
// their upper-case letters.
void orderAsLoaded(CompoundNode& node) {
  struct Keyed {
    size_t units;
    std::u32string upper;
    std::shared_ptr<CompoundNode> node;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(node.children.size());
  for (auto& c : node.children) {
    Keyed k{utf16Length(c->name), {}, std::move(c)};
    for (const char* p = k.node->name.c_str(); *p; p = g_utf8_next_char(p))
      k.upper.push_back(static_cast<char32_t>(g_unichar_toupper(g_utf8_get_char(p))));
    keyed.push_back(std::move(k));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return a.units != b.units ? a.units < b.units : a.upper < b.upper;
  });
  node.children.clear();
  for (auto& k : keyed) {
    if (k.node->kind == ElementKind::Storage) orderAsLoaded(*k.node);
    node.children.push_back(std::move(k.node));
  }
}

}  // namespace

const char* toString(StorageError e) {
  switch (e) {
    case StorageError::None: return "no error";
    case StorageError::NotFound: return "not found";
    case StorageError::NotACompoundFile: return "not a compound file";
    case StorageError::InvalidName: return "invalid element name";
    case StorageError::NameTooLong: return "element name longer than 31 characters";
    case StorageError::WrongKind: return "wrong kind of element";
    case StorageError::TooLarge: return "too large";
    case StorageError::TooDeep: return "storages nested too deep";
    case StorageError::IoError: return "input/output error";
  }
  return "unknown error";
}

// ---- StorageRef -------------------------------------------------------------

const std::string& StorageRef::name() const { return node_->name; }

std::vector<StorageElement> StorageRef::elements() const {
  std::vector<StorageElement> out;
  out.reserve(node_->children.size());
  for (const auto& c : node_->children)
    out.push_back({c->name, c->kind, c->kind == ElementKind::Stream ? c->data.size() : 0});
  return out;
}

std::optional<ElementKind> StorageRef::kindOf(std::string_view name) const {
  auto it = findChild(*node_, name);
  if (it == node_->children.end()) return std::nullopt;
  return (*it)->kind;
}

std::optional<StorageRef> StorageRef::openStorage(std::string_view name) const {
  auto it = findChild(*node_, name);
  if (it == node_->children.end()) {
    state_->fail(StorageError::NotFound, "no storage " + quoteName(name));
    return std::nullopt;
  }
  if ((*it)->kind != ElementKind::Storage) {
    state_->fail(StorageError::WrongKind, quoteName(name) + " is a stream");
    return std::nullopt;
  }
  return StorageRef(state_, *it);
}

std::optional<StorageRef> StorageRef::createStorage(std::string_view name) {
  if (StorageError e = CompoundFile::checkName(name); e != StorageError::None) {
    state_->fail(e, std::string(toString(e)) + ": " + quoteName(name));
    return std::nullopt;
  }
  auto c = std::make_shared<CompoundNode>();
  c->name = std::string(name);
  c->kind = ElementKind::Storage;
  auto it = findChild(*node_, name);
  if (it != node_->children.end())
    *it = c;
  else
    node_->children.push_back(c);
  return StorageRef(state_, c);
}

std::optional<std::vector<uint8_t>> StorageRef::readStream(std::string_view name) const {
  auto it = findChild(*node_, name);
  if (it == node_->children.end()) {
    state_->fail(StorageError::NotFound, "no stream " + quoteName(name));
    return std::nullopt;
  }
  if ((*it)->kind != ElementKind::Stream) {
    state_->fail(StorageError::WrongKind, quoteName(name) + " is a storage");
    return std::nullopt;
  }
  return (*it)->data;
}

bool StorageRef::writeStream(std::string_view name, std::span<const uint8_t> bytes) {
  if (StorageError e = CompoundFile::checkName(name); e != StorageError::None)
    return state_->fail(e, std::string(toString(e)) + ": " + quoteName(name));
  if (bytes.size() > CompoundFile::kMaxStreamBytes)
    return state_->fail(StorageError::TooLarge, "stream " + quoteName(name) + " is larger than the limit");
  auto c = std::make_shared<CompoundNode>();
  c->name = std::string(name);
  c->kind = ElementKind::Stream;
  c->data.assign(bytes.begin(), bytes.end());
  auto it = findChild(*node_, name);
  if (it != node_->children.end()) {
    if ((*it)->kind == ElementKind::Stream) c->name = (*it)->name;  // a rewrite keeps the spelling
    *it = std::move(c);
  } else {
    node_->children.push_back(std::move(c));
  }
  return true;
}

bool StorageRef::remove(std::string_view name) {
  auto it = findChild(*node_, name);
  if (it == node_->children.end())
    return state_->fail(StorageError::NotFound, "no element " + quoteName(name));
  node_->children.erase(it);
  return true;
}

// ---- CompoundFile -------------------------------------------------------------

CompoundFile::CompoundFile() : state_(std::make_shared<CompoundState>()) {}
CompoundFile::~CompoundFile() = default;

StorageError CompoundFile::checkName(std::string_view name) {
  if (name.empty() || !isValidUtf8(name)) return StorageError::InvalidName;
  if (name.find_first_of(std::string_view("/\\:!\0", 5)) != std::string_view::npos) return StorageError::InvalidName;
  if (utf16Length(name) > kMaxNameUnits) return StorageError::NameTooLong;
  return StorageError::None;
}

std::unique_ptr<CompoundFile> CompoundFile::create(const fs::path& path) {
  std::unique_ptr<CompoundFile> f(new CompoundFile());
  f->state_->path = path;
  return f;
}

std::unique_ptr<CompoundFile> CompoundFile::fromBytes(std::span<const uint8_t> bytes, const fs::path& path,
                                                      StorageError* error, std::string* message) {
  auto report = [&](StorageError e, const std::string& text) -> std::unique_ptr<CompoundFile> {
    if (error) *error = e;
    if (message) *message = text;
    return nullptr;
  };
  ByteReader r(bytes);
  uint8_t signature[8];
  if (!r.bytes(signature, sizeof signature) || std::memcmp(signature, kSignature, sizeof signature) != 0)
    return report(StorageError::NotACompoundFile, "no compound-file signature");
  if (bytes.size() > kMaxFileBytes) return report(StorageError::TooLarge, "file larger than the limit");

  ensureGsf();
  std::unique_ptr<CompoundFile> f(new CompoundFile());
  f->state_->path = path;
  GPtr<GsfInput> input(gsf_input_memory_new(bytes.data(), static_cast<gsf_off_t>(bytes.size()), FALSE));
  if (!input) return report(StorageError::IoError, "cannot read the file");
  GError* gerr = nullptr;
  GPtr<GsfInfile> ole(gsf_infile_msole_new(input.get(), &gerr));
  if (!ole) {
    std::string text = gerr && gerr->message ? gerr->message : "damaged compound file";
    if (gerr) g_error_free(gerr);
    return report(StorageError::NotACompoundFile, text);
  }
  Loader ld{*f->state_, bytes.size()};
  if (!loadStorage(ole.get(), *f->state_->root, 0, ld)) return report(f->state_->error, f->state_->message);
  if (error) *error = StorageError::None;
  return f;
}

std::unique_ptr<CompoundFile> CompoundFile::open(const fs::path& path, StorageError* error, std::string* message) {
  FileReadResult r = readWholeFile(path, kMaxFileBytes);
  if (r.status != FileReadStatus::Ok) {
    if (error)
      *error = r.status == FileReadStatus::NotFound ? StorageError::NotFound
               : r.status == FileReadStatus::TooLarge ? StorageError::TooLarge
                                                       : StorageError::IoError;
    if (message) *message = r.error;
    return nullptr;
  }
  return fromBytes(r.bytes, path, error, message);
}

const fs::path& CompoundFile::path() const { return state_->path; }

StorageRef CompoundFile::root() { return StorageRef(state_, state_->root); }

StorageError CompoundFile::lastError() const { return state_->error; }
const std::string& CompoundFile::lastErrorText() const { return state_->message; }

void CompoundFile::orderAsLoaded() { velmora::orderAsLoaded(*state_->root); }

std::optional<std::vector<uint8_t>> CompoundFile::serialize() {
  ensureGsf();
  GPtr<GsfOutput> sink(gsf_output_memory_new());
  GPtr<GsfOutfile> ole(sink ? gsf_outfile_msole_new(sink.get()) : nullptr);
  if (!ole) {
    state_->fail(StorageError::IoError, "cannot start a compound file");
    return std::nullopt;
  }
  std::string error;
  bool ok = writeStorage(ole.get(), *state_->root, error);
  if (!gsf_output_close(GSF_OUTPUT(ole.get())) && ok) {
    error = "cannot finish the compound file";
    ok = false;
  }
  ole.reset();
  // closing the compound file normally closes its sink as well
  if (!gsf_output_is_closed(sink.get())) gsf_output_close(sink.get());
  if (!ok) {
    state_->fail(StorageError::IoError, error);
    return std::nullopt;
  }
  const gsf_off_t size = gsf_output_size(sink.get());
  const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink.get()));
  std::vector<uint8_t> out;
  if (size > 0 && bytes) out.assign(bytes, bytes + size);
  return out;
}

bool CompoundFile::commit() {
  auto bytes = serialize();
  if (!bytes) return false;
  std::string error;
  if (!writeFileAtomically(state_->path, std::span<const uint8_t>(*bytes), &error))
    return state_->fail(StorageError::IoError, error);
  return true;
}

}  // namespace velmora
