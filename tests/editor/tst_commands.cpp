// The File, Edit and Help commands on a real editor window: from each starting state, what the
// user sees afterwards (text, mode, status line, title, dialogs) and what lands on disk.
#include "editorcommands.h"
#include "editorfixture.h"
#include "faultinjection.h"
#include "files/textfile.h"
#include "scratchfiles.h"

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// What contents() gives for a path where nothing exists. An empty file gives an empty string
// instead, so a test can tell the two apart.
const QString nofile = u"<none>"_s;

QString contents(const QString &path)
{
    return QFile::exists(path) ? QString::fromUtf8(readbytes(path)) : nofile;
}

// The path is relative, so the tests must run from the folder that holds assets. The text comes
// through TextFile and not as raw bytes, to be compared with what the text area holds.
QString helptext(const QString &name)
{
    return QString::fromUtf8(TextFile::read(u"assets/texts/"_s + name).utf8());
}

// A scratch folder with a.txt ("disk\n") open or not, some text typed, and perhaps the README shown.
struct Scene
{
    // Members are built in the order they stand: a asks dir for its path, so dir must come first.
    // It is also destroyed last, so the folder outlives the editor.
    QTemporaryDir dir;
    EditorFixture f;
    QString a = dir.filePath(u"a.txt"_s);

    // The state is read by its words: one that contains "file" opens a.txt, one that starts with
    // "readme" ends with the README shown. "readme over file" does both, "untitled" neither. The
    // typing comes between the two, so the README replaces text that was not saved.
    explicit Scene(const QString &state)
    {
        put(a, "disk\n");
        put(dir.filePath(u"bad.txt"_s), "ok\n\xFF");
        QDir(dir.path()).mkdir(u"folder"_s);
        if (::mkfifo(QFile::encodeName(dir.filePath(u"pipe"_s)).constData(), 0600) != 0)
            qFatal("cannot make a FIFO");
        if (state.contains(u"file"_s)) {
            // The answer must be in place before the command runs, because openfile() takes it
            // from the script while it runs.
            f.prompts.answers << a;
            f.editor.openfile();
        }
        // Typing goes in at the caret, so it is put at the end first: after a.txt at offset 5,
        // which gives "disk", a line break and "typed", and in an untitled window at 0, which
        // gives "typed".
        f.setcursor(f.length());
        QTest::keyClicks(f.txtarea(), u"typed"_s);
        if (state.startsWith(u"readme"_s))
            f.editor.indepthabout();
        // Drops the "open" of the setup, so that a test finds just the dialogs of its own
        // commands. The folders list is not cleared here.
        f.prompts.shown.clear();
    }

    // %a, %new, %bad, %folder, %pipe and %missing stand for paths in the scratch folder; %readme,
    // %license and %manual for the help documents' texts.
    QString expand(QString text) const
    {
        for (const QString &name : {u"new"_s, u"bad"_s, u"missing"_s})
            text.replace(u"%"_s + name, dir.filePath(name + u".txt"_s));
        text.replace(u"%folder"_s, dir.filePath(u"folder"_s));
        text.replace(u"%pipe"_s, dir.filePath(u"pipe"_s));
        // This replaces "%a" wherever it stands, so a placeholder that began with those two
        // characters would have to be replaced above it. The help texts go in below, so that a
        // "%a" inside one of them would stay as it is.
        text.replace(u"%a"_s, a);
        // The three help documents are read on each call, even for a text without placeholders, so
        // expand() needs the working directory that holds assets.
        text.replace(u"%readme"_s, helptext(u"readme-message.txt"_s));
        text.replace(u"%license"_s, helptext(u"license.txt"_s));
        text.replace(u"%manual"_s, helptext(u"manual.txt"_s));
        return text;
    }

    QStringList expand(const QStringList &texts) const
    {
        QStringList expanded;
        for (const QString &text : texts)
            expanded << expand(text);
        return expanded;
    }
};

// Reads what is in a FIFO opened without waiting, until it is empty.
QByteArray drain(int fd)
{
    QByteArray taken;
    char buffer[4096];
    // An fd of -1, meaning no reader, skips the loop and gives an empty result. Otherwise a read
    // of 0 (no writer left) or -1 (nothing there yet) ends it. The descriptor must be
    // non-blocking, or the last read would wait.
    for (ssize_t count; fd >= 0 && (count = ::read(fd, buffer, sizeof buffer)) > 0;)
        taken.append(buffer, count);
    return taken;
}

// A program that comes to read a FIFO only after a command has waited a few seconds for one: a
// save that would hang the window waiting for a reader then fails the test instead of hanging it.
class LateReader
{
public:
    explicit LateReader(const QString &fifo)
        : path(QFile::encodeName(fifo))
    {}
    // A std::thread destroyed while still joinable ends the whole program, so the watcher is
    // joined here even when a test returns early.
    ~LateReader() { stop(); }
    // The watcher thread holds a pointer to this object, so it has to stay where it was built.
    LateReader(const LateReader &) = delete;
    LateReader &operator=(const LateReader &) = delete;

    // Ends the wait; true when the reader had to come.
    bool stop()
    {
        {
            // The flag is set under the lock, so it cannot change between the watcher's look at it
            // and its going to sleep, which would lose the wake-up.
            const std::lock_guard lock(mutex);
            done = true;
        }
        woken.notify_all();
        // The second call, from the destructor, finds nothing left to join. After the join the
        // watcher can no longer write fd, so fd is read without the lock here and in written().
        if (watcher.joinable())
            watcher.join();
        return fd >= 0;
    }
    // What was written for the reader once it came.
    QByteArray written()
    {
        // Call stop() first: until then the watcher may still be about to set fd. When the reader
        // did not have to come, fd is -1 and the result is empty.
        const QByteArray taken = drain(fd);
        // The exchange leaves -1 behind, so another call neither reads nor closes a descriptor
        // that is gone.
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
        return taken;
    }

private:
    void watch()
    {
        std::unique_lock lock(mutex);
        // Gives false only when five seconds pass without stop(); the predicate keeps a stray
        // wake-up from counting as either. Opening the read end then releases a writer blocked in
        // its own open. O_NONBLOCK lets this open return at once even when there is no writer, so
        // stop() is not held up in its turn.
        if (!woken.wait_for(lock, std::chrono::seconds(5), [this] { return done; }))
            fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }

    QByteArray path;
    std::mutex mutex;
    std::condition_variable woken;
    bool done = false;
    int fd = -1;
    std::thread watcher{[this] { watch(); }};  // last: it starts once the rest is ready
};

// Both texts have the form in which ScriptedPrompts records a dialog: the kind, the title, a colon
// and the text. A comparison with them therefore checks the title and the wording too.
const QString exitquestion = u"yesno Exit Warning: Your unsaved work will be lost!"_s;
const QString about = u"info About Quorrel Editor: Quorrel Editor\nv0.0.1 - BETA\n"
                      u"Made by the Quorrel Editor developers, 2026\n"
                      u"Licensed under the GNU GPL v3: https://www.gnu.org/licenses/gpl-3.0.html"_s;

}  // namespace

