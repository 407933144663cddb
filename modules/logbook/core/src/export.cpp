#include "logbook/export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <bit>
#include <string>
#include <cerrno>
#include <cstring>
#include <optional>

#include "corehelp/input_module_data.h"
#include "logbook/lang_texts.h"
#include "logbook/sheet_text.h"
#include "logbook/text_buffer.h"
#include "modkit/csv_cell.h"

namespace logbook {
namespace {

constexpr char16_t kLineEnd[] = u"\r\n";

// A grid: head line 1 (text before a head's first line break), head line 2
// (the rest, or the whole head), then the rows.
class GridWriter {
public:
  GridWriter(ExportSink& sink, const ExportOptions& options) : sink_(sink), tab_(options.useTabOfComma) {}

  bool Heads(const std::vector<DatalogItem>& heads) {
    std::u16string line1, line2;
    for (size_t i = 0; i < heads.size(); ++i) {
      const std::u16string_view h = heads[i].text;
      const size_t br = h.find(u'\n');
      if (i) {
        Separator(line1);
        Separator(line2);
      }
      if (br == std::u16string_view::npos) {
        AppendExportCell(line2, h, tab_);
      } else {
        AppendExportCell(line1, h.substr(0, br), tab_);
        AppendExportCell(line2, h.substr(br + 1), tab_);
      }
    }
    line1 += kLineEnd;
    line2 += kLineEnd;
    return sink_.Write(line1) && sink_.Write(line2);
  }

  // Rows of a column-major sheet, each row one line. A large sheet is made
  // into text in blocks of rows by a few threads while this one writes the
  // finished blocks in order, so the writes overlap the formatting; the
  // sheet is only read.
  bool Rows(const SheetColumns& columns) {
    if (columns.empty()) return true;
    const size_t rows = columns.front().size();
    plain_.clear();
    for (const SheetColumn& c : columns) plain_.push_back(c.PlainBodyTexts());
    const size_t blocks = (rows + kBlockRows - 1) / kBlockRows;
    const unsigned cores = std::thread::hardware_concurrency();
    const size_t workers = std::min<size_t>({blocks, kMaxWorkers, cores > 1 ? cores - 1 : 0});
    if (workers < 1 || blocks < 2) {
      TextBuffer buf(kChunk + 4096);
      std::u16string cell;
      for (size_t r = 0; r < rows; ++r) {
        AppendRow(columns, r, buf, cell);
        if (buf.size() >= kChunk) {
          if (!sink_.Write(buf.view())) return false;
          buf.clear();
        }
      }
      return sink_.Write(buf.view());
    }

    // Block i is made into slot i % slots once block i - slots is written.
    const size_t slots = 2 * workers;
    struct Slot {
      TextBuffer text;
      size_t block = SIZE_MAX;  // the block the text holds, once made
    };
    std::vector<Slot> ring(slots);
    std::mutex m;
    std::condition_variable made, written;
    size_t next = 0, done = 0;
    bool stop = false;
    auto work = [&] {
      std::u16string cell;
      while (true) {
        size_t block;
        {
          std::unique_lock lock(m);
          if (stop || next == blocks) return;
          block = next++;
          written.wait(lock, [&] { return stop || block < done + slots; });
          if (stop) return;
        }
        Slot& slot = ring[block % slots];
        bool ok = true;
        try {
          slot.text.clear();
          const size_t end = std::min(rows, (block + 1) * kBlockRows);
          for (size_t r = block * kBlockRows; r < end; ++r) AppendRow(columns, r, slot.text, cell);
        } catch (...) {
          ok = false;  // out of memory: the export fails as a whole
        }
        std::lock_guard lock(m);
        if (!ok) stop = true;
        slot.block = block;
        made.notify_all();
      }
    };
    std::vector<std::thread> threads;
    bool ok = true;
    try {
      for (size_t i = 0; i < workers; ++i) threads.emplace_back(work);
    } catch (...) {
      ok = false;
    }
    for (size_t block = 0; ok && block < blocks; ++block) {
      Slot& slot = ring[block % slots];
      {
        std::unique_lock lock(m);
        made.wait(lock, [&] { return stop || slot.block == block; });
        if (slot.block != block) {
          ok = false;
          break;
        }
      }
      ok = sink_.Write(slot.text.view());
      std::lock_guard lock(m);
      ++done;
      written.notify_all();
    }
    {
      std::lock_guard lock(m);
      stop = true;
      written.notify_all();
    }
    for (auto& t : threads) t.join();
    return ok;
  }

