#pragma once
// The one way the suite writes and reads fleet messages.
//
// Writers never call SerializeToString: with a required field missing it
// fails (or stops the program, depending on how the runtime was built), while
// the fleet messages must be written as they are and refused by the reader.
// Readers never trust bytes: parse() refuses malformed bytes, oversized input
// and messages that lack a required field, and says why.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace google::protobuf {
class Message;
class MessageLite;
}  // namespace google::protobuf

namespace velschemas {

// Larger input is refused before the runtime sees it.
inline constexpr size_t kMaxMessageBytes = 64u * 1024u * 1024u;

// The standard binary encoding, written whether or not every required field
// is set (a receiver refuses an incomplete message; we do not guess for it).
std::string serializePartial(const google::protobuf::MessageLite& message);

// Replaces the content of `message` with the bytes. False when the bytes are
// malformed, larger than `maxBytes`, or a required field is missing; `error`
// (when given) then names the reason, e.g. the missing fields. Unknown fields
// are kept and written again by serializePartial.
bool parse(google::protobuf::MessageLite& message, std::string_view bytes,
           std::string* error = nullptr, size_t maxBytes = kMaxMessageBytes);

// The full type name the fleet database service expects as the message class,
// e.g. "message.commondatabase.CheckUserLogin".
std::string typeName(const google::protobuf::MessageLite& message);

// Base64, standard alphabet with "=" padding, of the binary encoding: the
// payload form of the fleet database service.
std::string toBase64(std::string_view bytes);
// Strict decode: whitespace is skipped, any other character outside the
// alphabet, bad padding or a length that is not a whole number of quads fails.
std::optional<std::string> fromBase64(std::string_view text);

std::string encodeForFleet(const google::protobuf::MessageLite& message);
bool decodeFromFleet(google::protobuf::MessageLite& message, std::string_view base64,
                     std::string* error = nullptr);

// Releases the runtime's default instances and descriptors. Programs call it
// once, at the very end (after the last message is gone); later calls do
// nothing. Plug-ins never call it: the program that loaded them owns the end.
void shutdown();
bool isShutDown();

// Put one at the top of main(): shuts the runtime down when main returns.
class ShutdownAtExit {
public:
  ShutdownAtExit() = default;
  ~ShutdownAtExit() { shutdown(); }
  ShutdownAtExit(const ShutdownAtExit&) = delete;
  ShutdownAtExit& operator=(const ShutdownAtExit&) = delete;
};

}  // namespace velschemas
