#pragma once
// The module's pictures, drawn rather than stored: toolbar buttons (40 x 39),
// graph tool buttons (40 x 32), the event list's state images (18 x 18) and
// the grid header's filter and sort marks (12 x 12). Ids as the window and
// its language file know them.
#include <QPixmap>

namespace logbook_ui {

QPixmap ModuleBitmap(int id);
// State image 0 page with lines, 1 blank page, 2 red zero, 3 one short line.
QPixmap StateImage(int index);
// Header image 0 funnel, 1/2 sort up/down, 3 active funnel, 4/5 with sort.
QPixmap HeaderImage(int index);

}  // namespace logbook_ui
