#include "modkit_ui/ring_image.h"

#include <QtGlobal>

// Resources of a static library are only linked in when something names
// their initialiser; this does, and it must sit outside any namespace.
static void InitKitResources() { Q_INIT_RESOURCE(modkit_ui); }

namespace modkit_ui {

QImage DefaultRingImage() {
  static const bool initialised = (InitKitResources(), true);
  (void)initialised;
  return QImage(kRingImagePath);
}

}  // namespace modkit_ui
