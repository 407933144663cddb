/*
 * Converts text between UTF-8, UTF-16 and the current ANSI code page, and cuts text to fit fixed
 * buffers. The Unicode conversions run one code point at a time, and ill-formed input becomes
 * U+FFFD instead of stopping them. Conversions to and from ANSI pass through UTF-32, which is what
 * iconv is given or returns. The code page is shared by all threads: setAnsiCodePage changes its
 * name and a generation number under a mutex, and a thread reopens its own iconv pair when it next
 * converts and sees a new number.
 */
#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <mutex>
#include <strings.h>

namespace velmora {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at s (n > 0 bytes available). Returns the bytes
// consumed; an ill-formed sequence gives U+FFFD and consumes its maximal
// well-formed prefix (at least one byte), so decoding always resynchronises.
size_t decodeUtf8(const unsigned char* s, size_t n, char32_t& cp) {
  const unsigned char b0 = s[0];
  if (b0 < 0x80) { cp = b0; return 1; }
  size_t need;
  // These bounds hold for the second byte alone. E0 and F0 raise the lower one to shut out
  // overlong forms, and ED and F4 reduce the upper one.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t value;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) { need = 1; value = b0 & 0x1F; }
  else if (b0 == 0xE0) { need = 2; lo = 0xA0; value = b0 & 0x0F; }
  else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) { need = 2; value = b0 & 0x0F; }
  else if (b0 == 0xED) { need = 2; hi = 0x9F; value = b0 & 0x0F; }  // no surrogates
  else if (b0 == 0xF0) { need = 3; lo = 0x90; value = b0 & 0x07; }
  else if (b0 >= 0xF1 && b0 <= 0xF3) { need = 3; value = b0 & 0x07; }
  else if (b0 == 0xF4) { need = 3; hi = 0x8F; value = b0 & 0x07; }  // <= U+10FFFF
  else { cp = kReplacement; return 1; }
  for (size_t i = 1; i <= need; ++i) {
    // The byte that doesn't fit is not consumed: E2 82 41 returns 2, and the next call decodes 41
    // as "A".
    if (i >= n || s[i] < lo || s[i] > hi) { cp = kReplacement; return i; }
    // Each continuation byte adds six bits. E2 82 AC runs from 2 to 0x82 to 0x20AC.
    value = (value << 6) | (s[i] & 0x3F);
    lo = 0x80; hi = 0xBF;
  }
  cp = value;
  return need + 1;
}

// The reverse of decodeUtf8, choosing the shortest form: U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void appendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // What remains has 20 bits, ten for each surrogate. U+1F600 leaves 0xF600, which gives D83D
    // and DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
  }
}

// Decodes one UTF-16 character at s[i]; returns units consumed.
size_t decodeUtf16(std::u16string_view s, size_t i, char32_t& cp) {
  char16_t u = s[i];
  if (u >= 0xD800 && u <= 0xDBFF) {
    if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
      cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      return 2;
    }
    // An unpaired high surrogate consumes just itself, so the unit after it is still decoded in
    // its own right.
    cp = kReplacement;
    return 1;
  }
  cp = (u >= 0xDC00 && u <= 0xDFFF) ? kReplacement : u;
  return 1;
}

std::u32string utf8ToUtf32(std::string_view utf8) {
  std::u32string out;
  // No byte yields more than one code point, so this is always enough.
  out.reserve(utf8.size());
  auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp;
    i += decodeUtf8(p + i, utf8.size() - i, cp);
    out.push_back(cp);
  }
  return out;
}

// ---- the ANSI code page -------------------------------------------------

std::mutex g_codePageMutex;
// Read and written under the mutex, together with the generation, so that a thread never sees a
// new name with an old number.
std::string g_codePage = "WINDOWS-1252";
unsigned g_codePageGeneration = 0;

// Decides whether the five undefined bytes get special handling; other names for the page would be
// treated as an ordinary code page.
bool isWindows1252(const std::string& name) {
  return strcasecmp(name.c_str(), "WINDOWS-1252") == 0 || strcasecmp(name.c_str(), "CP1252") == 0 ||
         strcasecmp(name.c_str(), "MS-ANSI") == 0;
}

// Windows-1252 leaves five bytes undefined; Windows itself maps them to the
// C1 controls of the same value, so texts written there come back unchanged.
bool is1252Hole(uint32_t v) { return v == 0x81 || v == 0x8D || v == 0x8F || v == 0x90 || v == 0x9D; }

