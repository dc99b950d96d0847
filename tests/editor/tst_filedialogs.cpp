// The real file dialogs list a folder by the names of its files alone: a file that never answers
// a read (/proc/kmsg) must not hold the dialog while it shows the folder.
#include "qt_prompts.h"
#include "scratchfiles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The type the shown dialog gives the file at path, once it has listed it; the dialog is then
// cancelled. Empty when the dialog never listed it.
class TypeReader : public QObject
{
public:
    explicit TypeReader(const QString &file)
        : path(file)
    {
        clock.start();
        QTimer::singleShot(20, this, [this] { look(); });
    }

    QString type;

private:
    void look()
    {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        auto *model = dialog ? dialog->findChild<QFileSystemModel *>() : nullptr;
        if (model)
            type = model->type(model->index(path));
        if (dialog && (!type.isEmpty() || clock.elapsed() > 10000)) {
            dialog->reject();
            return;
        }
        QTimer::singleShot(20, this, [this] { look(); });
    }

    QString path;
    QElapsedTimer clock;
};

}  // namespace

class tst_FileDialogs : public QObject
{
    Q_OBJECT

private slots:
    void filesAreKnownByTheirNames_data();
    void filesAreKnownByTheirNames();
};

void tst_FileDialogs::filesAreKnownByTheirNames_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("Select file") << false;
    QTest::newRow("Save file As") << true;
}

// A file with no extension that holds a PNG picture: read, it would be a picture; by its name it is
// of no known type, as /proc/kmsg is.
void tst_FileDialogs::filesAreKnownByTheirNames()
{
    QFETCH(bool, save);
    QTemporaryDir dir;
    static const char header[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0";
    const QByteArray png(header, sizeof header - 1);
    const QString path = put(dir.filePath(u"picture"_s), png);
    const QMimeDatabase types;
    const QString byname = types.mimeTypeForFile(path, QMimeDatabase::MatchExtension).comment();
    QVERIFY(byname != types.mimeTypeForData(png).comment());
    QtPrompts prompts;
    TypeReader reader(path);
    if (save)
        prompts.savepath(nullptr, dir.path());
    else
        prompts.openpath(nullptr, dir.path());
    QCOMPARE(reader.type, byname);
}

QTEST_MAIN(tst_FileDialogs)
#include "tst_filedialogs.moc"