  // Rows of a flat cell list (a one-cell message list has none).
  bool FlatRows(const std::vector<DatalogItem>& cells, size_t columns) {
    std::u16string buf;
    for (size_t i = columns; i < cells.size(); ++i) {
      if ((i - columns) % columns) Separator(buf);
      AppendExportCell(buf, cells[i].text, tab_);
      if ((i - columns) % columns == columns - 1) buf += kLineEnd;
    }
    return sink_.Write(buf);
  }

private:
  static constexpr size_t kChunk = 1 << 18;
  static constexpr size_t kBlockRows = 4096;
  static constexpr size_t kMaxWorkers = 4;

  // One row as one line; cell is scratch room.
  void AppendRow(const SheetColumns& columns, size_t r, TextBuffer& buf, std::u16string& cell) const {
    for (size_t c = 0; c < columns.size(); ++c) {
      if (c) {
        char16_t* p = buf.Room(2);
        if (tab_) {
          *p++ = u'\t';
        } else {
          *p++ = u',';
          *p++ = u' ';
        }
        buf.Commit(p);
      }
      const SheetColumn& column = columns[c];
      if (r < column.size()) {
        const size_t at = buf.size();
        const bool number = column.AppendText(r, buf);
        // A text of a plain body needs no look; a number may still need a
        // guard ("-nan").
        if (!number && plain_[c] && r < column.BodySize()) continue;
        const std::u16string_view text = buf.view(at);
        // The rare cell that needs quotes or a guard is written again.
        if (NeedsExportGuard(text) || (!number && NeedsExportQuotes(text, tab_))) {
          cell.clear();
          AppendExportCell(cell, text, tab_);
          buf.Resize(at);
          buf.Append(cell);
        }
      }
    }
    char16_t* p = buf.Room(2);
    p[0] = u'\r';
    p[1] = u'\n';
    buf.Commit(p + 2);
  }
  void Separator(std::u16string& s) const { s += tab_ ? u"\t" : u", "; }
  ExportSink& sink_;
  bool tab_;
  std::vector<char> plain_;  // per column of the rows written: PlainBodyTexts
};

// A text block (the summary, the program's own lines) as the cells a spreadsheet
// splits it into, each guarded and quoted like a grid cell. In the TAB form
// every TAB-separated field of a line is a cell; the comma form has no comma
// of its own in these lines, so each whole line is one cell (TABs and all),
// and a comma inside a name or a value stays inside its quotes.
std::u16string GuardBlock(std::u16string_view text, bool tab) {
  std::u16string out;
  out.reserve(text.size() + 16);
  size_t lineStart = 0;
  while (true) {
    const size_t br = text.find(kLineEnd, lineStart);
    const std::u16string_view line = text.substr(lineStart, br == std::u16string_view::npos ? text.npos : br - lineStart);
    if (tab) {
      size_t fieldStart = 0;
      while (true) {
        const size_t t = line.find(u'\t', fieldStart);
        AppendExportCell(out, line.substr(fieldStart, t == std::u16string_view::npos ? line.npos : t - fieldStart), true);
        if (t == std::u16string_view::npos) break;
        out += u'\t';
        fieldStart = t + 1;
      }
    } else {
      AppendExportCell(out, line, false);
    }
    if (br == std::u16string_view::npos) break;
    out += kLineEnd;
    lineStart = br + 2;
  }
  return out;
}

int SumSpans(const std::vector<int>& spans) {
  int64_t n = 0;
  for (int s : spans) n += std::max(s, 0);
  return static_cast<int>(std::min<int64_t>(n, INT32_MAX));
}

}  // namespace

void AppendExportCell(std::u16string& out, std::u16string_view cell, bool tabSeparated) {
  modkit::AppendCsvCell(out, cell, tabSeparated ? u'\t' : u',');
}

bool WriteExportBlock(EventAll& e, const ExportOptions& options, const SensorContext& ctx, ExportSink& sink) {
  const bool tab = options.useTabOfComma;
  // The rules are cells too: a line of '=' would be a formula.
  auto line = [&](std::u16string_view text) { return GuardBlock(text, tab) + kLineEnd; };
  std::u16string head;
  head += u'\xFEFF';
  head += line(std::u16string(60, u'='));
  // The name is one cell whatever it holds.
  AppendExportCell(head, e.NameText(), tab);
  head += kLineEnd;
  head += line(std::u16string(60, u'*'));
  std::u16string summary;
  std::vector<uint32_t> widths;
  e.FormatSummary(summary, widths, ctx, nullptr);
  head += line(summary);
  head += line(std::u16string(60, u'*'));
  head += line(GetLangText(u"datalog_title"));
  if (!sink.Write(head)) return false;

  GridWriter grid(sink, options);
  std::vector<DatalogItem> heads;
  std::vector<int> groups;
  const bool rows = e.BuildRecordHeads(heads, groups, ctx);
  // A grid of no columns has nothing to write.
  if (SumSpans(groups) > 0) {
    if (!grid.Heads(heads)) return false;
    if (rows && !grid.Rows(e.sheet.recordSheet)) return false;
  }
  if (!sink.Write(kLineEnd)) return false;

  if (!options.exportTwaStel || (ctx.instrument && InputModuleData_IsFumigation(ctx.instrument))) return true;
  std::vector<DatalogItem> cells;
  std::vector<int> spans;
  const bool twaRows = e.BuildTwaStelHeads(cells, spans, ctx);
  // A table that is one message cell is not written.
  if (cells.size() < 2) return true;
  const int columns = SumSpans(spans);
  if (columns <= 0) return true;
  std::u16string title = line(std::u16string(60, u'*')) + line(GetLangText(u"btn_twa_stel"));
  if (!sink.Write(title)) return false;
  const std::vector<DatalogItem> headCells(cells.begin(), cells.begin() + std::min<size_t>(cells.size(), columns));
  if (!grid.Heads(headCells)) return false;
  if (twaRows) return grid.Rows(e.sheet.twaStelSheet);
  return grid.FlatRows(cells, static_cast<size_t>(columns));
}

namespace {

// The export's file: a temporary file beside the target, every write and
// the close checked, renamed over the target only when all went well.
class FileSink : public ExportSink {
public:
  explicit FileSink(const std::filesystem::path& target) : target_(target) {
    const std::filesystem::path folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    // Created like any new file (the umask applies), under a name no other
    // export or program uses.
    static std::atomic<uint32_t> counter{0};
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      const std::string name = "." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                               std::to_string(counter.fetch_add(1)) + ".tmp";
      temp_ = (folder / name).string();
      fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) temp_.clear();
  }
  ~FileSink() override {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }
  bool ok() const { return fd_ >= 0 && !failed_; }

