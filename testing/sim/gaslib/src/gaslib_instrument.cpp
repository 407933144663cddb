/*
 * Fills a gas library with consistent sample data and answers the node's commands from it. The
 * constructor lays out fixed-size binary rows and records; installOn registers handlers that
 * capture this object, so it must outlive the node's use of them. Reads rebuild their reply from
 * the current fields on each request, so a write or a changed fault shows in the next read. Long
 * data goes out in numbered segments, and the reader asks for the next number until the last flag
 * comes.
 */
#include "velsim/gaslib_instrument.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <thread>

namespace velsim::gaslib {
namespace {

// Copies no terminator: the text ends at the zeros already in the buffer, which must be long
// enough for at + the text's length.
void PutText(Bytes& b, size_t at, const char* text) { std::memcpy(b.data() + at, text, std::strlen(text)); }

// Bytes land in the host's own order, unlike the high-byte-first numbers in the replies.
void PutF32(Bytes& b, size_t at, float v) { std::memcpy(b.data() + at, &v, 4); }
void PutI32(Bytes& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }

// A segment of a record: [index, last, segment hi, segment lo] + data.
Reply RecordSegment(const GaslibInstrument& g, const Request& r, const Bytes& record) {
  if (g.shortSegments) return Reply::ok(Bytes(3, 0));
  // The caller has checked that the payload holds at least three bytes. A 230-byte record at 100
  // per segment goes out as 100, 100 and 30 bytes, with the last flag on segment 2.
  const size_t segment = (size_t(r.payload[1]) << 8) | r.payload[2];
  const size_t per = g.emptySegments ? 0 : g.recordSegmentBytes;
  // Clamping both ends makes a segment past the record's end empty but still flagged last. With
  // emptySegments both ends are 0, so a non-empty record never gets the flag.
  const size_t from = std::min(record.size(), segment * per), to = std::min(record.size(), from + per);
  const bool last = !g.neverLast && to >= record.size();
  Bytes reply = {r.payload[0], uint8_t(last ? 1 : 0), r.payload[1], r.payload[2]};
  reply.insert(reply.end(), record.begin() + long(from), record.begin() + long(to));
  return Reply::ok(reply);
}

}  // namespace

GaslibInstrument::GaslibInstrument() {
  setRevision(4);
  // Like a real instrument, every gas its lists and calibration entries name
  // is a row of its own table.
  const char* rows[] = {"Isobutylene", "Benzene", "Toluene", "Ammonia", "Hexane,n-",
                        "Acetone", "Styrene", "Xylene,m-", "Ethanol", "Phosphine"};
  const char* formulas[] = {"C4H8", "C6H6", "C7H8", "NH3", "C6H14", "C3H6O", "C8H8", "C8H10", "C2H6O", "PH3"};
  // The loop indexes both arrays with one counter, so a gas added to one must be added to the
  // other.
  static_assert(std::size(rows) == std::size(formulas));
  for (size_t i = 0; i < std::size(rows); ++i) {
    Bytes row(128, 0);
    PutText(row, 0, rows[i]);
    PutText(row, 48, formulas[i]);
    table.push_back(row);
  }
  const char* names[8] = {"Ethanol", "Xylene", "Styrene", "Acetone", "Phenol", "Propane", "Octane", "Methanol"};
  for (size_t s = 0; s < 8; ++s) {
    custom[s] = Bytes(128, 0);
    PutText(custom[s], 0, names[s]);
    PutF32(custom[s], 80, 40.0f + float(s));  // MW
    PutF32(custom[s], 88, 1.5f + float(s));   // CF 10.6
    // Six values from offset 104 fill the record exactly to byte 128. Slot 0 holds 100 to 105,
    // slot 7 holds 800 to 805.
    for (int k = 0; k < 6; ++k) PutI32(custom[s], 104 + 4 * size_t(k), int32_t(100 * (s + 1) + k));
    cal[s] = Bytes(230, 0);
    cal[s][4] = uint8_t(s);  // the calibration gas: row s of the table
    PutF32(cal[s], 16, 1.0f);
    if (s == 0) {
      const uint8_t when[5] = {0x19, 0x06, 0x30, 0x14, 0x05};
      std::memcpy(cal[s].data() + 222, when, 5);
    }
  }
  for (size_t e = 0; e < 10; ++e) {
    // The first five entries are 0 to 4; the other five carry the top bit, 0x8000 to 0x8004.
    myList[e] = e < 5 ? uint16_t(e) : uint16_t(0x8000 | (e - 5));
    lastTen[e] = uint16_t(e);
  }
}

void GaslibInstrument::setRevision(uint16_t revision) {
  // Low byte first, so revision 4 is stored as 04 00.
  header[32] = uint8_t(revision);
  header[33] = uint8_t(revision >> 8);
}

void GaslibInstrument::installOn(Node& node) {
  node.id = kGaslibId;
  node.modelName = "PG-3";
  node.productName = "Simulated PID gas instrument";
  node.firmware = "2.10A";
  node.registerCommand(0x207D, [this](Node&, const Request& r) {
    // The request's length picks the road: two bytes get the 64-byte header behind a 3-byte
    // prefix, 67 in all, and shortHeader cuts the final byte. Any other length gets the version,
    // high byte first.
    if (r.payload.size() == 2) {
      Bytes reply = {1, 0, 0};
      reply.insert(reply.end(), header.begin(), header.end());
      if (shortHeader) reply.resize(66);
      return Reply::ok(reply);
    }
    return Reply::ok({uint8_t(version >> 8), uint8_t(version)});
  });
  node.registerCommand(0x20A1, [this](Node&, const Request& r) {
    // Counted before the checks, so silent and refused requests count too.
    ++tableReads;
    if (silentTable) return Reply::silent();
    if (r.payload.size() < 2) return Reply::refuse(1);
    // The rows are joined first, so a segment may span several. Ten rows make 1280 bytes, sent as
    // 512, 512 and 256.
    Bytes all;
    for (const Bytes& row : table) all.insert(all.end(), row.begin(), row.end());
    const size_t segment = (size_t(r.payload[0]) << 8) | r.payload[1];
    const size_t per = emptySegments ? 0 : tableSegmentBytes;
    const size_t from = std::min(all.size(), segment * per), to = std::min(all.size(), from + per);
    const bool last = !neverLast && to >= all.size();
    Bytes reply = {uint8_t(last ? 1 : 0), r.payload[0], r.payload[1]};
    reply.insert(reply.end(), all.begin() + long(from), all.begin() + long(to));
    return Reply::ok(reply);
  });
  node.registerCommand(0x4078, [this](Node&, const Request&) { return Reply::ok({calRefIndex}); });
  node.registerCommand(0x2078, [this](Node&, const Request&) { return Reply::ok({calRefIndex}); });
  node.registerCommand(0x207C, [this](Node&, const Request& r) {
    if (r.payload.size() < 3 || r.payload[0] > 7) return Reply::refuse(1);
    // Cutting the record before it is segmented makes the last flag come at the shortened end, so
    // the reader sees a complete but shorter record.
    Bytes record(custom[r.payload[0]].begin(),
                 custom[r.payload[0]].begin() + long(std::min<size_t>(customGasBytes, 128)));
    return RecordSegment(*this, r, record);
  });
  node.registerCommand(0x207E, [this](Node&, const Request& r) {
    if (r.payload.size() < 3 || r.payload[0] > 7) return Reply::refuse(1);
    // Only segment 0 of the chosen entry waits; its later segments come at once.
    if (calEntryDelayMs > 0 && r.payload[0] == calEntryDelayAt && r.payload[1] == 0 && r.payload[2] == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(calEntryDelayMs));
    return RecordSegment(*this, r, cal[r.payload[0]]);
  });
  node.registerCommand(0x207A, [this](Node&, const Request& r) {
    if (r.payload.size() != 1 || r.payload[0] > 9) return Reply::refuse(1);
    const uint16_t g = myList[r.payload[0]];
    return Reply::ok({uint8_t(g >> 8), uint8_t(g)});
  });
  node.registerCommand(0x207B, [this](Node&, const Request& r) {
    if (r.payload.size() != 1 || r.payload[0] > 9) return Reply::refuse(1);
    const uint16_t g = lastTen[r.payload[0]];
    return Reply::ok({uint8_t(g >> 8), uint8_t(g)});
  });
  // Both write codes share this handler. The last payload byte becomes the index, whatever
  // precedes it; an empty payload is logged and accepted but leaves the index as it was.
  auto writeIndex = [this](Node&, const Request& r) {
    indexWrites.push_back(r.payload);
    if (!r.payload.empty()) calRefIndex = r.payload.back();
    return Reply::ok();
  };
  node.registerCommand(0x4278, writeIndex);
  node.registerCommand(0x2278, writeIndex);
  node.registerCommand(0x227C, [this](Node&, const Request& r) {
    // Logged before the checks, so refused and unanswered writes appear here too.
    customWrites.push_back(r.payload);
    if (r.payload.size() != 133 || r.payload[0] > 7) return Reply::refuse(1);
    // Refuse and Silence return before anything is stored. Short goes on to store the data and
    // differs only in its one-byte answer.
    const bool faulty = writeFault != WriteFault::None && r.payload[0] == writeFaultSlot;
    if (faulty && writeFault == WriteFault::Refuse) return Reply::refuse(1);
    if (faulty && writeFault == WriteFault::Silence) return Reply::silent();
    const size_t segment = (size_t(r.payload[2]) << 8) | r.payload[3];
    Bytes& slot = custom[r.payload[0]];
    // A payload of 133 is 4 bytes of prefix and 129 of data. Segment 0 fills a 128-byte slot and
    // its final byte is dropped by the bound; segment 1 starts at 129 and stores nothing, yet is
    // still acknowledged.
    const size_t from = segment * 129;
    for (size_t i = 0; i < 129 && from + i < slot.size(); ++i) slot[from + i] = r.payload[4 + i];
    if (faulty) return Reply::ok({r.payload[0]});
    return Reply::ok({r.payload[0], r.payload[1], r.payload[2], r.payload[3]});
  });
  node.registerCommand(0x227A, [this](Node&, const Request& r) {
    if (r.payload.size() != 3 || r.payload[0] > 9) return Reply::refuse(1);
    // Position, then the value high byte first: 02 80 01 sets entry 2 to 0x8001, which 0x207A then
    // returns.
    myList[r.payload[0]] = uint16_t((r.payload[1] << 8) | r.payload[2]);
    return Reply::ok();
  });
}

}  // namespace velsim::gaslib
