// The identity commands: serial number, id, names, firmware, options.
#include <cstdio>
#include <cstring>

#include "channel.h"

using namespace corehelp;

namespace {

// Runs one identity command: 770 when no reply came (a refusal counts as
// none), else 0 with the reply in the channel.
int ask(LinkhelpChannel& c, uint16_t code, const void* payload = nullptr, int length = 0) {
  return ownCommand(c, c.header, code, payload, length) ? 0 : LINK_ERR_NO_ANSWER;
}

// Stops at the first zero byte, at length or at size - 1, and then terminates: "ABCDE" with size 4
// gives "ABC". A null out writes nothing, so callers can pass null just to check the answer.
void copyText(char* out, int size, const uint8_t* text, int length) {
  if (!out || size <= 0) return;
  int n = 0;
  while (n < length && n < size - 1 && text[n]) ++n;
  std::memcpy(out, text, static_cast<size_t>(n));
  out[n] = 0;
}

// Needs five bytes; the first two form one number of at least three hex digits. 01 23 45 67 89
// prints as "123-456789".
void formatPacked(char* out, size_t size, const uint8_t* r) {
  std::snprintf(out, size, "%03x-%02x%02x%02x", r[0] * 256 + r[1], r[2], r[3], r[4]);
}

// When just one of the two upper bytes is set, that byte alone is the id: 0x00050000 and
// 0x05000000 both become 5. Otherwise the bits of 0x80F0 are masked out, so 0x030280F1 becomes
// 0x03020001.
uint32_t normalisedId(uint32_t id) {
  uint32_t b2 = (id >> 16) & 0xFF, b3 = id >> 24;
  if (b2 && !b3) return b2;
  if (b3 && !b2) return b3;
  return id & ~uint32_t(0x80F0);
}

bool isAsciiDigit(uint8_t ch) { return ch >= '0' && ch <= '9'; }

}  // namespace

