// After saves in place that did not finish, opening the file tells of every copy of its old text in
// one box, which says that the file may be incomplete and offers to open the newest copy instead.
// The copies are made as such saves make them: the new text finds the disk full, and so does the
// old text put back.
#include "editorfixture.h"
#include "files/systemcalls.h"
#include "files/textfile.h"
#include "qt_prompts.h"
#include "scratchfiles.h"

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The file whose writes find the disk full, by its real path.
QByteArray &fullfile()
{
    static QByteArray path;
    return path;
}

bool writesto(int fd, QByteArrayView path)
{
    char name[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t size = ::readlink(link.constData(), name, sizeof name);
    return size > 0 && QByteArrayView(name, size) == path;
}

// A save in place of path that can write neither its new text nor the old one back: it keeps its
// copy of the old text, and fails.
QString cutshort(const QString &path)
{
    fullfile() = QFile::encodeName(QFileInfo(path).canonicalFilePath());
    SystemCalls::calls().write = [](int fd, const void *buffer, size_t count) -> ssize_t {
        if (writesto(fd, fullfile())) {
            errno = ENOSPC;
            return -1;
        }
        return SystemCalls::real().write(fd, buffer, count);
    };
    const QString error = TextFile::write(path, "the new text\n");
    SystemCalls::calls() = SystemCalls::real();
    return error;
}

// A file with another hard link, which saves write in place, and a save cut short for each of the
// old texts it had, each copy dated a minute after the one before; then the file holds what the
// last save left of it.
struct Scene
{
    QTemporaryDir dir;
    QString path = put(dir.filePath(u"notes.txt"_s), "first\n");
    QStringList copies;  // oldest first
    QStringList errors;  // of the saves cut short

    explicit Scene(const QList<QByteArray> &oldtexts)
    {
        QVERIFY(
            ::link(QFile::encodeName(path).constData(), QFile::encodeName(dir.filePath(u"other name"_s)).constData())
            == 0);
        QDateTime when = QDateTime::currentDateTime().addSecs(-3600);
        for (const QByteArray &old : oldtexts) {
            put(path, old);
            errors << cutshort(path);
            for (const QString &copy : TextFile::keptcopies(path)) {
                if (copies.contains(copy))
                    continue;
                QFile file(copy);
                QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(when, QFileDevice::FileModificationTime));
                copies << copy;
            }
            when = when.addSecs(60);
        }
        put(path, "the new te");
    }
};

QString onecopynote(const QString &path, const QString &copy)
{
    return u"A save of '%1' did not finish, so the file may be incomplete. The text it had before that save is kept "
           u"in\n'%2'\nOpen Copy opens that copy. Remove it once you no longer need it."_s.arg(path, copy);
}

// The copies named newest first.
QString copiesnote(const QString &path, const QStringList &copies)
{
    QStringList newestfirst;
    for (const QString &copy : copies)
        newestfirst.prepend(u"'%1'"_s.arg(copy));
    return u"%1 saves of '%2' did not finish, so the file may be incomplete. The text it had before each of them is "
           u"kept in these copies, the newest first:\n%3\nOpen Copy opens the newest. Remove the copies once you no "
           u"longer need them."_s.arg(QString::number(copies.size()), path, newestfirst.join(u'\n'));
}

// A press on the box's button with this text, or a key.
using Answer = std::function<void(QMessageBox *)>;

Answer click(const QString &button)
{
    return [button](QMessageBox *box) {
        for (QAbstractButton *shown : box->buttons()) {
            if (QString(shown->text()).remove(u'&') == button)
                QTest::mouseClick(shown, Qt::LeftButton);
        }
    };
}

Answer key(Qt::Key key)
{
    return [key](QMessageBox *box) { QTest::keyClick(box, key); };
}

// Answers the real dialogs as they come: the file dialog with a path, every message box as the
// answer says, after noting what it showed.
struct RealDialogs
{
    QString path;
    Answer answer;
    QStringList boxes;  // "Title: Text [button, button]" of each box shown
    QString defaultbutton;
    QTimer timer;

    RealDialogs(const QString &file, Answer given)
        : path(file)
        , answer(std::move(given))
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { look(); });
        timer.start();
    }

    void look()
    {
        QWidget *modal = shown();
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            choose(dialog);
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            QStringList buttons;
            for (const QAbstractButton *button : box->buttons())
                buttons << QString(button->text()).remove(u'&');
            buttons.sort();
            boxes << u"%1: %2 [%3]"_s.arg(box->windowTitle(), box->text(), buttons.join(u", "_s));
            defaultbutton = box->defaultButton() ? QString(box->defaultButton()->text()).remove(u'&') : QString();
            answer(box);
        }
    }

    // The dialog up: the modal one, or, should Qt not count it as modal yet, the one shown.
    static QWidget *shown()
    {
        if (QWidget *modal = QApplication::activeModalWidget())
            return modal;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            const bool dialog = qobject_cast<QFileDialog *>(window) || qobject_cast<QMessageBox *>(window);
            if (dialog && window->isVisible())
                return window;
        }
        return nullptr;
    }

    // The path typed into the name field, as a user would (selectFile() leaves the field as it is
    // once it has the keyboard), and accepted. A dialog that is still there after a second is
    // described among the boxes and closed, so that the test fails saying why instead of waiting.
    void choose(QFileDialog *dialog)
    {
        auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
        if (!name || ++choices > 100) {
            boxes << u"the file dialog took no file: in '%1' with '%2' typed, selected %3"_s.arg(
                dialog->directory().path(), name ? name->text() : u"no name field"_s,
                dialog->selectedFiles().join(u", "_s));
            dialog->reject();
            return;
        }
        name->setText(path);
        static_cast<QDialog *>(dialog)->accept();  // QFileDialog hides it; its own accept() runs
    }

    int choices = 0;  // times a file dialog was answered
};

}  // namespace

