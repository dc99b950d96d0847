// Where the main window goes on the screen: pure arithmetic, no widgets.
#pragma once

#include <QPoint>
#include <QSize>

namespace Placement {

inline constexpr QSize windowsize{800, 780};

// Top-left corner that centres the window on a screen of the given size. Halves are truncated
// toward zero, and negative offsets are kept, so a small screen shows the window partly off it.
QPoint topleft(QSize screen);

}  // namespace Placement