// Qt Test runs each private slot as a test, in the order declared, and calls a slot ending in
// _data first to fill the table for the test it is named after. Each test builds its own window,
// but the clipboard is shared, so a test that depends on it sets it first.
class tst_Commands : public QObject
{
    Q_OBJECT

private slots:
    void pasteThatFindsNoMemoryShowsTheErrorBox();
    void commandFromState_data();
    void commandFromState();
    void openThenSaveKeepsEveryCharacter_data();
    void openThenSaveKeepsEveryCharacter();
    void fileNamesShowAsWritten_data();
    void fileNamesShowAsWritten();
    void loneSurrogateIsMendedBeforeItIsSaved();
    void helpKeepsTheTextItReplaced_data();
    void helpKeepsTheTextItReplaced();
    void undoAfterHelpPutsTheCaretBack();
    void fileDialogsStartBesideTheCurrentFile_data();
    void fileDialogsStartBesideTheCurrentFile();
    void keysRunTheirCommands_data();
    void keysRunTheirCommands();
    void keysNeedTheTextAreaFocused();
    void exitAnsweredYesClosesTheWindow();
    void saveAfterUndoWritesTheFileAgain();
    void undoBringsBackWhatIsOnDisk();
    void escapeAsAFileDialogClosesStopsItsWork_data();
    void escapeAsAFileDialogClosesStopsItsWork();
    void saveAsksBeforeWritingOverAChangedFile_data();
    void saveAsksBeforeWritingOverAChangedFile();
    void failedUndoKeepsTheText_data();
    void failedUndoKeepsTheText();
    void viewModeTakesNoTypingAndNoCut();
    void savesRefuseFifos_data();
    void savesRefuseFifos();
    void helpDocumentThatCannotBeShown_data();
    void helpDocumentThatCannotBeShown();
    void licenseIsTheGplVersion3();
};

namespace {

// The values go into the row by position, so their order must match the columns of
// commandFromState_data(). The defaults say that a.txt still holds "disk" and new.txt does not
// exist, so a row that mentions no file still checks that nothing was written.
void addrow(const char *name, const QString &start, const QString &command, bool select, const QStringList &answers,
            const QString &text, bool editable, const QString &file, const QString &status, const QStringList &shown,
            const QString &clipboard = QString(), const QString &adisk = u"disk\n"_s, const QString &newdisk = nofile)
{
    QTest::newRow(name) << start << command << select << answers << text << editable << file << status << shown
                        << clipboard << adisk << newdisk;
}

}  // namespace

