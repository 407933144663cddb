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
  // A stream's bytes: its own (data), or, for a stream loaded from a file
  // that holds them in one piece, that stretch of the loaded file (file,
  // begin, size), which the node keeps alive and nothing ever changes.
  std::vector<uint8_t> data;
  std::shared_ptr<const std::vector<uint8_t>> file;
  const uint8_t* begin = nullptr;
  size_t size = 0;
  std::vector<std::shared_ptr<CompoundNode>> children;

  std::span<const uint8_t> bytes() const {
    return file ? std::span<const uint8_t>(begin, size) : std::span<const uint8_t>(data);
  }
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
  const std::shared_ptr<const std::vector<uint8_t>>& file;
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
  // libgsf hands out the bytes where they are: a stream held in one piece
  // comes straight out of the loaded file, and then the node keeps that
  // stretch of it instead of a copy. A stream in pieces (or among the small
  // blocks) is copied as it is read.
  const uint8_t* const fileBegin = ld.file->data();
  const uint8_t* const fileEnd = fileBegin + ld.file->size();
  const uint8_t* start = nullptr;  // where the bytes read so far are in the file, while they are
  bool inFile = true;
  for (uint64_t done = 0; done < n;) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, n - done));
    const guint8* got = gsf_input_read(input, want, nullptr);
    if (!got)
      return ld.state.fail(StorageError::NotACompoundFile, "stream " + quoteName(node.name) + " cannot be read");
    if (inFile) {
      const auto at = reinterpret_cast<uintptr_t>(got);
      const bool within = at >= reinterpret_cast<uintptr_t>(fileBegin) &&
                          at <= reinterpret_cast<uintptr_t>(fileEnd) &&
                          want <= reinterpret_cast<uintptr_t>(fileEnd) - at;
      if (done == 0 && within) start = got;
      if (!within || got != start + done) {
        inFile = false;
        node.data.reserve(static_cast<size_t>(n));
        if (done > 0) node.data.insert(node.data.end(), start, start + done);
      }
    }
    if (!inFile) node.data.insert(node.data.end(), got, got + want);
    done += want;
  }
  if (inFile && n > 0) {
    node.file = ld.file;
    node.begin = start;
    node.size = static_cast<size_t>(n);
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
      const std::span<const uint8_t> bytes = c->bytes();
      for (size_t done = 0; ok && done < bytes.size();) {
        size_t n = std::min(kChunk, bytes.size() - done);
        ok = gsf_output_write(child.get(), n, bytes.data() + done);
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

// ---- A GsfOutput writing into a std::vector ----------------------------------
//
// Takes the place of gsf's memory output: the same bytes at the same places
// (a write past the end fills the gap with zeros first), into a vector the
// caller reserved.

struct VelCfVectorSink {
  GsfOutput output;
  std::vector<uint8_t>* bytes;
};
struct VelCfVectorSinkClass {
  GsfOutputClass output_class;
};

G_DEFINE_TYPE(VelCfVectorSink, vel_cf_vector_sink, GSF_OUTPUT_TYPE)

gboolean vectorSinkClose(GsfOutput*) { return TRUE; }

// gsf_output_seek has checked the position and moves to it once we agree.
gboolean vectorSinkSeek(GsfOutput*, gsf_off_t, GSeekType) { return TRUE; }

gboolean vectorSinkWrite(GsfOutput* output, size_t n, const guint8* data) {
  std::vector<uint8_t>* bytes = reinterpret_cast<VelCfVectorSink*>(output)->bytes;
  if (!bytes || output->cur_offset < 0) return FALSE;
  const uint64_t at = static_cast<uint64_t>(output->cur_offset);
  if (at > bytes->max_size() || n > bytes->max_size() - at)
    return gsf_output_set_error(output, 0, "compound file too large");
  try {
    if (at > bytes->size()) bytes->resize(static_cast<size_t>(at));
    const size_t over = std::min(n, bytes->size() - static_cast<size_t>(at));
    if (over > 0) std::memcpy(bytes->data() + at, data, over);
    bytes->insert(bytes->end(), data + over, data + n);
  } catch (const std::bad_alloc&) {
    return gsf_output_set_error(output, 0, "out of memory");
  } catch (const std::length_error&) {
    return gsf_output_set_error(output, 0, "compound file too large");
  }
  return TRUE;
}

void vel_cf_vector_sink_init(VelCfVectorSink* sink) { sink->bytes = nullptr; }

void vel_cf_vector_sink_class_init(VelCfVectorSinkClass* klass) {
  klass->output_class.Close = vectorSinkClose;
  klass->output_class.Seek = vectorSinkSeek;
  klass->output_class.Write = vectorSinkWrite;
}

GsfOutput* vectorSinkNew(std::vector<uint8_t>& bytes) {
  auto* sink = static_cast<VelCfVectorSink*>(g_object_new(vel_cf_vector_sink_get_type(), nullptr));
  if (sink) sink->bytes = &bytes;
  return reinterpret_cast<GsfOutput*>(sink);
}

// Room for the whole file gsf writes for this tree (512-byte sectors, 64-byte
// small blocks for streams under 4096 bytes), a little over rather than
// under: reserved pages that stay unused cost nothing.
uint64_t imageSizeBound(const CompoundNode& root) {
  constexpr uint64_t kSector = 512, kSmall = 64, kThreshold = 4096;
  uint64_t bigSectors = 0, smallBlocks = 0, entries = 1;
  auto walk = [&](const CompoundNode& node, auto& self) -> void {
    for (const auto& c : node.children) {
      ++entries;
      if (c->kind == ElementKind::Storage) {
        self(*c, self);
        continue;
      }
      const uint64_t n = c->bytes().size();
      if (n >= kThreshold) bigSectors += (n + kSector - 1) / kSector;
      else smallBlocks += (n + kSmall - 1) / kSmall;
    }
  };
  walk(root, walk);
  auto sectors = [&](uint64_t bytes) { return (bytes + kSector - 1) / kSector; };
  const uint64_t data = 1 + bigSectors + sectors(smallBlocks * kSmall) + sectors(smallBlocks * 4) +
                        sectors(entries * 128);
  const uint64_t bat = data / (kSector / 4 - 2) + 2;
  const uint64_t xbat = bat / (kSector / 4 - 1) + 1;
  return (data + bat + xbat + 2) * kSector;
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
    out.push_back({c->name, c->kind, c->kind == ElementKind::Stream ? c->bytes().size() : 0});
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
  const std::span<const uint8_t> bytes = (*it)->bytes();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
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
  // The tree keeps the streams as stretches of the file it was loaded from:
  // a copy of the bytes, made once they look like a compound file.
  if (StorageError e = checkFile(bytes, message); e != StorageError::None) {
    if (error) *error = e;
    return nullptr;
  }
  return load(std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end()), path, error, message);
}

StorageError CompoundFile::checkFile(std::span<const uint8_t> bytes, std::string* message) {
  ByteReader r(bytes);
  uint8_t signature[8];
  const char* text = nullptr;
  StorageError e = StorageError::None;
  if (!r.bytes(signature, sizeof signature) || std::memcmp(signature, kSignature, sizeof signature) != 0) {
    e = StorageError::NotACompoundFile;
    text = "no compound-file signature";
  } else if (bytes.size() > kMaxFileBytes) {
    e = StorageError::TooLarge;
    text = "file larger than the limit";
  }
  if (text && message) *message = text;
  return e;
}

std::unique_ptr<CompoundFile> CompoundFile::load(std::shared_ptr<const std::vector<uint8_t>> file,
                                                 const fs::path& path, StorageError* error, std::string* message) {
  auto report = [&](StorageError e, const std::string& text) -> std::unique_ptr<CompoundFile> {
    if (error) *error = e;
    if (message) *message = text;
    return nullptr;
  };

  ensureGsf();
  std::unique_ptr<CompoundFile> f(new CompoundFile());
  f->state_->path = path;
  GPtr<GsfInput> input(gsf_input_memory_new(file->data(), static_cast<gsf_off_t>(file->size()), FALSE));
  if (!input) return report(StorageError::IoError, "cannot read the file");
  GError* gerr = nullptr;
  GPtr<GsfInfile> ole(gsf_infile_msole_new(input.get(), &gerr));
  if (!ole) {
    std::string text = gerr && gerr->message ? gerr->message : "damaged compound file";
    if (gerr) g_error_free(gerr);
    return report(StorageError::NotACompoundFile, text);
  }
  Loader ld{*f->state_, file, file->size()};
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
  if (StorageError e = checkFile(r.bytes, message); e != StorageError::None) {
    if (error) *error = e;
    return nullptr;
  }
  // The bytes just read become the loaded file the tree keeps: no copy.
  return load(std::make_shared<const std::vector<uint8_t>>(std::move(r.bytes)), path, error, message);
}

const fs::path& CompoundFile::path() const { return state_->path; }

StorageRef CompoundFile::root() { return StorageRef(state_, state_->root); }

StorageError CompoundFile::lastError() const { return state_->error; }
const std::string& CompoundFile::lastErrorText() const { return state_->message; }

void CompoundFile::orderAsLoaded() { velmora::orderAsLoaded(*state_->root); }

std::optional<std::vector<uint8_t>> CompoundFile::serialize() {
  ensureGsf();
  // libgsf writes the file into our vector, which has room for it from the
  // start: nothing is grown, moved or copied out afterwards.
  std::vector<uint8_t> out;
  try {
    out.reserve(static_cast<size_t>(std::min<uint64_t>(imageSizeBound(*state_->root), out.max_size())));
  } catch (const std::exception&) {
    // no room up front: the sink grows as it writes, or reports that it cannot
  }
  GPtr<GsfOutput> sink(vectorSinkNew(out));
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
  if (ok && static_cast<gsf_off_t>(out.size()) != std::max<gsf_off_t>(gsf_output_size(sink.get()), 0)) {
    error = "the compound file came out at a size other than written";
    ok = false;
  }
  sink.reset();
  if (!ok) {
    state_->fail(StorageError::IoError, error);
    return std::nullopt;
  }
  return out;
}

bool CompoundFile::commit() {
  auto bytes = serialize();
  if (!bytes) return false;
  std::string error;
  // A compound file is the user's alone, also one an older version or a
  // copy left readable to others: a project keeps the instruments'
  // passwords and keys among its streams.
  if (!writeFileAtomicallyWithMode(state_->path, std::span<const uint8_t>(*bytes), 0600, &error))
    return state_->fail(StorageError::IoError, error);
  return true;
}

}  // namespace velmora
