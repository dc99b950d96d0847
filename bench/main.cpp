// Benchmarks of the real editor on Qt's offscreen platform: start-up, opening, saving, keys, the
// wheel, resizing, pasting, typing over everything (also on X11, for the primary selection),
// scrolling, and keys while a screen reader listens, each beside a floor measured in the same run
// on the same bytes, or against its aim.
//
// The driver writes its input files (fixed seed), then starts itself once per measurement, so
// that every figure has a fresh process and its own peak resident memory. It prints a table, then
// one line per figure: "name seconds floor_seconds ratio peak_MB". `--help` says what each means.
// Each subject has a file of its own here; this one only tells the driver from a child.
#include "driver.h"
#include "options.h"

#include <QApplication>
#include <QByteArrayView>
#include <QDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    const bool measuring = argc > 1 && QByteArrayView(argv[1]) == "--child";
    std::optional<Options> options;
    if (!measuring) {
        options = parse(argc, argv);
        if (!options)
            return 2;
        if (options->help) {
            std::fputs(helptext, stdout);
            return 0;
        }
    }
    // A measurement that needs a desktop's X11 selection gets its platform from the driver.
    if (!measuring || !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The editor finds CONFIG/ and assets/ in its working directory.
    QDir::setCurrent(QStringLiteral(SOURCE_ROOT));
    if (measuring)
        return child(QCoreApplication::arguments());
    return driver(*options);
}
