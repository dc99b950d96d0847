// Text from outside the program (file names, configuration values) shown on one line of a label,
// a window title or an error.
#pragma once

#include <QString>

// C0 controls (tab too) and DEL as their control pictures (U+2400 to U+2421), as the text area
// shows them: a line feed in a file name would otherwise break the status line in two or leave
// only its last part in sight.
QString withcontrolpictures(QString text);