// iconv descriptors are not safe to share between threads, so each thread
// keeps its own pair for the current code page.
struct Converters {
  std::string name;
  // Differs from the initial global generation, 0, and so marks the pair as not yet opened.
  unsigned generation = ~0u;
  iconv_t toAnsi = reinterpret_cast<iconv_t>(-1);
  iconv_t fromAnsi = reinterpret_cast<iconv_t>(-1);
  bool cp1252 = false;

  ~Converters() { close(); }
  void close() {
    if (toAnsi != reinterpret_cast<iconv_t>(-1)) iconv_close(toAnsi);
    if (fromAnsi != reinterpret_cast<iconv_t>(-1)) iconv_close(fromAnsi);
    toAnsi = fromAnsi = reinterpret_cast<iconv_t>(-1);
  }
  bool refresh() {
    std::string current;
    unsigned gen;
    {
      // Name and number are copied under the lock, and the slower iconv_open calls run after it is
      // released.
      std::lock_guard lock(g_codePageMutex);
      current = g_codePage;
      gen = g_codePageGeneration;
    }
    // The handle is tested too, so a failed open is tried again on the next call even if the code
    // page hasn't changed.
    if (gen == generation && toAnsi != reinterpret_cast<iconv_t>(-1)) return true;
    close();
    name = current;
    generation = gen;
    cp1252 = isWindows1252(name);
    toAnsi = iconv_open(name.c_str(), "UTF-32LE");
    fromAnsi = iconv_open("UTF-32LE", name.c_str());
    if (toAnsi == reinterpret_cast<iconv_t>(-1) || fromAnsi == reinterpret_cast<iconv_t>(-1)) {
      // Keeps both descriptors or neither, so testing one of them is enough for a caller.
      close();
      return false;
    }
    return true;
  }
};

Converters& converters() {
  thread_local Converters c;
  // The result isn't needed here: after a failure the descriptors are closed, and callers find
  // that out through usable.
  c.refresh();
  return c;
}

bool usable(iconv_t cd) { return cd != reinterpret_cast<iconv_t>(-1); }

std::string codePointsToAnsi(const std::u32string& cps) {
  Converters& c = converters();
  std::string out;
  if (!usable(c.toAnsi)) {
    // Cannot happen for a code page accepted by setAnsiCodePage; keep ASCII.
    for (char32_t cp : cps) out.push_back(cp < 0x80 ? static_cast<char>(cp) : '?');
    return out;
  }
  // The descriptor is reused between texts, so any shift state left from the last one is cleared
  // first.
  iconv(c.toAnsi, nullptr, nullptr, nullptr, nullptr);
  std::string in;
  in.reserve(cps.size() * 4);
  for (char32_t cp : cps) {
    // Bytes are laid out lowest first to match "UTF-32LE", whatever the byte order of the machine.
    for (int i = 0; i < 4; ++i) in.push_back(static_cast<char>((cp >> (8 * i)) & 0xFF));
  }
  char* inp = in.data();
  size_t inLeft = in.size();
  out.resize(cps.size() * 2 + 16);
  size_t used = 0;
  while (inLeft > 0) {
    char* outp = out.data() + used;
    size_t outLeft = out.size() - used;
    size_t r = iconv(c.toAnsi, &inp, &inLeft, &outp, &outLeft);
    // iconv moves inp and inLeft itself and keeps what it converted before stopping. The output
    // position is held as an offset because resize may move the buffer.
    used = out.size() - outLeft;
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) {
      out.resize(out.size() * 2 + 16);
      continue;
    }
    // EILSEQ / EINVAL: the character at inp has no form in the code page.
    uint32_t cp = static_cast<unsigned char>(inp[0]) | (static_cast<unsigned char>(inp[1]) << 8) |
                  (static_cast<unsigned char>(inp[2]) << 16) |
                  (static_cast<uint32_t>(static_cast<unsigned char>(inp[3])) << 24);
    if (out.size() == used) out.resize(out.size() * 2 + 16);
    // For Windows-1252, U+0081 goes out as byte 0x81; other characters without a form become '?'.
    // Input then moves on by one whole character of four bytes.
    out[used++] = (c.cp1252 && is1252Hole(cp)) ? static_cast<char>(cp) : '?';
    inp += 4;
    inLeft -= 4;
  }
  // Stateful code pages end with a return to their initial shift state.
  for (;;) {
    char* outp = out.data() + used;
    size_t outLeft = out.size() - used;
    // With no input, iconv writes the closing shift sequence, if there is one. It needs the same
    // growth on E2BIG as the main loop.
    size_t r = iconv(c.toAnsi, nullptr, nullptr, &outp, &outLeft);
    used = out.size() - outLeft;
    if (r == static_cast<size_t>(-1) && errno == E2BIG) {
      out.resize(out.size() * 2 + 16);
      continue;
    }
    break;
  }
  out.resize(used);
  return out;
}