void tst_Commands::commandFromState_data()
{
    QTest::addColumn<QString>("start");  // untitled, file, readme over file, readme untitled
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("select");  // select all text before the command
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("editable");
    QTest::addColumn<QString>("file");  // the file part of status line and title
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("shown");  // dialogs, in order
    QTest::addColumn<QString>("clipboard");  // empty: not checked (the clipboard starts as "clip")
    QTest::addColumn<QString>("adisk");  // a.txt afterwards
    QTest::addColumn<QString>("newdisk");  // new.txt afterwards

    // The opened, welcome and readme lines below are what the starting states leave in the status
    // line. A row that expects the one of its own starting state therefore checks that the command
    // left the status alone.
    const QString typedfile = u"disk\ntyped"_s;
    const QString opened = u"Opened Successfully"_s;
    const QString saved = u"Saved Successfully"_s;
    const QString welcome = u"Welcome to The Quorrel Editor"_s;
    const QString readme = u"Opened README"_s;
    const QString undone = u"Undone Successfully"_s;
    const QString untitled = u"Untitled"_s;

    addrow("untitled: New", u"untitled"_s, u"New"_s, false, {}, {}, true, untitled, u"New File Created"_s, {});
    addrow("file: New", u"file"_s, u"New"_s, false, {}, {}, true, untitled, u"New File Created"_s, {});
    addrow("readme over file: New", u"readme over file"_s, u"New"_s, false, {}, {}, true, untitled,
           u"New File Created"_s, {});

    addrow("untitled: Open", u"untitled"_s, u"Open"_s, false, {u"%a"_s}, u"disk\n"_s, true, u"%a"_s, opened,
           {u"open"_s});
    // The empty answer cancels the dialog. Text, file name and status all stay as they were.
    addrow("file: Open cancelled", u"file"_s, u"Open"_s, false, {u""_s}, typedfile, true, u"%a"_s, opened, {u"open"_s});
    // Cancelling does not bring the replaced text back: the README stays on screen, but view mode
    // has ended. Exit answered No, further down, leaves view mode on.
    addrow("readme over file: Open cancelled leaves it editable", u"readme over file"_s, u"Open"_s, false, {u""_s},
           u"%readme"_s, true, u"%a"_s, readme, {u"open"_s});
    // The failed path must not become the current file, so the name stays Untitled and the typed
    // text stays.
    addrow("untitled: Open a missing file", u"untitled"_s, u"Open"_s, false, {u"%missing"_s}, u"typed"_s, true,
           untitled, welcome, {u"open"_s, u"error: [Errno 2] No such file or directory: '%missing'"_s});
    addrow("file: Open invalid bytes", u"file"_s, u"Open"_s, false, {u"%bad"_s}, typedfile, true, u"%a"_s, opened,
           {u"open"_s, u"error: Cannot read '%bad': invalid UTF-8 byte 0xff at line 2, column 1 (byte offset 3)"_s});
    addrow("file: Open a folder", u"file"_s, u"Open"_s, false, {u"%folder"_s}, typedfile, true, u"%a"_s, opened,
           {u"open"_s, u"error: [Errno 21] Is a directory: '%folder'"_s});
    addrow("file: Open a FIFO", u"file"_s, u"Open"_s, false, {u"%pipe"_s}, typedfile, true, u"%a"_s, opened,
           {u"open"_s, u"error: Cannot read '%pipe': it is a FIFO (named pipe), not a regular file"_s});
    // A read to the end of this device would not finish, so the refusal has to come from the kind
    // of file and not from its contents.
    addrow("file: Open a device that never ends", u"file"_s, u"Open"_s, false, {u"/dev/zero"_s}, typedfile, true,
           u"%a"_s, opened,
           {u"open"_s, u"error: Cannot read '/dev/zero': it is a character device, not a regular file"_s});

    // The text has no final line break, so the file gets one more line feed than the text area
    // shows. The text on screen is expected without it.
    addrow("file: Save", u"file"_s, u"Save"_s, false, {}, typedfile, true, u"%a"_s, saved, {}, {}, u"disk\ntyped\n"_s);
    addrow("untitled: Save asks for a name", u"untitled"_s, u"Save"_s, false, {u"%new"_s}, u"typed"_s, true, u"%new"_s,
           saved, {u"save"_s}, {}, u"disk\n"_s, u"typed\n"_s);
    addrow("untitled: Save cancelled", u"untitled"_s, u"Save"_s, false, {u""_s}, u"typed"_s, true, untitled, welcome,
           {u"save"_s});
    // The current file is still a.txt, but the text on screen is the README. Save therefore asks
    // for a name as Save As does, and the default for adisk checks that a.txt was left alone.
    addrow("readme over file: Save asks, never writes the file", u"readme over file"_s, u"Save"_s, false, {u""_s},
           u"%readme"_s, true, u"%a"_s, readme, {u"save"_s});
    addrow("file: Save As", u"file"_s, u"Save As"_s, false, {u"%new"_s}, typedfile, true, u"%new"_s, saved, {u"save"_s},
           {}, u"disk\n"_s, u"disk\ntyped\n"_s);
    addrow("file: Save As cancelled", u"file"_s, u"Save As"_s, false, {u""_s}, typedfile, true, u"%a"_s, opened,
           {u"save"_s});
    addrow("file: Save As onto a folder", u"file"_s, u"Save As"_s, false, {u"%folder"_s}, typedfile, true, u"%a"_s,
           opened, {u"save"_s, u"error: [Errno 21] Is a directory: '%folder'"_s});
    // A successful save makes new.txt the current file and the README its editable text. The file
    // is expected to equal the README with nothing added, which holds because that text already
    // ends in a line feed.
    addrow("readme over file: Save As writes the README", u"readme over file"_s, u"Save As"_s, false, {u"%new"_s},
           u"%readme"_s, true, u"%new"_s, saved, {u"save"_s}, {}, u"disk\n"_s, u"%readme"_s);

    addrow("file: Exit answered No", u"file"_s, u"Exit"_s, false, {u"No"_s}, typedfile, true, u"%a"_s, opened,
           {exitquestion});
    addrow("readme over file: Exit answered No keeps view mode", u"readme over file"_s, u"Exit"_s, false, {u"No"_s},
           u"%readme"_s, false, u"%a"_s, readme, {exitquestion});

    // A menu Cut takes the document out of view mode and then removes the selection, here the
    // whole README, which lands on the clipboard. Ctrl+X in view mode is another matter:
    // viewModeTakesNoTypingAndNoCut() expects it to change nothing.
    addrow("readme over file: Cut from the menu", u"readme over file"_s, u"Cut"_s, true, {}, {}, true, u"%a"_s, readme,
           {}, u"%readme"_s);
    addrow("readme untitled: Copy from the menu", u"readme untitled"_s, u"Copy"_s, true, {}, u"%readme"_s, true,
           untitled, readme, {}, u"%readme"_s);
    addrow("file: Paste over a selection", u"file"_s, u"Paste"_s, true, {}, u"clip"_s, true, u"%a"_s, opened, {},
           u"clip"_s);
    // With nothing selected the clipboard must keep the "clip" the test put there and not be
    // emptied.
    addrow("untitled: Cut with nothing selected", u"untitled"_s, u"Cut"_s, false, {}, u"typed"_s, true, untitled,
           welcome, {}, u"clip"_s);

    // Undo does not step back through edits. It empties an untitled document, goes back to the
    // file on disk for a named one, and after a help document brings back the text that was
    // replaced.
    addrow("untitled: Undo empties", u"untitled"_s, u"Undo"_s, false, {}, {}, true, untitled, undone, {});
    addrow("file: Undo reverts", u"file"_s, u"Undo"_s, false, {}, u"disk\n"_s, true, u"%a"_s, undone, {});
    addrow("readme over file: Undo brings back the unsaved text", u"readme over file"_s, u"Undo"_s, false, {},
           typedfile, true, u"%a"_s, undone, {});
    addrow("readme untitled: Undo brings back the unsaved text", u"readme untitled"_s, u"Undo"_s, false, {}, u"typed"_s,
           true, untitled, undone, {});

    addrow("file: README", u"file"_s, u"README"_s, false, {}, u"%readme"_s, false, u"%a"_s, readme, {});
    addrow("untitled: License", u"untitled"_s, u"License"_s, false, {}, u"%license"_s, false, untitled,
           u"Opened GNU GPL 3 License"_s, {});
    // The README is already in view mode here. The second help document takes its place and the
    // window stays in view mode.
    addrow("readme untitled: Manual replaces it", u"readme untitled"_s, u"Manual"_s, false, {}, u"%manual"_s, false,
           untitled, u"Opened Manual"_s, {});
    addrow("readme over file: About changes nothing", u"readme over file"_s, u"About"_s, false, {}, u"%readme"_s, false,
           u"%a"_s, readme, {about});
    addrow("file: About changes nothing", u"file"_s, u"About"_s, false, {}, typedfile, true, u"%a"_s, opened, {about});
}

// Builds the starting state, runs one command by its name and then compares all that the user can
// see and both files on disk. The expected values go through expand(), since the scratch folder's
// path is known only once the scene exists.
void tst_Commands::commandFromState()
{
    QFETCH(QString, start);
    QFETCH(QString, command);
    QFETCH(bool, select);
    QFETCH(QStringList, answers);
    QFETCH(QString, text);
    QFETCH(bool, editable);
    QFETCH(QString, file);
    QFETCH(QString, status);
    QFETCH(QStringList, shown);
    QFETCH(QString, clipboard);
    QFETCH(QString, adisk);
    QFETCH(QString, newdisk);

    Scene scene(start);
    EditorFixture &f = scene.f;
    // Set anew for each row, so that what an earlier row cut or copied cannot count for this one.
    QApplication::clipboard()->setText(u"clip"_s);
    if (select)
        f.select(0, f.length());
    // Assigned after the scene is built, since the scene takes an answer of its own to open a.txt.
    f.prompts.answers = scene.expand(answers);

    editorcommands.at(command)(f.editor);

    QCOMPARE(f.text(), scene.expand(text));
    QCOMPARE(f.editable(), editable);
    QCOMPARE(f.status(), status + u" | "_s + scene.expand(file));
    QCOMPARE(f.title(), u"Quorrel Editor v0.0.1 - "_s + scene.expand(file));
    QCOMPARE(f.prompts.shown, scene.expand(shown));
    // A dialog too many already fails in ScriptedPrompts. An answer left over shows the opposite,
    // a dialog that should have come and did not.
    QVERIFY2(f.prompts.answers.isEmpty(), "a scripted answer was not asked for");
    if (!clipboard.isEmpty())
        QCOMPARE(QApplication::clipboard()->text(), scene.expand(clipboard));
    QCOMPARE(contents(scene.a), scene.expand(adisk));
    QCOMPARE(contents(scene.dir.filePath(u"new.txt"_s)), scene.expand(newdisk));
}

