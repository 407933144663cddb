#pragma once
// The client of the fleet database service: one object around one corehelp
// CommonDatabaseService handle that turns a message into the class name and
// Base64 payload the service takes, and its reply back into a message. The
// host and every module that uploads use it.
#include <cstdint>
#include <functional>
#include <string>

#include "corehelp/web_https_settings.h"

namespace google::protobuf {
class Message;
}

// Receives WM_FLEET_UPLOAD_PROGRESS as (wParam, lParam): (1,1) about to send,
// (1,2) the reply was decoded and parsed, (result,3) the send is over,
// (0,1) the request could not be written, (0,2) the reply was empty or broke
// the parser. The receiver posts it on; it must not block.
using FleetProgressSink = std::function<void(uintptr_t wParam, uintptr_t lParam)>;

class CCommonDatabaseClient {
public:
  CCommonDatabaseClient();
  ~CCommonDatabaseClient();
  CCommonDatabaseClient(const CCommonDatabaseClient&) = delete;
  CCommonDatabaseClient& operator=(const CCommonDatabaseClient&) = delete;

  // The security copy used by the next SetServiceUrl.
  void SetSecurity(const HttpsSettings& security) { security_ = security; }
  // A non-empty URL is kept (at most 1023 bytes) and given to the handle
  // after the security copy (corehelp builds its sender from the settings it
  // holds when the URL is set); an empty one changes nothing but hasUrl.
  void SetServiceUrl(const char* url);
  void SetWindow(FleetProgressSink sink) { sink_ = std::move(sink); }

  // Sends the request; 1 when the service took it, 0 when not. With a reply
  // message, taking it also means a reply that decodes and parses: an empty
  // or broken reply gives 0 and (0,2), and leaves the reply at its defaults,
  // so a required error code can never read 0 by accident.
  int UpdateData(const google::protobuf::Message& request, google::protobuf::Message* reply);
  bool ReplyParsed() const { return replyParsed_; }
  // Why the last send failed on the way (deadline, size cap, TLS or the CA
  // file, connection): the sender's words; empty when it went through.
  const std::string& LastErrorText() const { return lastError_; }

  bool hasUrl() const { return hasUrl_; }
  const std::string& url() const { return url_; }
  const HttpsSettings& security() const { return security_; }

private:
  void Post(uintptr_t w, uintptr_t l) const;
  void* handle_ = nullptr;
  std::string url_;
  bool hasUrl_ = false;
  HttpsSettings security_{};
  FleetProgressSink sink_;
  bool replyParsed_ = false;
  std::string lastError_;
};
