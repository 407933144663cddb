#include "modkit_ui/chinese_print.h"

#include <QFontDatabase>
#include <QRawFont>
#include <QFont>

#include <charconv>
#include <map>
#include <string>
#include <vector>

#include "platform/atomic_file.h"

namespace modkit_ui {
namespace {

constexpr char16_t kFirstRadical = 0x2E80, kLastRadical = 0x2FDF;
constexpr char16_t kFirstIdeograph = 0x4E00, kLastIdeograph = 0x9FFF;
// A printed report of several hundred pages stays far below this.
constexpr uint64_t kMaxPdfBytes = 256ull << 20;

bool IsRadical(char16_t c) { return c >= kFirstRadical && c <= kLastRadical; }
bool IsIdeograph(char32_t c) { return c >= kFirstIdeograph && c <= kLastIdeograph; }

// The radicals of the face that share their glyph with an ideograph.
std::map<char16_t, char16_t> RadicalsOfFace(const QString& family) {
  std::map<char16_t, char16_t> out;
  if (family.isEmpty()) return out;
  const QRawFont raw = QRawFont::fromFont(QFont(family));
  if (!raw.isValid()) return out;
  QString ideographs;
  for (char32_t c = kFirstIdeograph; c <= kLastIdeograph; ++c) ideographs.append(QChar(static_cast<char16_t>(c)));
  QString radicals;
  for (char16_t c = kFirstRadical; c <= kLastRadical; ++c) radicals.append(QChar(c));
  const QList<quint32> ideographGlyphs = raw.glyphIndexesForString(ideographs);
  const QList<quint32> radicalGlyphs = raw.glyphIndexesForString(radicals);
  std::map<quint32, char16_t> byGlyph;
  for (qsizetype i = 0; i < ideographGlyphs.size() && i < ideographs.size(); ++i)
    if (ideographGlyphs[i] != 0) byGlyph.emplace(ideographGlyphs[i], ideographs[i].unicode());
  for (qsizetype i = 0; i < radicalGlyphs.size() && i < radicals.size(); ++i) {
    auto it = radicalGlyphs[i] != 0 ? byGlyph.find(radicalGlyphs[i]) : byGlyph.end();
    if (it != byGlyph.end()) out.emplace(radicals[i].unicode(), it->second);
  }
  return out;
}

// The value of a four-digit hex token "<XXXX>" at `at`, or -1.
int Token4(const std::string& s, size_t at) {
  if (at + 6 > s.size() || s[at] != '<' || s[at + 5] != '>') return -1;
  int v = 0;
  const char* first = s.data() + at + 1;
  const auto [end, error] = std::from_chars(first, first + 4, v, 16);
  return error == std::errc() && end == first + 4 ? v : -1;
}

// Renames one destination token "<XXXX>" at `at`; true when it changed.
bool RepairToken(std::string& s, size_t at) {
  const int v = Token4(s, at);
  if (v < 0) return false;
  const char16_t to = IdeographOfRadical(static_cast<char16_t>(v));
  if (to == v) return false;
  static const char kHex[] = "0123456789ABCDEF";
  for (int k = 0; k < 4; ++k) s[at + 1 + static_cast<size_t>(k)] = kHex[(to >> (12 - 4 * k)) & 0xF];
  return true;
}

// Rewrites the destinations of one "beginbfchar" or "beginbfrange" section
// [from, to): a bfchar entry is "<glyph> <text>", a bfrange entry
// "<first> <last> [<text> ...]" or "<first> <last> <text>", whose text then
// counts up over the range (renamed only for a range of one glyph).
int RepairSection(std::string& s, size_t from, size_t to, bool range) {
  int changed = 0;
  std::vector<size_t> entry;  // token offsets of the entry so far
  bool inArray = false;
  for (size_t i = from; i < to; ++i) {
    if (s[i] == '[') {
      inArray = true;
    } else if (s[i] == ']') {
      inArray = false;
      entry.clear();
    } else if (s[i] == '<') {
      const size_t close = s.find('>', i);
      if (close == std::string::npos || close >= to) break;
      if (inArray) {
        changed += RepairToken(s, i);
      } else {
        entry.push_back(i);
        if (!range && entry.size() == 2) {
          changed += RepairToken(s, i);
          entry.clear();
        } else if (range && entry.size() == 3) {
          if (Token4(s, entry[0]) >= 0 && Token4(s, entry[0]) == Token4(s, entry[1])) changed += RepairToken(s, i);
          entry.clear();
        }
      }
      i = close;
    }
  }
  return changed;
}

}  // namespace

QString SimplifiedChineseFamily() {
  static const QString family = [] {
    for (const char* name : {"Noto Sans CJK SC", "Source Han Sans SC", "Noto Serif CJK SC", "WenQuanYi Zen Hei",
                             "WenQuanYi Micro Hei", "AR PL UMing CN"})
      if (QFontDatabase::hasFamily(QString::fromLatin1(name))) return QString::fromLatin1(name);
    return QString();
  }();
  return family;
}

char16_t IdeographOfRadical(char16_t radical) {
  if (!IsRadical(radical)) return radical;
  // The Kangxi radicals decompose to their ideographs; most of the CJK
  // radicals have no decomposition, and the face itself tells which
  // ideograph it draws with the same glyph.
  const QString nfkc = QString(QChar(radical)).normalized(QString::NormalizationForm_KC);
  if (nfkc.size() == 1 && IsIdeograph(nfkc[0].unicode())) return nfkc[0].unicode();
  static const std::map<char16_t, char16_t> ofFace = RadicalsOfFace(SimplifiedChineseFamily());
  auto it = ofFace.find(radical);
  return it == ofFace.end() ? radical : it->second;
}

int RepairPdfTextLayer(const std::filesystem::path& path) {
  auto read = velmora::readWholeFile(path, kMaxPdfBytes);
  if (read.status != velmora::FileReadStatus::Ok) return -1;
  std::string pdf(read.bytes.begin(), read.bytes.end());
  int changed = 0;
  for (const bool range : {false, true}) {
    const std::string open = range ? "beginbfrange" : "beginbfchar";
    const std::string close = range ? "endbfrange" : "endbfchar";
    for (size_t at = pdf.find(open); at != std::string::npos; at = pdf.find(open, at)) {
      const size_t end = pdf.find(close, at);
      if (end == std::string::npos) break;
      changed += RepairSection(pdf, at + open.size(), end, range);
      at = end;
    }
  }
  if (changed == 0) return 0;
  return velmora::writeFileAtomically(path, pdf) ? changed : -1;
}

}  // namespace modkit_ui
