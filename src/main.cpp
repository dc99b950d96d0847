// Entry point: the application, its main window and the one TextEditor on it.
#include "firstshow.h"
#include "qt_prompts.h"
#include "text_editor.h"

#include <QApplication>
#include <QMainWindow>

#include <csignal>
#include <cstdio>

int main(int argc, char *argv[])
{
    // Past a file-size limit (ulimit -f) the kernel's SIGXFSZ would end the editor in the middle of a
    // save, unsaved text and all; ignored, the write fails with EFBIG and the save reports it.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QMainWindow root;
    QtPrompts prompts;
    try {
        TextEditor editor(&root, prompts);
        FirstShow::show(root);
        return app.exec();
    } catch (const StartupError &error) {
        for (const QString &line : QString::fromUtf8(error.what()).split(u'\n'))
            std::fprintf(stderr, "quorrel-editor: %s\n", qPrintable(line));
        return 1;
    }
}
