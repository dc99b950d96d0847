// Showing the main window at start-up, so that it reaches the screen. A window manager that is
// still starting (slowly the first time, while it builds its font caches) can lose a window's
// request to be shown: the window then stays hidden for good while the editor waits on its own
// event loop, and to the user the program hangs. Asking again a few times, until the window has
// been on screen once, brings it up.
#pragma once

class QWidget;

namespace FirstShow {

// Shows window, and shows it again every retryevery milliseconds while it has not yet been on
// screen, at most retries times.
void show(QWidget &window);

inline constexpr int retryevery = 2000;
inline constexpr int retries = 5;

}  // namespace FirstShow
