#pragma once
// The picture the progress dialog draws in the middle of its turning ring,
// compiled into the kit so every module library carries it.
#include <QImage>
#include <QString>

namespace modkit_ui {

// The resource path of the picture (PNG 1019 of a module).
inline const QString kRingImagePath = QStringLiteral(":/modkit_ui/png/1019.png");
// Its size: it fits inside the ring's white hole of 37 pixels at offset 9.
inline constexpr int kRingImageSize = 31;

// The picture, loaded from the kit's resources; a null image only when the
// resource is missing from the build.
QImage DefaultRingImage();

}  // namespace modkit_ui
