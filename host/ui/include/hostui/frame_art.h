#pragma once
// The host's own artwork, drawn rather than shipped as bitmaps: the toolbar
// images, the start pane's tile and the program icon.
#include <QIcon>
#include <QPixmap>

namespace hostui {

// Image n of the toolbar strip (48 x 48): 0 open, 1 save, 2 auto detect,
// 3 manual detect, 4 setup, 8 print.
QIcon ToolbarIcon(int image);
// The tile the start pane is papered with; made once.
const QPixmap& StartPaneTile();
// The program's icon at the given size.
QPixmap ProgramIcon(int size);

}  // namespace hostui
