#pragma once
// Signature check of a QFW package: ECDSA over P-256 with SHA-256.
//
// Two public keys may verify a package, tried in this order: the key of a
// PEM X.509 certificate the deployment names, then a point built in at
// compile time (absent unless the build sets one). Neither is a secret, but
// both are deployment data, so neither is fixed in the code.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace qfw {

// An uncompressed P-256 point: X then Y, 32 big-endian bytes each.
using EcPoint = std::array<uint8_t, 64>;

struct QfwKeys {
  // Empty: no certificate key.
  std::filesystem::path certificate;
  std::optional<EcPoint> builtInPoint;

  // The certificate at the given path and the point this build carries.
  static QfwKeys ForDeployment(const std::filesystem::path& certificate);
};

// The point set by the build (VELMORA_QFW_KEY_X / VELMORA_QFW_KEY_Y), if any.
std::optional<EcPoint> BuiltInPoint();
// Parses 64 hex digits of X and 64 of Y; nullopt for anything else.
std::optional<EcPoint> ParsePointHex(std::string_view x, std::string_view y);

class CQfwSignature {
public:
  // True when the 64-byte signature r || s over the SHA-256 digest verifies
  // with the certificate key or, failing that, with the built-in point.
  // Reasons for a failure go to the log.
  static bool Verify(const std::array<uint8_t, 32>& sha256, std::span<const uint8_t, 64> signature,
                     const QfwKeys& keys);
  // Whether the certificate can be loaded as an EC P-256 key (for callers
  // that want to tell a missing or wrong certificate apart).
  static bool CertificateUsable(const std::filesystem::path& certificate, std::string* reason = nullptr);
};

}  // namespace qfw
