/*
 * Writes dates and times as text from a picture string, with English names. Both format functions
 * first check their fields, then hand the picture to walk, which copies literals and calls back
 * once for each run of the same letter. The callback turns the letter and the run length into a
 * number or a name. A result of nullopt means bad fields; an empty picture falls back to a
 * built-in one.
 */
#include "picture_format.h"

#include <cstdio>

#include "text_util.h"

namespace corehelp {
namespace {

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int daysIn(int y, int m) {
  static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : d[m - 1];
}
int dayOfWeek(int y, int m, int d) {  // Sakamoto
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count with the year before, so that a leap day falls at the end of the
  // counted year. For 1 March 2024 the sum is 2518, and 2518 % 7 is 5, a Friday.
  if (m < 3) y -= 1;
  return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

std::u16string num(int v, int width) {
  char b[16];
  std::snprintf(b, sizeof b, "%0*d", width, v);
  return widen(b);
}

// Walks the picture: letters of `tokens` form runs handed to emit; quoted
// text and every other character are copied.
template <typename Emit>
std::u16string walk(std::u16string_view p, std::u16string_view tokens, Emit emit) {
  std::u16string out;
  for (size_t i = 0; i < p.size();) {
    char16_t ch = p[i];
    if (ch == u'\'') {
      size_t j = i + 1;
      while (j < p.size()) {
        if (p[j] == u'\'') {
          // Inside quotes a doubled quote stands for one quote: 'o''clock' gives o'clock. A quote
          // left open takes the rest of the picture.
          if (j + 1 < p.size() && p[j + 1] == u'\'') {
            out += u'\'';
            j += 2;
            continue;
          }
          break;
        }
        out += p[j++];
      }
      i = j + 1;
      continue;
    }
    if (tokens.find(ch) != std::u16string_view::npos) {
      size_t j = i;
      while (j < p.size() && p[j] == ch) ++j;
      out += emit(ch, static_cast<int>(j - i));
      i = j;
      continue;
    }
    out += ch;
    ++i;
  }
  return out;
}

}  // namespace

std::optional<std::u16string> formatDatePicture(const SystemTime& t, std::u16string_view picture) {
  int y = t.wYear, m = t.wMonth, d = t.wDay;
  // The month is tested before daysIn runs, as that indexes a table with it.
  if (y < 1601 || y > 30827 || m < 1 || m > 12 || d < 1 || d > daysIn(y, m)) return std::nullopt;
  if (picture.empty()) picture = u"M/d/yyyy";
  return walk(picture, u"dMyg", [&](char16_t ch, int n) -> std::u16string {
    switch (ch) {
      case u'd':
        if (n == 1) return num(d, 1);
        if (n == 2) return num(d, 2);
        if (n == 3) return widen(std::string(kDays[dayOfWeek(y, m, d)]).substr(0, 3));
        return widen(kDays[dayOfWeek(y, m, d)]);
      case u'M':
        if (n == 1) return num(m, 1);
        if (n == 2) return num(m, 2);
        if (n == 3) return widen(std::string(kMonths[m - 1]).substr(0, 3));
        return widen(kMonths[m - 1]);
      // For 2005, y gives 5, yy gives 05, yyy and yyyy give 2005, and five or more letters give
      // 02005.
      case u'y':
        if (n == 1) return num(y % 100, 1);
        if (n == 2) return num(y % 100, 2);
        return num(y, n >= 5 ? 5 : 4);
      default:
        return u"A.D.";
    }
  });
}

std::optional<std::u16string> formatTimePicture(const SystemTime& t, std::u16string_view picture, bool noSeconds) {
  int h = t.wHour, mi = t.wMinute, s = t.wSecond;
  if (h > 23 || mi > 59 || s > 59) return std::nullopt;
  std::u16string pic(picture.empty() ? u"h:mm:ss tt" : picture);
  if (noSeconds) {
    // Drop every run of 's' together with the separator text before it.
    std::u16string cut;
    for (size_t i = 0; i < pic.size();) {
      if (pic[i] == u's') {
        while (i < pic.size() && pic[i] == u's') ++i;
        // Backs up over separators to the last time letter: h:mm:ss tt has h:mm: at this point,
        // keeps h:mm and ends as h:mm tt.
        size_t k = cut.size();
        while (k > 0 && std::u16string_view(u"hHmst").find(cut[k - 1]) == std::u16string_view::npos) --k;
        cut.resize(k);
        continue;
      }
      cut += pic[i++];
    }
    pic = cut;
  }
  return walk(pic, u"hHmst", [&](char16_t ch, int n) -> std::u16string {
    switch (ch) {
      case u'h': {
        // Hours 0 and 12 both show as 12.
        int h12 = h % 12 == 0 ? 12 : h % 12;
        return num(h12, n >= 2 ? 2 : 1);
      }
      case u'H':
        return num(h, n >= 2 ? 2 : 1);
      case u'm':
        return num(mi, n >= 2 ? 2 : 1);
      case u's':
        return num(s, n >= 2 ? 2 : 1);
      default:
        return n >= 2 ? (h < 12 ? u"AM" : u"PM") : (h < 12 ? u"A" : u"P");
    }
  });
}

}  // namespace corehelp
