#include "schemas/velschemas.h"

#include <google/protobuf/message.h>
#include <google/protobuf/message_lite.h>
#include <google/protobuf/stubs/common.h>
#include <openssl/evp.h>

#include <atomic>
#include <climits>
#include <mutex>

namespace velschemas {

std::string serializePartial(const google::protobuf::MessageLite& message) {
  std::string out;
  // Only fails when the encoding exceeds 2 GiB, which no fleet message does;
  // an empty result then reads as an empty message rather than half a one.
  if (!message.SerializePartialToString(&out)) out.clear();
  return out;
}

bool parse(google::protobuf::MessageLite& message, std::string_view bytes, std::string* error,
           size_t maxBytes) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  if (bytes.size() > maxBytes || bytes.size() > static_cast<size_t>(INT_MAX)) {
    message.Clear();
    return fail("message of " + std::to_string(bytes.size()) + " bytes exceeds the limit of " +
                std::to_string(maxBytes));
  }
  // The partial parse plus our own check keeps the runtime from logging, and
  // gives the caller the names of the missing fields.
  if (!message.ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    return fail("malformed bytes for " + message.GetTypeName());
  }
  if (!message.IsInitialized()) {
    return fail(message.GetTypeName() + " lacks required fields: " +
                message.InitializationErrorString());
  }
  if (error) error->clear();
  return true;
}

std::string typeName(const google::protobuf::MessageLite& message) {
  return message.GetTypeName();
}

std::string toBase64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

namespace {
bool isBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

std::optional<std::string> fromBase64(std::string_view text) {
  if (text.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (!isSpace(c)) clean.push_back(c);
  }
  if (clean.size() % 4 != 0) return std::nullopt;
  size_t pad = 0;
  for (size_t i = 0; i < clean.size(); ++i) {
    const char c = clean[i];
    if (c == '=') {
      // Padding only in the last two places of the last quad, and nothing
      // but padding after it.
      if (i + 2 < clean.size()) return std::nullopt;
      ++pad;
    } else if (pad || !isBase64Char(c)) {
      return std::nullopt;
    }
  }
  if (clean.empty()) return std::string();
  // EVP_DecodeBlock returns whole quads including the zero bytes that stand
  // for the padding; those are cut off below.
  std::string out(clean.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()),
                                static_cast<int>(clean.size()));
  if (n < 0 || static_cast<size_t>(n) != out.size()) return std::nullopt;
  out.resize(out.size() - pad);
  return out;
}

std::string encodeForFleet(const google::protobuf::MessageLite& message) {
  return toBase64(serializePartial(message));
}

bool decodeFromFleet(google::protobuf::MessageLite& message, std::string_view base64,
                     std::string* error) {
  // A Base64 text of n characters holds at most 3n/4 bytes; refuse early.
  if (base64.size() / 4 * 3 > kMaxMessageBytes + 3) {
    message.Clear();
    if (error) *error = "payload exceeds the message size limit";
    return false;
  }
  const auto bytes = fromBase64(base64);
  if (!bytes) {
    message.Clear();
    if (error) *error = "payload is not valid Base64";
    return false;
  }
  return parse(message, *bytes, error);
}

namespace {
std::atomic<bool> g_shutDown{false};
std::once_flag g_shutdownOnce;
}  // namespace

void shutdown() {
  std::call_once(g_shutdownOnce, [] {
    google::protobuf::ShutdownProtobufLibrary();
    g_shutDown.store(true);
  });
}

bool isShutDown() { return g_shutDown.load(); }

}  // namespace velschemas
