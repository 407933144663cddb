// The gas library's own conversation with the instrument: multi-packet
// records, fixed lists and bottle tables. A multi-packet read ends on the
// instrument's last-packet mark; a custom gas and the library header also
// end once a whole record has arrived, since some instruments never mark
// those. A packet that adds nothing before the end fails the read, so an
// instrument that never marks the end cannot keep a read going.
#include <cstring>

#include "cfgpro/gas_info.h"
#include "cfgpro/item_channel.h"

namespace cfgpro {

namespace {

// ReadItem and WriteItem answer 0 for success, 770 when an exchange failed and 0xFFFF for a code
// they do not handle.
constexpr int kFailed = 770;
constexpr int kNotMine = 0xFFFF;
constexpr size_t kHeaderSize = 64;
constexpr size_t kCalRefBlockMax = 180;
constexpr uint32_t kBottleGasMax = 8;
constexpr size_t kBottleFixed = 22;     // reply bytes before the gas data
constexpr size_t kBottleGasData = 90;   // reply bytes before the match records
constexpr size_t kPackedMatch = 17;
constexpr size_t kGasTypeBytes = bottle::kGasTypeSize;

uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}
void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
uint32_t Le(const uint8_t* p, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
void PutLe(uint8_t* p, int width, uint32_t v) {
  for (int i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// The Gas_Type fields that travel high byte first: concentration, mass
// weight, purge and soak time.
struct SwappedField {
  uint32_t offset;
  int width;
};
constexpr SwappedField kGasTypeSwapped[] = {{0, 4}, {58, 4}, {63, 2}, {65, 2}};

// Copies the record whole, then rewrites the swapped fields. The value is gathered from `wire`,
// not from the half-changed `dst`: wire bytes 00 00 01 F4 become F4 01 00 00, which is 500. Access
// is by byte since offsets such as 63 are not aligned.
void GasTypeFromWire(uint8_t* dst, const uint8_t* wire) {
  std::memcpy(dst, wire, kGasTypeBytes);
  for (auto f : kGasTypeSwapped) {
    uint32_t v = 0;
    for (int i = 0; i < f.width; ++i) v = v << 8 | wire[f.offset + i];
    PutLe(dst + f.offset, f.width, v);
  }
}
void GasTypeToWire(uint8_t* wire, const uint8_t* src) {
  std::memcpy(wire, src, kGasTypeBytes);
  for (auto f : kGasTypeSwapped) {
    uint32_t v = Le(src + f.offset, f.width);
    for (int i = 0; i < f.width; ++i) wire[f.offset + i] = static_cast<uint8_t>(v >> (8 * (f.width - 1 - i)));
  }
}
// Byte 67 comes from a reply or a stored bottle, so it is capped at the match records a gas has
// room for before it drives a loop or an offset.
uint8_t MatchCount(const uint8_t* gasType) { return std::min<uint8_t>(gasType[67], bottle::kMatchCount); }

}  // namespace

// The low 16 bits of the word choose the item; the high half matters for a bottle alone, where 2
// asks for the form with a date. `param` is a socket for 0x4078 and 0x407D and a bottle number for
// 0x5010. `each` stops at the first failure, and entries read before it stay replaced.
int CGasInfo::ReadItem(ItemChannel& ch, uint32_t word, int param, const CGasInfo* working) {
  const uint16_t code = static_cast<uint16_t>(word);
  auto each = [&](int count, auto&& fn) {
    for (int k = 0; k < count; ++k)
      if (!fn(k)) return kFailed;
    return 0;
  };
  switch (code) {
    case 0x207C: return each(8, [&](int k) { return ReadCustomGas(ch, k); });
    case 0x207D: return ReadLibraryHeader(ch, working) ? 0 : kFailed;
    case 0x4078: return ReadCalRefIndex(ch, param) ? 0 : kFailed;
    case 0x4079:
    case 0x407C: return each(10, [&](int k) { return ReadGasListEntry(ch, code, k); });
    case 0x407D: return each(8, [&](int k) { return ReadCalRefSlot(ch, param, k); });
    case 0x5010: return ReadGasBottle(ch, param & 0xFF, (word >> 16) == 2 ? 2 : 1) ? 0 : kFailed;
    default: return kNotMine;
  }
}

// Mirrors ReadItem for the data that can be sent back. The library header, last_gas_list and the
// calibration blocks have no write code here.
int CGasInfo::WriteItem(ItemChannel& ch, uint32_t word, int param) {
  switch (static_cast<uint16_t>(word)) {
    case 0x227C:
      for (int k = 0; k < 8; ++k)
        if (!WriteCustomGas(ch, k)) return kFailed;
      return 0;
    case 0x4278: return WriteCalRefIndex(ch, param) ? 0 : kFailed;
    case 0x4279:
      for (int k = 0; k < 10; ++k)
        if (!WriteMyGasEntry(ch, k)) return kFailed;
      return 0;
    case 0x5011: return WriteGasBottle(ch, param & 0xFF, (word >> 16) == 2 ? 2 : 1) ? 0 : kFailed;
    default: return kNotMine;
  }
}

// Four bytes of a reply are its head, the second of them 1 on the last packet; the rest is record
// data. The slots are touched after the last packet, so a failed read leaves the old gas in place.
// One buffer then fills both formats, 128 bytes for the first and up to 144 for the second.
bool CGasInfo::ReadCustomGas(ItemChannel& ch, int k) {
  std::vector<uint8_t> buffer, reply;
  for (uint16_t packet = 0;; ++packet) {
    const uint8_t payload[] = {static_cast<uint8_t>(k), static_cast<uint8_t>(packet >> 8),
                               static_cast<uint8_t>(packet)};
    if (!ch.Send(0x207C, payload, reply) || reply.size() < 4) return false;
    if (reply.size() == 4 && reply[1] != 1) return false;
    buffer.insert(buffer.end(), reply.begin() + 4, reply.end());
    if (reply[1] == 1 || buffer.size() >= kGasRecordExSize) break;
  }
  // A short or empty record leaves zeros behind it, not the bytes of the
  // gas that held the slot before.
  const size_t n = buffer.size();
  customGas1[k].clear();
  customGas2[k].clear();
  if (n == 0) return true;
  std::memcpy(customGas1[k].data(), buffer.data(), std::min(n, kGasRecordSize));
  std::memcpy(customGas2[k].data(), buffer.data(), std::min(n, kGasRecordExSize));
  return true;
}

// Needs 64 bytes and stores them ahead of ReadGasTable, which takes the record count and size from
// headerBlock. With no `working` library the table is requested from the instrument.
bool CGasInfo::ReadLibraryHeader(ItemChannel& ch, const CGasInfo* working) {
  std::vector<uint8_t> buffer, reply;
  for (uint16_t packet = 0;; ++packet) {
    const uint8_t payload[] = {static_cast<uint8_t>(packet >> 8), static_cast<uint8_t>(packet)};
    if (!ch.Send(0x207D, payload, reply) || reply.size() < 3) return false;
    const bool last = reply[1] & 1;
    if (reply.size() == 3 && !last) return false;
    buffer.insert(buffer.end(), reply.begin() + 3, reply.end());
    if (last || buffer.size() >= kHeaderSize) break;
  }
  if (buffer.size() < kHeaderSize) return false;
  std::memcpy(headerBlock.data(), buffer.data(), kHeaderSize);
  if (working && std::equal(buffer.begin(), buffer.begin() + kHeaderSize, working->headerBlock.data())) {
    // The instrument still has the table the user sees: no need to carry
    // 29 kB again. The second-format slots go with it, else they would stay
    // empty in a library whose header says they exist.
    gasTable1 = working->gasTable1;
    gasTable = working->gasTable;
    return true;
  }
  // A failed table does not fail the header: ReadGasTable has by then put the built-in table in
  // place, so the library still has gases to look up.
  ReadGasTable(ch);
  return true;
}

// Gathers the whole table before changing anything, then splits it into records. The last-packet
// mark sits in the first reply byte here, not the second, and three bytes precede the data. A read
// that is cut short, runs past the limit or does not fit the header ends in the built-in table and
// false.
bool CGasInfo::ReadGasTable(ItemChannel& ch) {
  const uint32_t total = headerBlock.Get(header::Total);
  const uint32_t size = headerBlock.Get(header::SizeAllocated);
  // Whole records plus fewer than `total` bytes of slack are all a table
  // may bring.
  const size_t limit = static_cast<size_t>(total) * size + total;
  std::vector<uint8_t> buffer, reply;
  bool complete = false;
  for (uint32_t packet = 0; packet <= 0xFFFF; ++packet) {
    const uint8_t payload[] = {static_cast<uint8_t>(packet >> 8), static_cast<uint8_t>(packet)};
    if (!ch.Send(0x20A1, payload, reply) || reply.size() <= 2) break;
    const bool last = reply[0] & 1;
    if (reply.size() <= 3 && !last) break;
    if (reply.size() > 3) buffer.insert(buffer.end(), reply.begin() + 3, reply.end());
    if (buffer.size() > limit) break;
    if (last) {
      complete = true;
      break;
    }
  }
  // The zero test on total guards the division. With 227 records of 128 bytes, 29056 to 29282
  // bytes divide to 128 and pass; 29283 would give 129.
  if (!complete || total == 0 || size == 0 || buffer.size() / total != size) {
    ResetToBuiltInTable();
    return false;
  }
  gasTable.assign(total, GasSlot());
  for (uint32_t i = 0; i < total; ++i) {
    const uint8_t* rec = buffer.data() + static_cast<size_t>(i) * size;
    std::memcpy(gasTable[i].data(), rec, std::min<size_t>(size, kGasRecordExSize));
    if (i < kBuiltInGasCount)
      std::memcpy(gasTable1.data() + static_cast<size_t>(i) * kGasRecordSize, rec,
                  std::min<size_t>(size, kGasRecordSize));
  }
  return true;
}

// The index is held one higher than the instrument sends it: a reply of 4 is stored as 5, and 0xFF
// wraps to 0. WriteCalRefIndex takes the one off again, which turns 0 back into 0xFF. A socket
// without an entry counts as done and nothing is sent.
bool CGasInfo::ReadCalRefIndex(ItemChannel& ch, int socket) {
  const int e = FindCalRefIndex(static_cast<uint8_t>(socket));
  if (e < 0) return true;
  const uint8_t payload[] = {static_cast<uint8_t>(calRefs[e].Get(calref::Index))};
  std::vector<uint8_t> reply;
  if (!ch.Send(0x4078, payload, reply) || reply.empty()) return false;
  calRefs[e].Set(calref::CalRefIndex, static_cast<uint8_t>(reply[0] + 1));
  return true;
}

// An entry is eight bytes: the gas index in the first two, low byte first, and the reply's first
// byte as a 32-bit value at offset 4. Reply 05 00 1E gives 1E 00 and 05 00 00 00; bytes 2 and 3
// are not written. Code 0x4079 demands exactly three bytes, 0x407C accepts more.
bool CGasInfo::ReadGasListEntry(ItemChannel& ch, uint16_t code, int k) {
  const uint8_t payload[] = {static_cast<uint8_t>(k)};
  std::vector<uint8_t> reply;
  if (!ch.Send(code, payload, reply)) return false;
  if (code == 0x4079 ? reply.size() != 3 : reply.size() < 3) return false;
  auto& list = code == 0x4079 ? my_gas_list : last_gas_list;
  uint8_t* cgs = list.data() + 8 * k;
  PutLe(cgs, 2, static_cast<uint32_t>(reply[1]) << 8 | reply[2]);
  PutLe(cgs + 4, 4, reply[0]);
  return true;
}

bool CGasInfo::ReadCalRefSlot(ItemChannel& ch, int socket, int k) {
  const int e = FindCalRefIndex(static_cast<uint8_t>(socket));
  if (e < 0) return true;
  CalRefInfo& entry = calRefs[e];
  std::vector<uint8_t> buffer, reply;
  int form = -1;
  for (uint16_t packet = 0; form < 0; ++packet) {
    const uint8_t payload[] = {static_cast<uint8_t>(entry.Get(calref::Index)), static_cast<uint8_t>(k),
                               static_cast<uint8_t>(packet >> 8), static_cast<uint8_t>(packet)};
    if (!ch.Send(0x407D, payload, reply) || reply.size() < 4) return false;
    const bool last = reply[1] == 1;
    if (reply.size() == 4 && !last) return false;
    buffer.insert(buffer.end(), reply.begin() + 4, reply.end());
    const size_t n = buffer.size();
    // The amount of data decides the form. Exactly kBlockASize bytes end the read as form 0,
    // marked or not; more than that is form 1 once 180 bytes or the last packet are in; a last
    // packet that leaves less keeps the form the entry had.
    if (n == calref::kBlockASize) form = 0;
    else if (n > calref::kBlockASize && (n >= kCalRefBlockMax || last)) form = 1;
    else if (last) form = static_cast<int>(entry.Get(calref::FormFlag));
    else if (n > kCalRefBlockMax) return false;
  }
  // The flag belongs to the entry, not to a block, so the latest block read settles it for the
  // eight slots.
  entry.Set(calref::FormFlag, static_cast<uint32_t>(form));
  const size_t width = form == 0 ? calref::kBlockASize : calref::kBlockBSize;
  const uint32_t offset = form == 0 ? calref::kBlocksA + calref::kBlockASize * k : calref::kBlocksB + calref::kBlockBSize * k;
  buffer.resize(width, 0);  // a short block is padded with zeros
  entry.SetRaw({offset, static_cast<uint32_t>(width)}, buffer);
  return true;
}

// Reads one bottle, one exchange per gas. A reply also tells how many bottles there are, so an
// empty list lets a request through, while in a filled list a number past the end is passed over
// as done. Number 255 asks for bottle 0 and takes nothing but that count.
bool CGasInfo::ReadGasBottle(ItemChannel& ch, int b, int mode) {
  if (static_cast<size_t>(b) >= bottles.size() && !bottles.empty()) return true;
  std::vector<uint8_t> reply;
  const uint8_t asked = b == 255 ? 0 : static_cast<uint8_t>(b);
  for (uint32_t j = 0;; ++j) {
    const uint8_t payload[] = {asked, static_cast<uint8_t>(j)};
    if (!ch.Send(0x5010, payload, reply) || reply.size() < kBottleFixed) return false;
    // The reply must echo the bottle and gas asked for, so an answer to another question is not
    // stored under this one.
    if (reply[1] != asked || reply[4] != j) return false;
    if (reply[0] != bottles.size()) bottles.resize(reply[0]);
    if (b == 255) return true;
    if (static_cast<size_t>(b) >= bottles.size()) return false;
    // Taken anew after the resize, which may move the bottles and leave an older reference
    // dangling. The first reply clears the bottle so that gases it no longer has do not linger.
    GasBottle& bot = bottles[b];
    if (j == 0) bot.clear();
    bot.Set(bottle::Configurable, reply[2]);
    bot.Set(bottle::GasCount, reply[3]);
    bot.Set(bottle::Group, reply[5]);
    bot.SetRaw(bottle::LotNumber, std::span<const uint8_t>(reply.data() + 6, 16));
    size_t datesAt = kBottleFixed;
    if (reply.size() > kBottleFixed) {
      // Gas data must be whole: the type, its match records and in mode 2
      // the date after them.
      if (reply.size() < kBottleGasData) return false;
      const uint8_t count = MatchCount(reply.data() + kBottleFixed);
      // With two match records the date starts at 90 + 34 = 124, so in mode 2 the reply must hold
      // 127 bytes.
      datesAt = kBottleGasData + kPackedMatch * count;
      if (reply.size() < datesAt + (mode == 2 ? 3 : 0)) return false;
      uint8_t* gas = bot.data() + bottle::GasOffset(j);
      GasTypeFromWire(gas, reply.data() + kBottleFixed);
      for (uint32_t m = 0; m < count; ++m) {
        const uint8_t* r = reply.data() + kBottleGasData + kPackedMatch * m;
        uint8_t* match = bot.data() + bottle::MatchOffset(j, m);
        bot.data()[bottle::IndexInLibraryOffset(j) + m] = r[0];
        PutLe(match + 0, 4, Be32(r + 1));
        PutLe(match + 4, 4, Be32(r + 5));
        // The single bytes do not keep their wire order: r[9], r[10], r[15] and r[16] go to match
        // bytes 14, 12, 15 and 13. WriteGasBottle undoes the same shuffle, so the two must change
        // together.
        match[14] = r[9];
        match[12] = r[10];
        PutLe(match + 8, 4, Be32(r + 11));
        match[15] = r[15];
        match[13] = r[16];
      }
    }
    if (mode == 2 && reply.size() > kBottleFixed) {
      if (bottleDates.size() != reply[0]) bottleDates.resize(reply[0]);
      if (static_cast<size_t>(b) < bottleDates.size()) {
        bottleDates[b].wYear = static_cast<uint16_t>(reply[datesAt] + 2000);
        bottleDates[b].wMonth = reply[datesAt + 1];
        bottleDates[b].wDay = reply[datesAt + 2];
      }
    }
    // The count comes from the newest reply; a bottle with no gases ends after one exchange.
    const uint32_t gasCount = bot.Get(bottle::GasCount);
    if (j + 1 >= gasCount || j + 1 >= kBottleGasMax) return true;
  }
}

// The first byte counts the types and one byte per type follows, with no slack allowed. It has to
// run before ReadIgtTables, which asks for the tables of the types found here.
bool CGasInfo::ReadIgtTypes(ItemChannel& ch) {
  std::vector<uint8_t> reply;
  if (!ch.Send(0x407A, {}, reply) || reply.empty() || reply.size() != static_cast<size_t>(reply[0]) + 1) return false;
  igtTables.resize(reply[0]);
  for (size_t i = 0; i < igtTables.size(); ++i) igtTables[i].type = reply[i + 1];
  return true;
}

// Replaces the gas list of each type in igtTables. A reply leads with type, last mark and packet
// number, and both type and number must match the question. Entries follow as two bytes, high byte
// first; an odd byte at the end is ignored.
bool CGasInfo::ReadIgtTables(ItemChannel& ch) {
  // A list is bounded by the largest gas table an instrument can name.
  constexpr size_t kMaxListEntries = 0x10000;
  std::vector<uint8_t> reply;
  for (IGT_Table& t : igtTables) {
    t.table.clear();
    for (uint32_t p = 0;; ++p) {
      if (p > 0xFFFF) return false;
      const uint8_t payload[] = {static_cast<uint8_t>(t.type), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
      if (!ch.Send(0x407B, payload, reply) || reply.size() < 4) return false;
      if (reply[0] != payload[0] || reply[2] != payload[1] || reply[3] != payload[2]) return false;
      const bool last = reply[1] == 1;
      if (reply.size() < 6 && !last) return false;
      for (size_t i = 4; i + 1 < reply.size(); i += 2)
        t.table.push_back(static_cast<uint16_t>(reply[i] << 8 | reply[i + 1]));
      if (last) break;
      if (t.table.size() > kMaxListEntries) return false;
    }
  }
  return true;
}

// A header size below 129 sends the 128-byte record of customGas1, otherwise customGas2 goes out.
// The first fits one packet, the 144-byte one takes two, of 129 and 15 bytes. The payload is 133
// bytes in both cases, padded with zeros, and its second byte marks the last packet.
bool CGasInfo::WriteCustomGas(ItemChannel& ch, int k) {
  const bool first = headerBlock.Get(header::SizeAllocated) < 129;
  std::span<const uint8_t> record = first ? std::span<const uint8_t>(customGas1[k].bytes())
                                          : std::span<const uint8_t>(customGas2[k].bytes());
  constexpr size_t kChunk = 129;
  std::vector<uint8_t> reply;
  for (size_t at = 0, packet = 0; at < record.size(); at += kChunk, ++packet) {
    uint8_t payload[133] = {};
    const size_t n = std::min(kChunk, record.size() - at);
    payload[0] = static_cast<uint8_t>(k);
    payload[1] = at + n >= record.size() ? 1 : 0;
    payload[2] = static_cast<uint8_t>(packet >> 8);
    payload[3] = static_cast<uint8_t>(packet);
    std::memcpy(payload + 4, record.data() + at, n);
    if (!ch.Send(0x227C, payload, reply)) return false;
  }
  return true;
}

bool CGasInfo::WriteCalRefIndex(ItemChannel& ch, int socket) {
  const int e = FindCalRefIndex(static_cast<uint8_t>(socket));
  if (e < 0) return true;
  const uint8_t payload[] = {static_cast<uint8_t>(calRefs[e].Get(calref::Index)),
                             static_cast<uint8_t>(calRefs[e].Get(calref::CalRefIndex) - 1)};
  std::vector<uint8_t> reply;
  return ch.Send(0x4278, payload, reply);
}

// Undoes ReadGasListEntry: the low byte of the value at offset 4 travels, ahead of the index with
// its high byte first.
bool CGasInfo::WriteMyGasEntry(ItemChannel& ch, int k) {
  const uint8_t* cgs = my_gas_list.data() + 8 * k;
  const uint16_t index = static_cast<uint16_t>(Le(cgs, 2));
  const uint8_t payload[] = {static_cast<uint8_t>(k), cgs[4], static_cast<uint8_t>(index >> 8),
                             static_cast<uint8_t>(index)};
  std::vector<uint8_t> reply;
  return ch.Send(0x4279, payload, reply);
}

// Sends one command per gas, so a bottle with no gases sends nothing and succeeds, as does a
// number past the end. A failure midway leaves the gases before it already sent. Mode 2 needs a
// date for the bottle.
bool CGasInfo::WriteGasBottle(ItemChannel& ch, int b, int mode) {
  if (static_cast<size_t>(b) >= bottles.size()) return true;
  if (mode == 2 && static_cast<size_t>(b) >= bottleDates.size()) return false;
  const GasBottle& bot = bottles[b];
  const uint32_t gasCount = std::min<uint32_t>(bot.Get(bottle::GasCount), kBottleGasMax);
  std::vector<uint8_t> reply;
  for (uint32_t j = 0; j < gasCount; ++j) {
    const uint8_t* gas = bot.data() + bottle::GasOffset(j);
    const uint8_t count = MatchCount(gas);
    // Twenty leading bytes and the 68-byte gas type make 88; three match records and a date bring
    // it to 88 + 51 + 3 = 142.
    std::vector<uint8_t> payload(88 + kPackedMatch * count + (mode == 2 ? 3 : 0), 0);
    payload[0] = static_cast<uint8_t>(b);
    payload[1] = static_cast<uint8_t>(bot.Get(bottle::GasCount));
    payload[2] = static_cast<uint8_t>(j);
    payload[3] = static_cast<uint8_t>(bot.Get(bottle::Group));
    auto lot = bot.Raw(bottle::LotNumber);
    std::copy(lot.begin(), lot.end(), payload.begin() + 4);
    GasTypeToWire(payload.data() + 20, gas);
    for (uint32_t m = 0; m < count; ++m) {
      uint8_t* w = payload.data() + 88 + kPackedMatch * m;
      const uint8_t* match = bot.data() + bottle::MatchOffset(j, m);
      w[0] = bot.data()[bottle::IndexInLibraryOffset(j) + m];
      PutBe32(w + 1, Le(match + 0, 4));
      PutBe32(w + 5, Le(match + 4, 4));
      w[9] = match[14];
      w[10] = match[12];
      PutBe32(w + 11, Le(match + 8, 4));
      w[15] = match[15];
      w[16] = match[13];
    }
    if (mode == 2) {
      uint8_t* d = payload.data() + payload.size() - 3;
      // Adding 48 makes the low byte count years from 2000: 2024 + 48 is 2072, which leaves 24 in
      // the byte, the value ReadGasBottle adds 2000 to.
      d[0] = static_cast<uint8_t>(bottleDates[b].wYear + 48);
      d[1] = static_cast<uint8_t>(bottleDates[b].wMonth);
      d[2] = static_cast<uint8_t>(bottleDates[b].wDay);
    }
    if (!ch.Send(0x5011, payload, reply)) return false;
  }
  return true;
}

}  // namespace cfgpro
