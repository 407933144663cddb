#pragma once
// A simulated instrument, serial relay box or docking station speaking the
// suite's packet format (nodrel/FORMAT.md) and the raw probes. A node takes
// the bytes the suite wrote and gives back the bytes it answers; transports
// (pty, TCP) carry them. Commands live in one registry keyed by code, so a
// module's tests add theirs with registerCommand and nothing else.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velsim {

using Bytes = std::vector<uint8_t>;

struct Request {
  uint16_t code = 0;
  uint8_t revision = 0;
  Bytes payload;
};

// What a handler answers: a payload with flags, a refusal with its reason, or
// nothing at all.
struct Reply {
  enum class Kind { Payload, Refuse, Silent } kind = Kind::Payload;
  Bytes payload;
  uint8_t flags = 0;
  uint8_t reason = 0;
  static Reply ok(Bytes p = {}, uint8_t flags = 0) { return {Kind::Payload, std::move(p), flags, 0}; }
  static Reply refuse(uint8_t reason = 0) { return {Kind::Refuse, {}, 0, reason}; }
  static Reply silent() { return {Kind::Silent, {}, 0, 0}; }
};

// A write the instrument does not take as it should: refused, left
// unanswered, or taken and answered shorter than usual.
enum class WriteFault { None, Refuse, Silence, Short };

// A field of a reply frame that a reader checks, made wrong on its own: the
// other fields stay intact and both checks are computed over the bytes as
// sent, unless the field is a check itself.
enum class FrameField {
  None,
  Sync0,        // byte 0 not 0xA5
  Sync1,        // byte 1 not 0x5A
  Code,         // not the request's code + 0x100 (the next code up)
  ZeroCode,     // the code 0 a frame never carries
  LengthShort,  // the length field one less than the payload sent
  LengthLong,   // the length field one more than the payload sent
  HeaderCheck,  // the header check's low byte flipped
  FrameCheck,   // the frame check's high byte flipped
};

struct Faults {
  bool silence = false;         // answers nothing, probes included
  bool refuseAll = false;       // a 'q' refusal to every framed command
  bool shortReplies = false;    // every reply payload empty
  size_t garbageBefore = 0;     // this many bytes of noise before each reply frame
  bool corruptCheck = false;    // the last check byte of every reply flipped
  bool silentEcho = false;      // answers the version echo probe with nothing
  bool silentModeRead = false;  // in communication mode, leaves running-mode reads unanswered
  uint32_t byteDelayMicros = 0; // a pause after every byte written (slow bytes)
  uint32_t baud = 0;            // 0: as fast as the transport goes; else 10 bits per byte at this rate
  FrameField wrongField = FrameField::None;  // in every reply frame
  // Every reply payload this many bytes shorter (< 0, its last bytes cut)
  // or longer (> 0, bytes 0x20 added) than its handler gave.
  int payloadDelta = 0;
  // Every reply frame claims this revision in its flags byte.
  std::optional<uint8_t> replyRevision;
  // Nonzero: the four faults above only in replies to this request code
  // (revision queries included).
  uint16_t onlyCode = 0;
};

class Node;
using Handler = std::function<Reply(Node&, const Request&)>;

class Node {
public:
  enum class Kind { Instrument, Relay, Station };
  explicit Node(Kind kind = Kind::Instrument);

  // Identity and state. The suite reads them back through the commands.
  uint8_t version = 21;          // 0: speaks only the older protocol; 19: newer without a version
  int32_t address1 = 5, address2 = 1;
  uint32_t id = 0x05030000;
  Bytes serial = {0x01, 0x23, 0x45, 0x67, 0x89};
  std::string modelName = "SIM-1";
  std::string productName = "Simulated instrument";
  std::string firmware = "1.23A";
  Bytes sysOptions = {0, 0, 0, 0x41};
  std::string specialInfo[2] = {"SIM", "Simulated special information"};
  std::string fwloadVersion = "FW1.00";
  uint8_t mode = 1;
  uint8_t defaultRevision = 1;
  std::map<uint16_t, uint8_t> revisions;  // per command; others have defaultRevision
  bool refuseModeChange = false;
  // Set while a relay or station passes this node's bytes in relay mode 2,
  // where communication mode reads back as 14.
  bool relayedMode2 = false;
  Faults faults;
  // A throttle rate that takes effect once the current reply is out, as an
  // instrument answers a baud switch at the old rate and then moves.
  std::optional<uint32_t> baudAfterReply;

  Kind kind() const { return kind_; }
  // The one place commands are added; a registered code replaces a built-in.
  void registerCommand(uint16_t code, Handler handler);
  // A settable item: setCode stores its payload, getCode answers it.
  void addItem(uint16_t getCode, uint16_t setCode, Bytes initial);
  std::optional<Bytes> item(uint16_t getCode) const;
  // Whether a command of this code gets an answer other than "unknown".
  bool answers(uint16_t code) const { return handlers_.count(code) != 0; }

  // A relay's one downstream node, or a station's cradles (1..10).
  void setDownstream(std::shared_ptr<Node> node);
  void setCradle(int number, std::shared_ptr<Node> node);
  int selectedCradle() const { return cradle_; }
  const std::map<int, std::shared_ptr<Node>>& cradles() const { return cradles_; }
  bool switchedThrough() const { return switched_; }

  // Feeds what the suite wrote; returns what this node (or the node it is
  // switched through to) answers.
  Bytes feed(const uint8_t* data, size_t size);

  // For the transports: the faults as they stand, and the rate a reply
  // asked for (baudAfterReply), made the line's rate once that reply is
  // out. Both under the lock the handlers run under.
  Faults currentFaults() const;
  // Replaces the faults under that lock: for a test that changes them while
  // a transport may be reading them.
  void setFaults(const Faults& f);
  std::optional<uint32_t> applyBaudAfterReply();

  // Returns once a request being answered is done. A test calls it before
  // it changes what the handlers read after a request the suite gave up on
  // (no answer came back, so nothing else orders the two).
  void settle() const;

  // Codes of the framed requests this node answered itself, in order.
  std::vector<uint16_t> seen() const;

private:
  Bytes handleFrame(const Request& r, int version, int32_t a1, int32_t a2);
  Bytes handleProbe(const Bytes& probe);
  Reply dispatch(const Request& r);
  Bytes frame(uint16_t code, uint8_t flags, const Bytes& payload, int version, int32_t a1, int32_t a2);
  Node* target();

  Kind kind_;
  std::map<uint16_t, Handler> handlers_;
  std::map<uint16_t, Bytes> items_;
  std::shared_ptr<Node> downstream_;
  std::map<int, std::shared_ptr<Node>> cradles_;
  int cradle_ = 0;
  std::atomic<bool> switched_{false};  // looked at by tests while the transport thread runs
  Bytes in_;
  std::vector<uint16_t> seen_;
  mutable std::recursive_mutex mutex_;
};

}  // namespace velsim