extern "C" {

int Linkhelp_GetSerialNumber(LinkhelpHandle h, char* text, int size) {
  if (!h) return LINK_ERR_BAD_ARGUMENT;
  LinkhelpChannel& c = *h;
  if (int r = ask(c, 0x2020)) return r;
  int n = c.lastReplyLength;
  // The reply's length picks the format: 5 to 9 bytes are packed, with the first five used, and 10
  // to 16 are plain text.
  if (n >= 5 && n <= 9) {
    if (text && size > 0) formatPacked(text, static_cast<size_t>(size), c.lastReply);
    return 0;
  }
  if (n >= 10 && n <= 16) {
    copyText(text, size, c.lastReply, n);
    return 0;
  }
  return LINK_ERR_BAD_REPLY;
}

// Brings the reply into the text form of Linkhelp_GetSerialNumber and compares it exactly, case
// included. Five bytes are packed and 10 to 16 are text; other short replies count as a mismatch,
// longer ones as a bad reply.
int Linkhelp_GetAndCompareTheSN(LinkhelpHandle h, const char* expected) {
  if (!h) return LINK_ERR_BAD_ARGUMENT;
  LinkhelpChannel& c = *h;
  if (int r = ask(c, 0x2020)) return r;
  int n = c.lastReplyLength;
  char sn[32] = {};
  if (n == 5) {
    formatPacked(sn, sizeof sn, c.lastReply);
  } else if (n < 10) {
    return LINK_ERR_SN_MISMATCH;
  } else if (n > 16) {
    return LINK_ERR_BAD_REPLY;
  } else {
    copyText(sn, sizeof sn, c.lastReply, n);
  }
  // Tested after the command, so a missing answer is reported ahead of a missing expected text.
  if (!expected) return LINK_ERR_SN_MISMATCH;
  return std::strcmp(sn, expected) == 0 ? 0 : LINK_ERR_SN_MISMATCH;
}

// Gives the id with its lowest byte first, while the reply has its highest first: 05 01 00 00
// comes out as 00 00 01 05. A one-byte reply becomes the highest byte. On failure id is not
// written.
int Linkhelp_GetInstrumentID(LinkhelpHandle h, uint8_t id[4]) {
  if (!h) return LINK_ERR_BAD_ARGUMENT;
  LinkhelpChannel& c = *h;
  if (int r = ask(c, 0x2021)) return r;
  const uint8_t* r = c.lastReply;
  uint8_t out[4] = {};
  if (c.lastReplyLength == 1) {
    out[3] = r[0];
  } else if (c.lastReplyLength == 4) {
    out[0] = r[3];
    out[1] = r[2];
    out[2] = r[1];
    out[3] = r[0];
  } else {
    return LINK_ERR_BAD_REPLY;
  }
  if (id) std::memcpy(id, out, 4);
  return 0;
}

int Linkhelp_GetAndCompareInstrID(LinkhelpHandle h, uint32_t expected) {
  uint8_t b[4] = {};
  if (int r = Linkhelp_GetInstrumentID(h, b)) return r;
  // Both sides are normalised, so a one-byte reply of 3, read as 0x03000000, matches an expected
  // 0x00030000.
  uint32_t id = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return normalisedId(id) == normalisedId(expected) ? 0 : LINK_ERR_ID_MISMATCH;
}

static int nameCommand(LinkhelpHandle h, uint16_t code, char* text, int size) {
  if (!h) return LINK_ERR_BAD_ARGUMENT;
  LinkhelpChannel& c = *h;
  if (int r = ask(c, code)) return r;
  // An empty reply or one above 100 bytes is refused before text is touched.
  if (c.lastReplyLength < 1 || c.lastReplyLength > 100) return LINK_ERR_BAD_REPLY;
  copyText(text, size, c.lastReply, c.lastReplyLength);
  return 0;
}

int Linkhelp_GetModelName(LinkhelpHandle h, char* text, int size) { return nameCommand(h, 0x2022, text, size); }
int Linkhelp_GetProductName(LinkhelpHandle h, char* text, int size) { return nameCommand(h, 0x2024, text, size); }

int Linkhelp_GetFirmwareVersion(LinkhelpHandle h, char16_t* text, int* number, int size) {
  if (!h) return LINK_ERR_BAD_ARGUMENT;
  LinkhelpChannel& c = *h;
  if (int r = ask(c, 0x2023)) return r;
  if (c.lastReplyLength < 5) return LINK_ERR_BAD_REPLY;
  // A six-byte reply has one extra byte in front of the version, which is skipped.
  const uint8_t* f = c.lastReply + (c.lastReplyLength == 6 ? 1 : 0);
  if (!isAsciiDigit(f[0]) || !isAsciiDigit(f[2]) || !isAsciiDigit(f[3])) return LINK_ERR_BAD_REPLY;
  int major = f[0] - '0', tens = f[2] - '0', units = f[3] - '0';
  uint8_t letter = f[4];
  // "1.23C" gives 10000 + 2000 + 300 + 3 = 12303 and the text "V1.23C". A last byte below 'A' adds
  // nothing to the number, and a zero shows as a space.
  if (number) *number = major * 10000 + tens * 1000 + units * 100 + (letter >= 'A' ? letter - 64 : 0);
  if (text && size > 0) {
    char narrow[16];
    std::snprintf(narrow, sizeof narrow, "V%d.%d%d%c", major, tens, units, letter ? letter : ' ');
    int i = 0;
    for (; narrow[i] && i < size - 1; ++i) text[i] = static_cast<unsigned char>(narrow[i]);
    text[i] = 0;
  }
  return 0;
}

int Linkhelp_GetFwloadVersion(LinkhelpHandle h, char* text, int size) {
  if (!h) return LINK_ERR_BAD_ARGUMENT;
  LinkhelpChannel& c = *h;
  uint8_t zero = 0;
  if (int r = ask(c, 0x7210, &zero, 1)) return r;
  // Seven bytes are one leading byte, which is skipped, plus the six characters copied below.
  if (c.lastReplyLength < 7) return LINK_ERR_BAD_REPLY;
  copyText(text, size, c.lastReply + 1, 6);
  return 0;
}

int Linkhelp_GetSysOptions(LinkhelpHandle h, uint8_t* opt0, uint8_t* opt1, uint8_t* opt5, uint8_t* opt6,
                           uint32_t* raw) {
  if (!h) return LINK_ERR_BAD_ARGUMENT;
  // Cleared before the command, so the outputs read 0 after a failure and when a one-byte reply
  // has no opt5 and opt6.
  for (uint8_t* o : {opt0, opt1, opt5, opt6})
    if (o) *o = 0;
  if (raw) *raw = 0;
  LinkhelpChannel& c = *h;
  if (int r = ask(c, 0x2025)) return r;
  int n = c.lastReplyLength;
  if (n != 1 && n != 4) return LINK_ERR_BAD_REPLY;
  const uint8_t* r = c.lastReply;
  // The option bits sit in the last byte for both lengths. A reply of 00 00 00 63 hex sets all
  // four options and makes raw 0x63.
  uint8_t last = r[n - 1];
  if (opt0) *opt0 = last & 1;
  if (opt1) *opt1 = (last >> 1) & 1;
  if (n == 4) {
    if (opt5) *opt5 = (last >> 5) & 1;
    if (opt6) *opt6 = (last >> 6) & 1;
  }
  if (raw) *raw = n == 1 ? r[0] : (uint32_t(r[0]) << 24 | uint32_t(r[1]) << 16 | uint32_t(r[2]) << 8 | r[3]);
  return 0;
}

int Linkhelp_GetSpecialInfo(LinkhelpHandle h, uint8_t kind, uint8_t* text, int size) {
  if (!h) return LINK_ERR_BAD_ARGUMENT;
  if (kind > 1) return LINK_ERR_BAD_ARGUMENT;
  LinkhelpChannel& c = *h;
  if (int r = ask(c, 0x6028, &kind, 1)) return r;
  if (c.lastReplyLength < 1) return LINK_ERR_BAD_REPLY;
  // The first byte states the text's length, which must be 2 to 15 for kind 0 and 2 to 63 for kind
  // 1. The copy is then cut to what arrived and to the buffer: 12 stated, 9 bytes received and
  // size 6 copy 5 characters.
  int stated = c.lastReply[0];
  int maxLen = kind == 0 ? 15 : 63;
  if (stated < 2 || stated > maxLen) return LINK_ERR_BAD_REPLY;
  if (!text || size <= 0) return 0;
  int n = stated;
  if (n > c.lastReplyLength - 1) n = c.lastReplyLength - 1;
  if (n > size - 1) n = size - 1;
  std::memcpy(text, c.lastReply + 1, static_cast<size_t>(n));
  text[n] = 0;
  return 0;
}

}  // extern "C"