void tst_Commands::openThenSaveKeepsEveryCharacter_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("saved");
    // A CR LF pair and a lone CR each become one line feed, and a last line without an end gets
    // one. So "a", CR, "b" is saved as "a", LF, "b", LF, and an empty file as a single line feed.
    QTest::newRow("CR LF pairs") << QByteArray("a\r\nb\r\n") << QByteArray("a\nb\n");
    QTest::newRow("lone CR, no final line end") << QByteArray("a\rb") << QByteArray("a\nb\n");
    QTest::newRow("empty file") << QByteArray() << QByteArray("\n");
    QTest::newRow("ends in LF") << QByteArray("x\ny\n") << QByteArray("x\ny\n");
    // The literal is split before the b because a hex escape takes in every hex digit that
    // follows: \xA0b would be read as one number. The same goes for the other split literals here.
    QTest::newRow("no-break space") << QByteArray("a\xC2\xA0"
                                                  "b\n")
                                    << QByteArray("a\xC2\xA0"
                                                  "b\n");
    QTest::newRow("line separator U+2028") << QByteArray("a\xE2\x80\xA8"
                                                         "b\n")
                                           << QByteArray("a\xE2\x80\xA8"
                                                         "b\n");
    QTest::newRow("beyond the BMP") << QByteArray("\xF0\x9F\x98\x80\n") << QByteArray("\xF0\x9F\x98\x80\n");
    // The letter and its accent stay two characters. Joining them into one precomposed letter
    // would change the bytes.
    QTest::newRow("combining marks") << QByteArray("e\xCC\x81\n") << QByteArray("e\xCC\x81\n");
    QTest::newRow("right-to-left") << QByteArray("\xD7\xA9\xD7\x9C \xD8\xB3\n")
                                   << QByteArray("\xD7\xA9\xD7\x9C \xD8\xB3\n");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFx\n") << QByteArray("\xEF\xBB\xBFx\n");
    // The length is given because QByteArray would otherwise stop at the NUL: a, NUL, b and the
    // line feed make 4 bytes.
    QTest::newRow("NUL") << QByteArray("a\0b\n", 4) << QByteArray("a\0b\n", 4);
    QTest::newRow("paragraph separator U+2029") << QByteArray("a\xE2\x80\xA9"
                                                              "b\n")
                                                << QByteArray("a\xE2\x80\xA9"
                                                              "b\n");
    QTest::newRow("noncharacter U+FDD0") << QByteArray("a\xEF\xB7\x90"
                                                       "b\n")
                                         << QByteArray("a\xEF\xB7\x90"
                                                       "b\n");
    // The length is needed for the NUL in the middle and must follow any change to the literal: 3
    // bytes for the mark, 1 for a, 2 for the space, 3 each for the two separators and the
    // noncharacter, 1 for the NUL, 4, 2 and 1 for the rest, which makes 23.
    QTest::newRow("all of them on one line")
        << QByteArray("\xEF\xBB\xBF"
                      "a\xC2\xA0\xE2\x80\xA8\xE2\x80\xA9\xEF\xB7\x90\0\xF0\x9F\x98\x80\xD7\xA9\n",
                      23)
        << QByteArray("\xEF\xBB\xBF"
                      "a\xC2\xA0\xE2\x80\xA8\xE2\x80\xA9\xEF\xB7\x90\0\xF0\x9F\x98\x80\xD7\xA9\n",
                      23);
}

void tst_Commands::openThenSaveKeepsEveryCharacter()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, saved);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"doc.txt"_s);
    put(path, bytes);
    EditorFixture f;
    f.prompts.answers << path;
    f.editor.openfile();
    f.editor.savefile();
    // One dialog in all: Save knows the path from Open and does not ask, and neither step showed
    // an error.
    QCOMPARE(f.prompts.shown, QStringList(u"open"_s));
    QCOMPARE(readbytes(path), saved);
}

// UTF-8 cannot hold half a surrogate pair: one that arrives in the text area becomes U+FFFD there,
// where the user sees it, so what is saved is what is shown.
void tst_Commands::loneSurrogateIsMendedBeforeItIsSaved()
{
    Scene scene(u"file"_s);
    // A high surrogate with no low one after it, which a QString can hold but valid UTF-8 cannot.
    QGuiApplication::clipboard()->setText(QString(QChar(0xD800)));
    scene.f.editor.paste();
    QCOMPARE(scene.f.text(), u"disk\ntyped"_s + QChar(QChar::ReplacementCharacter));
    scene.f.editor.savefile();
    QCOMPARE(scene.f.prompts.shown, QStringList());
    // The last three bytes before the line feed are U+FFFD in UTF-8, so the file holds the same
    // mended character as the text area.
    QCOMPARE(readbytes(scene.a), QByteArray("disk\ntyped\xEF\xBF\xBD\n"));
}

void tst_Commands::fileNamesShowAsWritten_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");  // in the status line and the title
    QTest::newRow("markup and Qt's title placeholder, opened")
        << u"Open"_s << u"<i>draft [*].txt"_s << u"<i>draft [*].txt"_s;
    QTest::newRow("line feed, opened") << u"Open"_s << u"first\nsecond.txt"_s << u"first\u240Asecond.txt"_s;
    QTest::newRow("line feed, saved as") << u"Save As"_s << u"notes\n.txt"_s << u"notes\u240A.txt"_s;
    // Each control character shows as U+2400 plus its code: tab 0x09 as U+2409, carriage return
    // 0x0D as U+240D, escape 0x1B as U+241B. Delete, 0x7F, lies outside that run and shows as
    // U+2421. The "[31m" after the escape is plain text and stays.
    QTest::newRow("tab, carriage return, escape and delete, opened")
        << u"Open"_s << u"a\tb\rc\x1b[31md\x7f.txt"_s << u"a\u2409b\u240Dc\u241B[31md\u2421.txt"_s;
}

// Names that look like markup or hold Qt's title placeholder "[*]" still show letter for letter;
// control characters show as their pictures, so that a line feed neither hides the part of the name
// before it nor breaks the status line.
void tst_Commands::fileNamesShowAsWritten()
{
    QFETCH(QString, command);
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    // Open needs a file that is there. Save As has to create it, and the check below finds it
    // under its real name, not the one shown.
    if (command == u"Open"_s)
        put(path, "x\n");
    EditorFixture f;
    f.prompts.answers << path;
    editorcommands.at(command)(f.editor);
    QCOMPARE(f.prompts.shown, QStringList{command == u"Open"_s ? u"open"_s : u"save"_s});
    QVERIFY(QFileInfo(path).isFile());
    const QString status = command == u"Open"_s ? u"Opened Successfully"_s : u"Saved Successfully"_s;
    // With automatic detection a QLabel could take the <i> for markup and drop it from the
    // display, while text() would still give it back, so comparing the text alone would not
    // notice.
    QCOMPARE(f.titlebar()->textFormat(), Qt::PlainText);
    QCOMPARE(f.status(), status + u" | "_s + dir.path() + u"/"_s + shown);
    // title() reads the platform window, where Qt has already dealt with "[*]". The widget's own
    // windowTitle() would not show whether the placeholder was swallowed.
    QCOMPARE(f.title(), u"Quorrel Editor v0.0.1 - "_s + dir.path() + u"/"_s + shown);
}