Q_DECLARE_METATYPE(Answer)

class tst_KeptCopies : public QObject
{
    Q_OBJECT

private slots:
    void oneBoxTellsOfEveryCopy_data();
    void oneBoxTellsOfEveryCopy();
    void theRealBoxOffersOpenCopyBesideOK_data();
    void theRealBoxOffersOpenCopyBesideOK();
    void noBoxOnceTheCopiesAreRemoved();
};

void tst_KeptCopies::oneBoxTellsOfEveryCopy_data()
{
    QTest::addColumn<int>("saves");
    QTest::addColumn<QString>("answer");
    QTest::newRow("one copy, OK") << 1 << u"OK"_s;
    QTest::newRow("one copy, Open Copy") << 1 << u"Open Copy"_s;
    QTest::newRow("three copies, OK") << 3 << u"OK"_s;
    QTest::newRow("three copies, Open Copy") << 3 << u"Open Copy"_s;
}

// OK leaves the file on screen; Open Copy opens the newest copy as Open would.
void tst_KeptCopies::oneBoxTellsOfEveryCopy()
{
    QFETCH(int, saves);
    QFETCH(QString, answer);
    QList<QByteArray> oldtexts;
    for (int save = 1; save <= saves; ++save)
        oldtexts << "the text before save " + QByteArray::number(save) + "\n";
    const Scene scene(oldtexts);
    QCOMPARE(scene.copies.size(), saves);
    for (const QString &error : scene.errors)
        QVERIFY2(error.contains(u"could not be written back"_s), qPrintable(error));

    EditorFixture f;
    f.prompts.answers << scene.path << answer;
    f.editor.openfile();

    const QString note
        = saves == 1 ? onecopynote(scene.path, scene.copies.first()) : copiesnote(scene.path, scene.copies);
    QCOMPARE(f.prompts.shown, (QStringList{u"open"_s, u"offer Kept Copy: "_s + note}));
    const QString shown = answer == u"OK"_s ? scene.path : scene.copies.last();
    QCOMPARE(f.text().toUtf8(), answer == u"OK"_s ? "the new te"_ba : oldtexts.last());
    QCOMPARE(f.status(), u"Opened Successfully | "_s + shown);
    QCOMPARE(f.title(), u"Quorrel Editor v0.0.1 - "_s + shown);
    QVERIFY(f.editable());
}

void tst_KeptCopies::theRealBoxOffersOpenCopyBesideOK_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("opened");  // the copy was opened
    QTest::newRow("Open Copy") << click(u"Open Copy"_s) << true;
    QTest::newRow("OK") << click(u"OK"_s) << false;
    QTest::newRow("Return") << key(Qt::Key_Return) << false;
    QTest::newRow("Escape") << key(Qt::Key_Escape) << false;
}

// Through the real dialogs: one box, OK its default button, and Open Copy beside it.
void tst_KeptCopies::theRealBoxOffersOpenCopyBesideOK()
{
    QFETCH(Answer, answer);
    QFETCH(bool, opened);
    const Scene scene({"the older text\n", "the old text\n"});
    QMainWindow root;
    QtPrompts prompts;
    TextEditor editor(&root, prompts);
    const TextAreaHandle textarea(&root);
    RealDialogs dialogs(scene.path, answer);
    editor.openfile();

    QCOMPARE(dialogs.boxes, QStringList(u"Kept Copy: %1 [OK, Open Copy]"_s.arg(copiesnote(scene.path, scene.copies))));
    QCOMPARE(dialogs.defaultbutton, u"OK"_s);
    QCOMPARE(textarea.text(), opened ? u"the old text\n"_s : u"the new te"_s);
    QCOMPARE(root.findChild<QLabel *>(u"titlebar"_s)->text(),
             u"Opened Successfully | "_s + (opened ? scene.copies.last() : scene.path));
}

void tst_KeptCopies::noBoxOnceTheCopiesAreRemoved()
{
    const Scene scene({"the old text\n"});
    QVERIFY(QFile::remove(scene.copies.first()));
    EditorFixture f;
    f.prompts.answers << scene.path;
    f.editor.openfile();
    QCOMPARE(f.prompts.shown, QStringList{u"open"_s});
    QCOMPARE(f.text(), u"the new te"_s);
}

QTEST_MAIN(tst_KeptCopies)
#include "tst_keptcopies.moc"