std::u32string ansiToCodePoints(std::string_view ansi) {
  Converters& c = converters();
  std::u32string out;
  if (!usable(c.fromAnsi)) {
    // Without a converter, ASCII bytes survive and each other byte becomes U+FFFD.
    for (unsigned char b : ansi) out.push_back(b < 0x80 ? b : kReplacement);
    return out;
  }
  iconv(c.fromAnsi, nullptr, nullptr, nullptr, nullptr);
  std::string in(ansi);
  char* inp = in.data();
  size_t inLeft = in.size();
  std::string buf(ansi.size() * 4 + 16, '\0');
  size_t used = 0;
  // Writes in the byte order iconv uses for this buffer, so the final loop reads both kinds of
  // entry alike.
  auto pushCp = [&](uint32_t cp) {
    if (buf.size() - used < 4) buf.resize(buf.size() * 2 + 16);
    for (int i = 0; i < 4; ++i) buf[used++] = static_cast<char>((cp >> (8 * i)) & 0xFF);
  };
  while (inLeft > 0) {
    char* outp = buf.data() + used;
    size_t outLeft = buf.size() - used;
    size_t r = iconv(c.fromAnsi, &inp, &inLeft, &outp, &outLeft);
    used = buf.size() - outLeft;
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) {
      buf.resize(buf.size() * 2 + 16);
      continue;
    }
    const unsigned char bad = static_cast<unsigned char>(*inp);
    if (errno == EINVAL) {  // a sequence cut off at the end of the text
      pushCp(kReplacement);
      break;
    }
    // In Windows-1252 the byte 0x81 becomes U+0081, which codePointsToAnsi turns back into 0x81.
    // Elsewhere a bad byte becomes U+FFFD, and decoding resumes one byte later.
    pushCp(c.cp1252 && is1252Hole(bad) ? bad : kReplacement);
    ++inp;
    --inLeft;
  }
  out.reserve(used / 4);
  // Builds each code point from its four bytes, so neither alignment nor the machine's byte order
  // matters.
  for (size_t i = 0; i + 4 <= used; i += 4) {
    uint32_t cp = static_cast<unsigned char>(buf[i]) | (static_cast<unsigned char>(buf[i + 1]) << 8) |
                  (static_cast<unsigned char>(buf[i + 2]) << 16) |
                  (static_cast<uint32_t>(static_cast<unsigned char>(buf[i + 3])) << 24);
    out.push_back(cp);
  }
  return out;
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp;
    i += decodeUtf8(p + i, utf8.size() - i, cp);
    appendUtf16(out, cp);
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  // Just a first guess: a unit can need up to three bytes, and the string grows if it has to.
  out.reserve(utf16.size() * 3 / 2);
  for (size_t i = 0; i < utf16.size();) {
    char32_t cp;
    i += decodeUtf16(utf16, i, cp);
    appendUtf8(out, cp);
  }
  return out;
}

bool isValidUtf8(std::string_view bytes) {
  auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t i = 0; i < bytes.size();) {
    if (p[i] < 0x80) { ++i; continue; }
    char32_t cp;
    size_t n = decodeUtf8(p + i, bytes.size() - i, cp);
    // U+FFFD itself is three bytes; anything shorter reporting it is an error.
    if (cp == kReplacement && n != 3) return false;
    // An error can also consume three bytes: F0 9F 98 followed by 41 reports U+FFFD with n equal
    // to 3. Only the bytes EF BF BD are the real character.
    if (cp == kReplacement && !(p[i] == 0xEF && p[i + 1] == 0xBF && p[i + 2] == 0xBD)) return false;
    i += n;
  }
  return true;
}

