/*
 * Sends protobuf messages to the common database service and decodes its answers. UpdateData
 * serialises the request, encodes it as Base64, passes it with its type name to the service handle
 * and parses the reply text into the caller's message. Progress goes to sink_ through Post as a
 * pair: success first, then the stage, which is 1 for the request, 2 for the reply and 3 for the
 * end.
 */
#include "modkit/fleet_client.h"

#include <google/protobuf/message.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <string_view>

#include "corehelp/commondb.h"
#include "platform/text.h"
#include "schemas/velschemas.h"

namespace {

constexpr size_t kMaxUrlBytes = 1023;

// Owns one BSTR made from UTF-8 text. Copying is deleted because two owners would free the same
// string twice.
struct Bstr {
  BSTR text = nullptr;
  explicit Bstr(std::string_view utf8) {
    std::u16string w = velmora::utf8ToUtf16(utf8);
    text = SysAllocStringLen(w.data(), static_cast<uint32_t>(w.size()));
  }
  ~Bstr() { SysFreeString(text); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
};

}  // namespace

CCommonDatabaseClient::CCommonDatabaseClient() : handle_(CommonDatabaseService_create()) {}

CCommonDatabaseClient::~CCommonDatabaseClient() {
  if (handle_) CommonDatabaseService_destroy(handle_);
}

// A null or empty url keeps the address set before, so hasUrl_ follows the stored text and not
// this argument.
void CCommonDatabaseClient::SetServiceUrl(const char* url) {
  std::string_view u = url ? std::string_view(url) : std::string_view();
  if (!u.empty()) {
    url_.assign(u.substr(0, std::min(u.size(), kMaxUrlBytes)));
    if (handle_) {
      CommonDatabaseService_SetHTTPS(handle_, &security_);
      CommonDatabaseService_SetSoapURL(handle_, url_.c_str());
    }
  }
  hasUrl_ = !url_.empty();
}

void CCommonDatabaseClient::Post(uintptr_t w, uintptr_t l) const {
  if (sink_) sink_(w, l);
}

// Returns 1 only when the service accepted the request and, if reply is given, its answer could be
// parsed. A request that cannot be encoded ends with (0, 1), an unreadable reply with (0, 2), and
// a failed service call skips stage 2 and ends with (0, 3).
int CCommonDatabaseClient::UpdateData(const google::protobuf::Message& request, google::protobuf::Message* reply) {
  replyParsed_ = false;
  lastError_.clear();
  std::string messageClass, payload;
  try {
    messageClass = velschemas::typeName(request);
    std::string bytes = velschemas::serializePartial(request);
    Post(1, 1);
    payload = velschemas::toBase64(bytes);
  } catch (const std::exception&) {
    Post(0, 1);
    return 0;
  }
  BSTR replyText = nullptr;
  int result = 0;
  {
    Bstr cls(messageClass), data(payload);
    result = handle_ ? CommonDatabaseService_UpdateData(handle_, cls.text, data.text, 1, &replyText) : 0;
    lastError_ = handle_ && !result ? CommonDatabaseService_GetLastErrorText(handle_) : "";
  }
  // The length comes from the BSTR itself, and the text is copied out before the string is freed.
  std::string text = replyText ? velmora::utf16ToUtf8(std::u16string_view(replyText, SysStringLen(replyText))) : "";
  SysFreeString(replyText);
  result = result ? 1 : 0;
  if (result && reply) {
    try {
      // Parse into a scratch message so that a broken reply leaves the
      // caller's message at its defaults rather than half filled.
      std::unique_ptr<google::protobuf::Message> scratch(reply->New());
      replyParsed_ = !text.empty() && velschemas::decodeFromFleet(*scratch, text);
      reply->Clear();
      if (replyParsed_) reply->CopyFrom(*scratch);
    } catch (const std::exception&) {
      reply->Clear();
      replyParsed_ = false;
    }
    if (!replyParsed_) {
      Post(0, 2);
      return 0;
    }
    Post(1, 2);
  }
  Post(static_cast<uintptr_t>(result), 3);
  return result;
}