void tst_Commands::helpKeepsTheTextItReplaced_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("text");  // after the last command, an Undo

    const QString typedfile = u"disk\ntyped"_s;
    // Manual replaces the README, yet Undo gives back the user's text: the second help document
    // must not count as the text to keep.
    QTest::newRow("README, Manual") << u"file"_s << QStringList{u"README"_s, u"Manual"_s} << QStringList() << typedfile;
    QTest::newRow("README, Cut from the menu")
        << u"file"_s << QStringList{u"README"_s, u"Cut"_s} << QStringList() << typedfile;
    QTest::newRow("README, Save cancelled")
        << u"file"_s << QStringList{u"README"_s, u"Save"_s} << QStringList(u""_s) << typedfile;
    QTest::newRow("README, Save As onto a folder fails")
        << u"file"_s << QStringList{u"README"_s, u"Save As"_s} << QStringList(u"%folder"_s) << typedfile;
    QTest::newRow("README, Open cancelled")
        << u"untitled"_s << QStringList{u"README"_s, u"Open"_s} << QStringList(u""_s) << u"typed"_s;
    QTest::newRow("README, Open fails") << u"untitled"_s << QStringList{u"README"_s, u"Open"_s}
                                        << QStringList(u"%bad"_s) << u"typed"_s;
    // New starts an empty document and License then replaces that one, so the last Undo brings
    // back the empty text and not the typed one. The rows for Open and Save As end in License for
    // the same reason.
    QTest::newRow("README, New ends the keeping")
        << u"file"_s << QStringList{u"README"_s, u"New"_s, u"License"_s} << QStringList() << QString();
    QTest::newRow("README, Open ends the keeping")
        << u"untitled"_s << QStringList{u"README"_s, u"Open"_s, u"License"_s} << QStringList(u"%a"_s) << u"disk\n"_s;
    // Saving the README under a new name makes it the user's document, so it is the README that
    // comes back after License.
    QTest::newRow("README, Save As ends the keeping")
        << u"file"_s << QStringList{u"README"_s, u"Save As"_s, u"License"_s} << QStringList(u"%new"_s) << u"%readme"_s;
    // The first Undo brings back the unsaved text. The second, added by the test, finds no kept
    // text and goes back to the file on disk, or to nothing in the untitled row below.
    QTest::newRow("README, Undo ends the keeping")
        << u"file"_s << QStringList{u"README"_s, u"Undo"_s} << QStringList() << u"disk\n"_s;
    QTest::newRow("untitled: README, Undo ends the keeping")
        << u"untitled"_s << QStringList{u"README"_s, u"Undo"_s} << QStringList() << QString();
}

// Undo after help documents brings back the text the first one replaced, saved or not, until New,
// Open, a successful Save As or Undo itself starts another document.
void tst_Commands::helpKeepsTheTextItReplaced()
{
    QFETCH(QString, start);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, answers);
    QFETCH(QString, text);
    Scene scene(start);
    EditorFixture &f = scene.f;
    f.prompts.answers = scene.expand(answers);
    for (const QString &command : commands) {
        // Cut does nothing without a selection, and the commands before it leave none that covers
        // the text.
        if (command == u"Cut"_s)
            f.select(0, f.length());
        editorcommands.at(command)(f.editor);
    }
    // This last Undo belongs to every row and is therefore not in its list of commands.
    f.editor.undo();
    QCOMPARE(f.text(), scene.expand(text));
    QVERIFY(f.editable());
    QVERIFY2(f.prompts.answers.isEmpty(), "a scripted answer was not asked for");
}

// Paste from the Edit menu with the document's memory gone: the error box says so, and the text, the
// title and the status line are as they were.
void tst_Commands::pasteThatFindsNoMemoryShowsTheErrorBox()
{
    EditorFixture f;
    f.settext(u"kept"_s);
    f.setcursor(4);
    f.editor.settitle(u"Before"_s);
    const QString title = f.root.windowTitle();
    // Eight million characters and more, 8 MiB as UTF-8, so the paste has to ask for memory. The
    // string is made before the calls begin to fail, since building it needs memory too.
    QGuiApplication::clipboard()->setText(QString(8 * 1024 * 1024, u'x'));
    {
        // The inner block ends the object's life right after the paste, before the comparisons
        // below, which allocate memory themselves.
        FaultInjection memory;
        // All four ways to get memory fail, so the paste cannot fall back from one to another.
        for (const char *call : {"malloc", "realloc", "mmap", "mremap"})
            memory.always(call, ENOMEM);
        f.editor.paste();
    }
    QCOMPARE(f.text(), u"kept"_s);
    QCOMPARE(f.root.windowTitle(), title);
    // Exactly one box: the failure is reported, and reported once.
    QCOMPARE(f.prompts.shown.size(), 1);
    QVERIFY2(f.prompts.shown.front().startsWith(u"error: There is not enough memory"_s),
             qPrintable(f.prompts.shown.front()));
}

void tst_Commands::undoAfterHelpPutsTheCaretBack()
{
    Scene scene(u"file"_s);
    EditorFixture &f = scene.f;
    // The caret stands at column 5 of the second line. The line above has just 4 characters, so it
    // stops at offset 4.
    QTest::keyClick(f.txtarea(), Qt::Key_Up);  // from the end of "typed" to the end of "disk"
    f.editor.indepthabout();
    f.editor.manual();
    // One Undo goes back past both documents. The X then shows where the caret is: at offset 4 it
    // lands after "disk", while a caret sent to the start or the end would put it elsewhere.
    f.editor.undo();
    QTest::keyClicks(f.txtarea(), u"X"_s);
    QCOMPARE(f.text(), u"diskX\ntyped"_s);
}

void tst_Commands::fileDialogsStartBesideTheCurrentFile_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("folder");  // %home: the home folder; %dir: the folder that holds a.txt
    QTest::newRow("untitled: Open") << u"untitled"_s << u"Open"_s << u"%home"_s;
    QTest::newRow("untitled: Save") << u"untitled"_s << u"Save"_s << u"%home"_s;
    QTest::newRow("readme untitled: Save As") << u"readme untitled"_s << u"Save As"_s << u"%home"_s;
    QTest::newRow("file: Open") << u"file"_s << u"Open"_s << u"%dir"_s;
    QTest::newRow("file: Save As") << u"file"_s << u"Save As"_s << u"%dir"_s;
    QTest::newRow("readme over file: Save") << u"readme over file"_s << u"Save"_s << u"%dir"_s;
}

// Never in the program's own folder, the working directory.
void tst_Commands::fileDialogsStartBesideTheCurrentFile()
{
    QFETCH(QString, start);
    QFETCH(QString, command);
    QFETCH(QString, folder);
    Scene scene(start);
    // Opening a.txt for the scene has already recorded a folder, which Scene does not clear.
    scene.f.prompts.folders.clear();
    scene.f.prompts.answers << u""_s;
    editorcommands.at(command)(scene.f.editor);
    folder.replace(u"%home"_s, QDir::homePath()).replace(u"%dir"_s, scene.dir.path());
    QCOMPARE(scene.f.prompts.folders, QStringList(folder));
    // Holds for the untitled rows as long as the tests are not run from the home folder itself.
    QVERIFY(folder != QDir::currentPath());
}

