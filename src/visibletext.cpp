// Text from outside the program shown on one line.
#include "visibletext.h"

QString withcontrolpictures(QString text)
{
    for (QChar &unit : text) {
        const char16_t code = unit.unicode();
        if (code < 0x20 || code == 0x7F)
            unit = QChar(code == 0x7F ? char16_t(0x2421) : char16_t(0x2400 + code));
    }
    return text;
}