  bool Write(std::u16string_view text) override {
    if (!ok()) return false;
    const char* p;
    std::string swapped;
    if constexpr (std::endian::native == std::endian::little) {
      p = reinterpret_cast<const char*>(text.data());
    } else {
      swapped.resize(text.size() * 2);
      for (size_t i = 0; i < text.size(); ++i) {
        swapped[2 * i] = static_cast<char>(text[i] & 0xFF);
        swapped[2 * i + 1] = static_cast<char>(text[i] >> 8);
      }
      p = swapped.data();
    }
    size_t left = text.size() * 2;
    while (left) {
      const ssize_t n = ::write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed_ = true;
        return false;
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
    return true;
  }

  // mode: the permissions of the file replaced, if any.
  bool Commit(std::optional<mode_t> mode) {
    if (!ok()) return false;
    if (mode && ::fchmod(fd_, *mode) != 0) return false;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return false;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return false;
    temp_.clear();
    return true;
  }

private:
  std::filesystem::path target_;
  std::string temp_;
  int fd_ = -1;
  bool failed_ = false;
};

}  // namespace

int ExportEvents(std::span<EventAll* const> events, const std::filesystem::path& path, const ExportOptions& options,
                 const SensorContext& ctx) {
  if (events.empty() || path.empty()) return kExportFailed;
  // A link is followed, so the link stays and its target gets the export.
  std::error_code ec;
  std::filesystem::path target = path;
  if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::symlink) {
    target = std::filesystem::weakly_canonical(path, ec);
    if (ec) return kExportFailed;
  }
  std::optional<mode_t> mode;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    // A file the user may not write keeps its content, as it would had it
    // been opened for writing.
    if (!S_ISREG(st.st_mode) || ::access(target.c_str(), W_OK) != 0) return kExportFailed;
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return kExportFailed;
  }
  FileSink sink(target);
  if (!sink.ok()) return kExportFailed;
  for (EventAll* e : events)
    if (!e || !WriteExportBlock(*e, options, ctx, sink)) return kExportFailed;
  return sink.Commit(mode) ? 0 : kExportFailed;
}

}  // namespace logbook