void tst_Commands::keysRunTheirCommands_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("shown");
    const QString welcome = u"Welcome to The Quorrel Editor"_s;
    QTest::newRow("Ctrl+N: New") << int(Qt::Key_N) << QStringList() << QString() << u"New File Created"_s
                                 << QStringList();
    QTest::newRow("Ctrl+O: Open") << int(Qt::Key_O) << QStringList(u""_s) << u"typed"_s << welcome
                                  << QStringList(u"open"_s);
    QTest::newRow("Ctrl+S: Save, untitled")
        << int(Qt::Key_S) << QStringList(u""_s) << u"typed"_s << welcome << QStringList(u"save"_s);
    // Ctrl+A is select all in many text widgets. Here it must open the save dialog, and the check
    // for an empty selection at the end of the test shows that nothing was selected as well.
    QTest::newRow("Ctrl+A: Save As, no select all")
        << int(Qt::Key_A) << QStringList(u""_s) << u"typed"_s << welcome << QStringList(u"save"_s);
    QTest::newRow("Ctrl+Q: Exit") << int(Qt::Key_Q) << QStringList(u"No"_s) << u"typed"_s << welcome
                                  << QStringList(exitquestion);
    QTest::newRow("Ctrl+U: Undo") << int(Qt::Key_U) << QStringList() << QString() << u"Undone Successfully"_s
                                  << QStringList();
    // A key with no command must also type nothing: the text stays "typed", without an e or a z.
    QTest::newRow("Ctrl+E: not bound") << int(Qt::Key_E) << QStringList() << u"typed"_s << welcome << QStringList();
    QTest::newRow("Ctrl+Z: no edit history")
        << int(Qt::Key_Z) << QStringList() << u"typed"_s << welcome << QStringList();
}

void tst_Commands::keysRunTheirCommands()
{
    QFETCH(int, key);
    QFETCH(QStringList, answers);
    QFETCH(QString, text);
    QFETCH(QString, status);
    QFETCH(QStringList, shown);
    EditorFixture f;
    f.root.show();
    // Keyboard focus needs an active window, so the test waits for that before it gives the text
    // area the focus.
    QVERIFY(QTest::qWaitForWindowActive(&f.root));
    f.txtarea()->setFocus();
    QTest::keyClicks(f.txtarea(), u"typed"_s);
    f.prompts.answers = answers;

    QTest::keyClick(f.txtarea(), Qt::Key(key), Qt::ControlModifier);

    QCOMPARE(f.text(), text);
    QCOMPARE(f.status(), status + u" | Untitled"_s);
    QCOMPARE(f.prompts.shown, shown);
    QCOMPARE(f.selectedtext(), QString());
}

void tst_Commands::keysNeedTheTextAreaFocused()
{
    EditorFixture f;
    f.root.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.root));
    // The key goes to the main window and not to the text area, so the command must not run and
    // the welcome line must stay.
    QTest::keyClick(&f.root, Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(f.status(), u"Welcome to The Quorrel Editor | Untitled"_s);
    // The click goes to the viewport, the part that takes the mouse, while the focus must land on
    // the text area around it.
    QTest::mouseClick(f.viewport(), Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), f.txtarea());
    // Sent to whatever holds the focus, as a real key press would be, and now New runs.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(f.status(), u"New File Created | Untitled"_s);
}

void tst_Commands::exitAnsweredYesClosesTheWindow()
{
    EditorFixture f;
    f.root.show();
    // Being exposed is enough here: the command is called directly, so no key has to reach an
    // active window.
    QVERIFY(QTest::qWaitForWindowExposed(&f.root));
    f.prompts.answers << u"Yes"_s;
    f.editor.exit();
    QCOMPARE(f.prompts.shown, QStringList(exitquestion));
    QVERIFY(!f.root.isVisible());
}

void tst_Commands::saveAfterUndoWritesTheFileAgain()
{
    Scene scene(u"readme over file"_s);
    // Undo must restore the tie to a.txt along with the text. While the README is shown Save asks
    // for a name, but after Undo it has to write a.txt again without a dialog.
    scene.f.editor.undo();
    scene.f.setcursor(scene.f.length());
    QTest::keyClicks(scene.f.txtarea(), u"more"_s);
    scene.f.editor.savefile();
    QCOMPARE(scene.f.prompts.shown, QStringList());
    QCOMPARE(contents(scene.a), u"disk\ntypedmore\n"_s);
    QCOMPARE(scene.f.status(), u"Saved Successfully | "_s + scene.a);
}

void tst_Commands::escapeAsAFileDialogClosesStopsItsWork_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Open") << u"Open"_s;
    QTest::newRow("Save As") << u"Save As"_s;
}

// Escape pressed in the window the moment a file is chosen may reach the window while the file
// dialog still takes events, before the work could hear it: the work does not start, as if it had
// been stopped at once (an Open that started would show the box of the invalid byte).
void tst_Commands::escapeAsAFileDialogClosesStopsItsWork()
{
    QFETCH(QString, command);
    Scene scene(u"file"_s);
    const QString text = scene.f.text();
    const QString status = scene.f.status();
    // Each choice gives away work that started after all: opening bad.txt would add an error to
    // the dialogs shown, and a save would leave new.txt behind.
    const QString chosen = scene.dir.filePath(command == u"Open" ? u"bad.txt"_s : u"new.txt"_s);
    scene.f.prompts.answers << chosen;
    // ScriptedPrompts calls this inside the file dialog, before it hands over the chosen path, so
    // the key arrives before the command has a path to work on.
    scene.f.prompts.whilechoosing = [&] { QTest::keyClick(scene.f.txtarea(), Qt::Key_Escape); };
    editorcommands.at(command)(scene.f.editor);
    QCOMPARE(scene.f.prompts.shown, QStringList(command == u"Open" ? u"open"_s : u"save"_s));
    QCOMPARE(scene.f.text(), text);
    QCOMPARE(scene.f.status(), status);
    QVERIFY(!QFileInfo::exists(scene.dir.filePath(u"new.txt"_s)));
}

