#pragma once
// The host's own artwork, drawn rather than shipped as bitmaps: the toolbar
// images, the start pane's tile, the program icon, the instrument icon strip
// and the instrument pictures.
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <vector>

namespace hostui {

// Image n of the toolbar strip (48 x 48): 0 open, 1 save, 2 auto detect,
// 3 manual detect, 4 setup, 8 print.
QIcon ToolbarIcon(int image);
// The tile the start pane is papered with; made once.
const QPixmap& StartPaneTile();
// The program's icon at the given size.
QPixmap ProgramIcon(int size);

// The instrument icon strip (bitmap 133): kInstrumentStripImages images of
// 48 x 48 side by side. Image 0 stands for a group, image 1 for an instrument
// of no particular kind; then a single-gas detector, a docking station, a
// multi-gas detector, a cradle, a station controller, a pumped detector, a
// personal radiation detector, a survey meter, an area monitor, a VOC wand, a
// wireless monitor and a dosimeter badge. White is the mask colour, so the
// drawing keeps no pure-white pixel and its background is transparent.
inline constexpr int kInstrumentStripImages = 14;
QImage InstrumentIconStrip();

// The picture (PNG resource) of the given number, 96 x 128, with the number in
// the image's text "resource"; a null image for a number the host lacks.
QImage InstrumentPicture(int resource);
// Every picture number the host has.
const std::vector<int>& InstrumentPictureResources();

}  // namespace hostui
