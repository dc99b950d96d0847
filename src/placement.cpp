// Where the main window goes on the screen: pure arithmetic, no widgets.
#include "placement.h"

namespace Placement {

static int centred(int screen, int window)
{
    // The cast truncates toward zero: -0.5 gives 0, not -1.
    return static_cast<int>(screen / 2.0 - window / 2.0);
}

QPoint topleft(QSize screen)
{
    return {centred(screen.width(), windowsize.width()), centred(screen.height(), windowsize.height())};
}

}  // namespace Placement