void tst_Commands::saveAsksBeforeWritingOverAChangedFile_data()
{
    QTest::addColumn<QString>("before");  // what happens between opening the file and Save
    QTest::addColumn<QString>("answer");  // to "File Changed"; empty: no question
    QTest::addColumn<QString>("written");  // the file afterwards
    // Yes writes the text on screen over the file, and the other program's line is lost with the
    // user's consent. No, in the next row, leaves that line in the file.
    QTest::newRow("another program added a line, Yes") << u"change"_s << u"Yes"_s << u"disk\ntyped\n"_s;
    QTest::newRow("another program added a line, No") << u"change"_s << u"No"_s << u"disk\nadded\n"_s;
    QTest::newRow("nothing changed it") << QString() << QString() << u"disk\ntyped\n"_s;
    // Undo reads the changed file, so its content counts as known and Save does not ask. The
    // typing follows the added line, and the save adds the final line feed.
    QTest::newRow("changed, then reverted with Undo")
        << u"change, undo, type"_s << QString() << u"disk\nadded\ntyped\n"_s;
    // The first save adds a line feed to the file but not to the text on screen, so the new typing
    // continues the same line and gives "typedtyped".
    QTest::newRow("saved once already") << u"save, type"_s << QString() << u"disk\ntypedtyped\n"_s;
    // Here the save and the other program's write both leave 11 bytes in the file, so its size
    // alone cannot give the change away.
    QTest::newRow("saved, then changed again") << u"save, change"_s << u"No"_s << u"disk\nadded\n"_s;
    // With the file gone there is nothing to write over, so Save creates it again without a
    // question.
    QTest::newRow("removed by another program") << u"remove"_s << QString() << u"disk\ntyped\n"_s;
}

// Another program writes the open file: Save asks before writing over that change, and No leaves
// the file, the text and the status line as they are. The editor's own saves and reverts are what
// the file is taken to be from then on.
void tst_Commands::saveAsksBeforeWritingOverAChangedFile()
{
    QFETCH(QString, before);
    QFETCH(QString, answer);
    QFETCH(QString, written);
    Scene scene(u"file"_s);
    // Carries out the steps one by one. Empty parts are skipped, so an empty column means no step
    // at all.
    for (const QString &step : before.split(u", "_s, Qt::SkipEmptyParts)) {
        if (step == u"change") {
            put(scene.a, "disk\nadded\n");
        } else if (step == u"remove") {
            QVERIFY(QFile::remove(scene.a));
        } else if (step == u"undo") {
            scene.f.editor.undo();
        } else if (step == u"save") {
            scene.f.editor.savefile();
        } else if (step == u"type") {
            scene.f.setcursor(scene.f.length());
            QTest::keyClicks(scene.f.txtarea(), u"typed"_s);
        }
    }
    // Taken after the steps and before the save under test, whichever way the question is answered
    // the text must be the same afterwards.
    const QString text = scene.f.text();
    const QString status = scene.f.status();
    // Leaves just the dialogs of the save below, whatever the steps showed.
    scene.f.prompts.shown.clear();
    if (!answer.isEmpty())
        scene.f.prompts.answers << answer;
    scene.f.editor.savefile();
    const QString question = u"yesno File Changed: '%1' was changed on disk by another program since it was opened or "
                             u"saved. Write over it?"_s.arg(scene.a);
    QCOMPARE(scene.f.prompts.shown, answer.isEmpty() ? QStringList() : QStringList(question));
    QCOMPARE(contents(scene.a), written);
    QCOMPARE(scene.f.text(), text);
    // Only a No keeps the earlier status. The path is joined to the saved message alone, since the
    // status kept from before already holds it.
    QCOMPARE(scene.f.status(), answer == u"No" ? status : u"Saved Successfully | "_s + scene.a);
}

void tst_Commands::undoBringsBackWhatIsOnDisk()
{
    Scene scene(u"file"_s);
    // Undo must show this new content and not what was read when the file was opened. The CR LF
    // comes out as a single line break, as it does on Open.
    put(scene.a, "written by another program\r\n");
    scene.f.editor.undo();
    QCOMPARE(scene.f.text(), u"written by another program\n"_s);
}

void tst_Commands::failedUndoKeepsTheText_data()
{
    QTest::addColumn<QByteArray>("disk");  // empty: the file is deleted
    QTest::addColumn<QString>("error");
    QTest::newRow("file deleted") << QByteArray() << u"error: [Errno 2] No such file or directory: '%a'"_s;
    QTest::newRow("invalid bytes") << QByteArray(
        "fine\nbut \xC3") << u"error: Cannot read '%a': invalid UTF-8 byte 0xc3 at line 2, column 5 (byte offset 9)"_s;
}

void tst_Commands::failedUndoKeepsTheText()
{
    QFETCH(QByteArray, disk);
    QFETCH(QString, error);
    Scene scene(u"file"_s);
    // The file goes in every row and is written again just for the row with bytes, so an empty
    // value means that it is missing.
    QFile::remove(scene.a);
    if (!disk.isEmpty())
        put(scene.a, disk);
    scene.f.editor.undo();
    QCOMPARE(scene.f.prompts.shown, QStringList(scene.expand(error)));
    // The file is checked before the text is given up: when it cannot be read, the unsaved typing
    // is still there, editable, under the old status.
    QCOMPARE(scene.f.text(), u"disk\ntyped"_s);
    QVERIFY(scene.f.editable());
    QCOMPARE(scene.f.status(), u"Opened Successfully | "_s + scene.a);
}

void tst_Commands::viewModeTakesNoTypingAndNoCut()
{
    EditorFixture f;
    f.root.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.root));
    f.editor.manual();
    const QString manual = f.text();
    // The click gives the text area the focus, so the keys below are refused because of view mode
    // and not because they went astray.
    QTest::mouseClick(f.viewport(), Qt::LeftButton);
    QTest::keyClicks(f.txtarea(), u"zz"_s);
    QTest::keyClick(f.txtarea(), Qt::Key_Return);
    QTest::keyClick(f.txtarea(), Qt::Key_Delete);
    f.select(0, f.length());
    // Different from the manual, so either a cut or a paste would show in the text. It also makes
    // sure that the manual found on the clipboard later came from Ctrl+C.
    QApplication::clipboard()->setText(u"clip"_s);
    QTest::keyClick(f.txtarea(), Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(f.txtarea(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(f.text(), manual);
    // View mode still allows copying, and the whole manual is still selected after the refused
    // keys.
    QTest::keyClick(f.txtarea(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), manual);
    QVERIFY(!f.editable());
}

void tst_Commands::helpDocumentThatCannotBeShown_data()
{
    QTest::addColumn<QByteArray>("manual");  // empty: no manual.txt at all
    QTest::addColumn<QString>("error");
    QTest::newRow("missing") << QByteArray() << u"[Errno 2] No such file or directory: 'assets/texts/manual.txt'\n"_s;
    QTest::newRow("invalid bytes") << QByteArray("Manual\n\xFF")
                                   << u"Cannot read 'assets/texts/manual.txt': invalid UTF-8 byte 0xff at line 2, "
                                      u"column 1 (byte offset 7)\n"_s;
}

// Standard error names the document; the text stays as it was, editable, and no box is shown.
void tst_Commands::helpDocumentThatCannotBeShown()
{
    QFETCH(QByteArray, manual);
    QFETCH(QString, error);
    QTemporaryDir work;
    // The program finds its files relative to the working directory, so a folder of its own can
    // lack the manual or hold a broken one without touching the real assets. The copies must be
    // made before the change of directory, because their sources are relative paths too.
    QVERIFY(QDir().mkpath(work.filePath(u"CONFIG"_s)) && QDir().mkpath(work.filePath(u"assets/graphics"_s))
            && QDir().mkpath(work.filePath(u"assets/texts"_s)));
    QVERIFY(QFile::copy(u"CONFIG/config.json"_s, work.filePath(u"CONFIG/config.json"_s)));
    QVERIFY(QFile::copy(u"assets/graphics/icon.png"_s, work.filePath(u"assets/graphics/icon.png"_s)));
    QVERIFY(QFile::copy(u"assets/texts/license.txt"_s, work.filePath(u"assets/texts/license.txt"_s)));
    if (!manual.isEmpty())
        put(work.filePath(u"assets/texts/manual.txt"_s), manual);
    const QString home = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));

    QTemporaryFile captured;
    QVERIFY(captured.open());
    // Keeps the real standard error, so that it can be put back once the message is captured.
    const int savedstderr = ::dup(STDERR_FILENO);
    {
        EditorFixture f;
        // The license must load, so that the failing manual has a shown document to leave in
        // place.
        f.editor.licenseread();
        ::dup2(captured.handle(), STDERR_FILENO);
        // Standard error is redirected around this one call, so the captured file holds its
        // message and nothing from building the window.
        f.editor.manual();
        ::dup2(savedstderr, STDERR_FILENO);
        ::close(savedstderr);
        // Back before the comparisons: helptext() reads from the usual folder, and a check that
        // fails returns at once, which would leave the later tests in the scratch folder.
        QDir::setCurrent(home);

        QCOMPARE(f.text(), helptext(u"license.txt"_s));
        // The license was in view mode, but a manual that fails to open still ends that mode, as a
        // cancelled Open does.
        QVERIFY(f.editable());
        QCOMPARE(f.status(), u"Opened GNU GPL 3 License | Untitled"_s);
        QCOMPARE(f.prompts.shown, QStringList());
    }
    // The redirected descriptor shares its file position with this one, so the writes have left it
    // at the end.
    captured.seek(0);
    QCOMPARE(QString::fromUtf8(captured.readAll()), error);
}

