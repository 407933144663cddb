/*
 * Reads single entries out of a zip archive through libzip, from a file or from bytes in memory.
 * Both ways of opening hand the libzip handle to an Impl, whose destructor ends it, and give null
 * when libzip rejects the input. A read brings the name into the archive's form, checks what the
 * archive states about the entry, and only then inflates it, so the caller gets a whole entry or
 * nothing.
 */
#include "skinmeta/skin_zip.h"

#include <zip.h>

namespace velmora::skin {

// "List\a.png" becomes "List/a.png"; letter case stays, as the lookup itself ignores it.
std::string NormalizeEntryName(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

struct SkinArchive::Impl {
  zip_t* archive = nullptr;
  ~Impl() {
    if (archive) zip_discard(archive);  // read-only: nothing to write back
  }
};

SkinArchive::SkinArchive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SkinArchive::~SkinArchive() = default;

std::unique_ptr<SkinArchive> SkinArchive::open(const std::filesystem::path& path) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!z) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->archive = z;
  return std::unique_ptr<SkinArchive>(new SkinArchive(std::move(impl)));
}

std::unique_ptr<SkinArchive> SkinArchive::openBytes(const void* data, size_t size) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller and libzip keeps no copy, so data must outlive the
  // returned archive.
  zip_source_t* src = zip_source_buffer_create(data, size, 0, &error);
  if (!src) {
    zip_error_fini(&error);
    return nullptr;
  }
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!z) {
    // libzip takes over the source only when the open succeeds; after a failure it is still ours
    // to free.
    zip_source_free(src);
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->archive = z;
  return std::unique_ptr<SkinArchive>(new SkinArchive(std::move(impl)));
}

size_t SkinArchive::entryCount() const {
  zip_int64_t n = zip_get_num_entries(impl_->archive, 0);
  return n > 0 ? size_t(n) : 0;
}

std::optional<std::vector<uint8_t>> SkinArchive::read(std::string_view name, uint64_t cap) const {
  zip_t* z = impl_->archive;
  const std::string key = NormalizeEntryName(name);
  const zip_int64_t index = zip_name_locate(z, key.c_str(), ZIP_FL_NOCASE);
  if (index < 0) return std::nullopt;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(z, zip_uint64_t(index), 0, &st) != 0) return std::nullopt;
  const zip_uint64_t need = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
  if ((st.valid & need) != need) return std::nullopt;
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) return std::nullopt;
  if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) return std::nullopt;
  // Sizes past 32 bits only exist in ZIP64 records, which skins never need.
  if (st.size >= 0xFFFFFFFFu || st.comp_size >= 0xFFFFFFFFu) return std::nullopt;
  // Checked before the buffer below is allocated, so a stated size cannot claim more memory than
  // cap. An entry of exactly cap bytes passes; an empty one counts as missing.
  if (st.size == 0 || st.size > cap) return std::nullopt;

  zip_file_t* f = zip_fopen_index(z, zip_uint64_t(index), 0);
  if (!f) return std::nullopt;
  std::vector<uint8_t> out(size_t(st.size));
  size_t got = 0;
  bool ok = true;
  while (got < out.size()) {
    zip_int64_t n = zip_fread(f, out.data() + got, out.size() - got);
    if (n <= 0) {
      ok = false;
      break;
    }
    got += size_t(n);
  }
  // One more read: the CRC is checked when the stream reaches its end, and
  // an entry that inflates past its declared size is not the entry it says.
  if (ok) {
    uint8_t extra;
    // Only 0, a proper end, passes: 1 means surplus data, a negative result a read or CRC error.
    ok = zip_fread(f, &extra, 1) == 0;
  }
  zip_fclose(f);
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::vector<uint8_t>> ReadSkinEntry(const std::filesystem::path& archive, std::string_view name) {
  auto a = SkinArchive::open(archive);
  if (!a) return std::nullopt;
  return a->read(name);
}

}  // namespace velmora::skin
