#include "qfw/qfw_signature.h"

// Set by the build (VELMORA_QFW_KEY_X / VELMORA_QFW_KEY_Y); empty means this
// build carries no built-in key.
#ifndef QFW_BUILTIN_KEY_X
#define QFW_BUILTIN_KEY_X ""
#endif
#ifndef QFW_BUILTIN_KEY_Y
#define QFW_BUILTIN_KEY_Y ""
#endif

namespace qfw {

std::optional<EcPoint> BuiltInPoint() {
  static const std::optional<EcPoint> point = ParsePointHex(QFW_BUILTIN_KEY_X, QFW_BUILTIN_KEY_Y);
  return point;
}

}  // namespace qfw