void tst_Commands::savesRefuseFifos_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("target");  // Save As: the name chosen, in the scratch folder
    QTest::addColumn<bool>("reading");  // a program has the FIFO open for reading all along

    // Without a reader a save that opened the FIFO would hang, and with one it would hand the text
    // over. The rows cover both, through Save and Save As, and once through a link.
    QTest::newRow("Save As onto a FIFO") << u"Save As"_s << u"pipe"_s << false;
    QTest::newRow("Save As onto a FIFO that a program reads") << u"Save As"_s << u"pipe"_s << true;
    QTest::newRow("Save As onto a symbolic link to a FIFO") << u"Save As"_s << u"pipe link"_s << false;
    QTest::newRow("Save after the file was replaced by a FIFO") << u"Save"_s << u"a.txt"_s << false;
    QTest::newRow("Save after the file was replaced by a FIFO that a program reads") << u"Save"_s << u"a.txt"_s << true;
}

// Writing to a FIFO would wait for a reader, the window frozen meanwhile, and then give the text to
// whatever program reads it: a save refuses it, as Open does, and writes nothing.
void tst_Commands::savesRefuseFifos()
{
    QFETCH(QString, command);
    QFETCH(QString, target);
    QFETCH(bool, reading);

    Scene scene(u"file"_s);
    EditorFixture &f = scene.f;
    const QString path = scene.dir.filePath(target);
    // The target is relative and so resolves inside the scratch folder. The link is made in every
    // row, so that the list of files at the end is the same for all of them.
    QVERIFY(QFile::link(u"pipe"_s, scene.dir.filePath(u"pipe link"_s)));
    if (command == u"Save"_s) {
        QVERIFY(QFile::remove(scene.a));
        QVERIFY(::mkfifo(QFile::encodeName(scene.a).constData(), 0600) == 0);
    }
    // The FIFO itself, which in the link row is not the path chosen.
    const QString fifo = command == u"Save"_s ? scene.a : scene.dir.filePath(u"pipe"_s);
    // O_NONBLOCK lets the open return although nobody writes yet. Without a reader the value is
    // -1, which drain() takes as nothing to read.
    const int reader = reading ? ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    QVERIFY(!reading || reader >= 0);
    // A selection away from both ends, so that a refused save that moved the caret or dropped the
    // selection would show.
    f.select(1, 3);
    if (command == u"Save As"_s)
        f.prompts.answers << path;

    // The five seconds start here, just before the command, so the setup does not use them up.
    LateReader late(fifo);
    editorcommands.at(command)(f.editor);
    const bool waited = late.stop();
    // The text could have gone to either reader, so both are emptied. stop() has to come before
    // written(), which relies on the watcher having ended.
    const QByteArray written = late.written() + drain(reader);
    // Closed before the checks, since one that fails leaves the function at once.
    if (reader >= 0)
        ::close(reader);

    QVERIFY2(!waited, "the save waited for a program to read the FIFO");
    QCOMPARE(written, QByteArray());
    // The message names the path the user chose, so the link row expects the link and not the pipe
    // behind it.
    QStringList shown{u"error: Cannot write '%1': it is a FIFO (named pipe), not a regular file"_s.arg(path)};
    if (command == u"Save As"_s)
        shown.prepend(u"save"_s);
    QCOMPARE(f.prompts.shown, shown);
    QCOMPARE(f.text(), u"disk\ntyped"_s);
    QCOMPARE(f.anchor(), 1);
    QCOMPARE(f.cursor(), 3);
    QVERIFY(f.editable());
    QCOMPARE(f.status(), u"Opened Successfully | "_s + scene.a);
    QCOMPARE(f.title(), u"Quorrel Editor v0.0.1 - "_s + scene.a);
    struct stat info = {};
    // stat() follows the link, so one check covers every row: behind the path there must still be
    // a FIFO and not a regular file put in its place.
    QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0);
    QVERIFY(S_ISFIFO(info.st_mode));
    QVERIFY(QFileInfo(scene.dir.filePath(u"pipe link"_s)).isSymLink());
    // The exact list shows that a refused save left no temporary file behind. QDir::System is
    // needed for FIFOs to be listed at all.
    QCOMPARE(QDir(scene.dir.path()).entryList(QDir::Hidden | QDir::System | QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList({u"a.txt"_s, u"bad.txt"_s, u"folder"_s, u"pipe"_s, u"pipe link"_s}));
}

void tst_Commands::licenseIsTheGplVersion3()
{
    QFile license(u"assets/texts/license.txt"_s);
    QVERIFY(license.open(QIODevice::ReadOnly));
    // The digest covers the raw bytes, so even a changed line end fails the test.
    QCOMPARE(QCryptographicHash::hash(license.readAll(), QCryptographicHash::Sha256).toHex(),
             QByteArray("3972dc9744f6499f0f9b2dbf76696f2ae7ad8af9b23dde66d6af86c9dfb36986"));
}

// The class stands in a source file and not in a header, so moc's output has to be included below
// it, where the class is already defined.
QTEST_MAIN(tst_Commands)
#include "tst_commands.moc"