// Gives the length utf8ToUtf16 would produce without building the text; an ill-formed sequence
// counts as one unit.
size_t utf16Length(std::string_view utf8) {
  size_t units = 0;
  auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp;
    i += decodeUtf8(p + i, utf8.size() - i, cp);
    units += cp >= 0x10000 ? 2 : 1;
  }
  return units;
}

bool setAnsiCodePage(std::string_view iconvName) {
  std::string name(iconvName);
  if (name.empty()) return false;
  // Both directions are tried before anything changes, so a name iconv can't open either way
  // leaves the current code page in force.
  iconv_t a = iconv_open(name.c_str(), "UTF-32LE");
  if (a == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(a);
  iconv_t b = iconv_open("UTF-32LE", name.c_str());
  if (b == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(b);
  std::lock_guard lock(g_codePageMutex);
  g_codePage = std::move(name);
  // Tells each thread's converters to reopen at their next use; conversions already running finish
  // with the old page.
  ++g_codePageGeneration;
  return true;
}

std::string ansiCodePage() {
  std::lock_guard lock(g_codePageMutex);
  return g_codePage;
}

std::string toAnsi(std::string_view utf8) { return codePointsToAnsi(utf8ToUtf32(utf8)); }

std::string fromAnsi(std::string_view ansi) {
  std::string out;
  for (char32_t cp : ansiToCodePoints(ansi)) appendUtf8(out, cp);
  return out;
}

std::string utf16ToAnsi(std::u16string_view utf16) {
  std::u32string cps;
  cps.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size();) {
    char32_t cp;
    i += decodeUtf16(utf16, i, cp);
    cps.push_back(cp);
  }
  return codePointsToAnsi(cps);
}

std::u16string ansiToUtf16(std::string_view ansi) {
  std::u16string out;
  for (char32_t cp : ansiToCodePoints(ansi)) appendUtf16(out, cp);
  return out;
}

std::string cutToUtf16Units(std::string_view utf8, size_t bufferUnits) {
  if (bufferUnits == 0) return {};
  // One unit is reserved for the terminator, so a buffer of one unit holds no text.
  const size_t limit = bufferUnits - 1;
  size_t units = 0;
  auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp;
    size_t n = decodeUtf8(p + i, utf8.size() - i, cp);
    size_t u = cp >= 0x10000 ? 2 : 1;
    // Stops before a character that won't fit whole. "a" and U+1F600 with three units leave a
    // limit of 2: "a" takes one, the pair would make three, so "a" is returned.
    if (units + u > limit) break;
    units += u;
    i += n;
  }
  return std::string(utf8.substr(0, i));
}

std::string cutToBytes(std::string_view utf8, size_t bufferBytes) {
  if (bufferBytes == 0) return {};
  if (utf8.size() < bufferBytes) return std::string(utf8);
  size_t cut = bufferBytes - 1;
  // back off to the start of the sequence the cut falls in
  while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
  return std::string(utf8.substr(0, cut));
}

std::u16string cutToUnits(std::u16string_view utf16, size_t bufferUnits) {
  if (bufferUnits == 0) return {};
  if (utf16.size() < bufferUnits) return std::u16string(utf16);
  size_t cut = bufferUnits - 1;
  // If the last unit kept is a high surrogate, its partner has been cut off, so it is dropped as
  // well.
  if (cut > 0 && utf16[cut - 1] >= 0xD800 && utf16[cut - 1] <= 0xDBFF) --cut;
  return std::u16string(utf16.substr(0, cut));
}

size_t copyToBuffer(std::string_view text, char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  // Counts bytes without regard to characters. Text already shortened by cutToBytes for the same
  // size fits whole.
  size_t n = std::min(text.size(), size - 1);
  std::copy_n(text.data(), n, buffer);
  // The buffer is always terminated, and the count returned leaves the terminator out.
  buffer[n] = '\0';
  return n;
}

size_t copyToBuffer(std::u16string_view text, char16_t* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  // Cuts through cutToUnits, so a surrogate pair isn't split, and the result leaves room for the
  // terminator.
  std::u16string cut = cutToUnits(text, size);
  std::copy_n(cut.data(), cut.size(), buffer);
  buffer[cut.size()] = u'\0';
  return cut.size();
}

}  // namespace velmora
