// A long run of random use on a real editor window: commands by key and by menu, typing, pasting,
// selections, dialog answers (cancels included), files deleted, spoiled or made unreadable
// between steps, and system calls failing. After every step the editor's promises are checked,
// among them that no help document ever loses the text it replaced.
// RANDOM_SEED and RANDOM_STEPS choose the run; a failure names the seed and the step.
#include "editorcommands.h"
#include "editorfixture.h"
#include "faultinjection.h"
#include "files/textfile.h"
#include "scratchfiles.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <map>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

const QStringList poolnames{u"notes.txt"_s, u"log.txt"_s, u"script.py"_s, u"missing.txt"_s, u"space name.txt"_s};
const std::map<QString, QString> helppaths{{u"README"_s, u"assets/texts/readme-message.txt"_s},
                                           {u"License"_s, u"assets/texts/license.txt"_s},
                                           {u"Manual"_s, u"assets/texts/manual.txt"_s}};
// The commands that leave view mode for edit mode before anything else.
const QStringList editmodecommands{u"New"_s,   u"Open"_s, u"Save"_s,   u"Save As"_s, u"Cut"_s,   u"Copy"_s,
                                   u"Paste"_s, u"Undo"_s, u"README"_s, u"License"_s, u"Manual"_s};
const QString typeable = u"abcxyz ABC 0189 .,;:!?-_()[]{}\"'\\/@#$%^&*+=<>|~`\téèçñüßøæ€£日本語ДЖЩ"_s;
const QString pasteable = typeable + u"\n\r😀𝄞"_s;

// What the program has promised so far: the file it works on and what each scratch path holds.
struct Model
{
    QString filename;  // empty: untitled
    bool helpshown = false;  // a help document is on screen instead of the file's text
    QString replaced;  // while helpshown: the text the first help document replaced
    bool viewmode = false;
    std::map<QString, QByteArray> disk;  // path -> bytes; "<folder>" or absent for no file
};

const QByteArray folder = "<folder>";

QByteArray ondisk(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    if (::stat(native.constData(), &info) != 0)
        return {};
    if (S_ISDIR(info.st_mode))
        return folder;
    if (info.st_mode & S_IRUSR)
        return readbytes(path);
    // The test owns its scratch files: one it made unreadable is lent the right to be read.
    ::chmod(native.constData(), info.st_mode | S_IRUSR);
    const QByteArray bytes = readbytes(path);
    ::chmod(native.constData(), info.st_mode);
    return bytes;
}

// The offset, or the start of the surrogate pair that it would split.
int boundary(const QString &text, int offset)
{
    const bool inpair
        = offset > 0 && offset < text.size() && text[offset - 1].isHighSurrogate() && text[offset].isLowSurrogate();
    return inpair ? offset - 1 : offset;
}

class Run
{
public:
    explicit Run(quint32 seed)
        : random(seed)
    {
        for (const QString &name : poolnames)
            pool << dir.filePath(name);
        for (const QString &path : pool.mid(0, 3))
            model.disk[put(path, "first line\nsecond line\n")] = "first line\nsecond line\n";
        // The file changed behind the editor's back is written over, as the model expects; when
        // the question comes is the commands test's to check.
        f.prompts.alwaysyes << u"File Changed"_s;
    }

    // One random step; returns what it did, for the report of a failure. What a command did wrong
    // goes to problem.
    QString step()
    {
        f.prompts.shown.clear();
        problem.clear();
        const int kind = random.bounded(100);
        if (kind < 12)
            return perturb();
        if (kind < 40)
            return type();
        if (kind < 48)
            return select();
        return command();
    }

    // Empty when every promise holds; otherwise what was broken.
    QString check()
    {
        if (!f.prompts.answers.isEmpty())
            return u"a dialog the step expected was not shown: %1"_s.arg(f.prompts.answers.join(u", "_s));
        const QString file = model.filename.isEmpty() ? u"Untitled"_s : model.filename;
        if (!f.status().endsWith(u" | "_s + file))
            return u"the status line \"%1\" does not name \"%2\""_s.arg(f.status(), file);
        if (f.title() != u"Quorrel Editor v0.0.1 - "_s + QString(file).replace(u"[*]"_s, u"[*][*]"_s))
            return u"the title \"%1\" does not name \"%2\""_s.arg(f.title(), file);
        if (f.editable() == model.viewmode)
            return u"the text area is %1"_s.arg(model.viewmode ? u"editable after a help document"_s : u"read-only"_s);
        for (const QString &path : pool) {
            const auto expected = model.disk.find(path);
            const QByteArray want = expected == model.disk.end() ? QByteArray() : expected->second;
            if (ondisk(path) != want)
                return u"%1 holds \"%2\", not \"%3\""_s.arg(path, QString::fromUtf8(ondisk(path).left(200)),
                                                            QString::fromUtf8(want.left(200)));
        }
        const QStringList leftovers = QDir(dir.path()).entryList({u".*"_s}, QDir::Hidden | QDir::Files);
        if (!leftovers.isEmpty())
            return u"temporary files were left: %1"_s.arg(leftovers.join(u", "_s));
        return {};
    }

private:
    QString shown() const { return f.prompts.shown.join(u"; "_s).replace(u'\n', u" / "_s); }
    bool errorshown() const { return !f.prompts.shown.filter(u"error: "_s).isEmpty(); }

    QString anypath() { return pool[random.bounded(int(pool.size()))]; }

    QString randomtext(const QString &alphabet, int longest)
    {
        QString text;
        const int length = random.bounded(longest + 1);
        for (int i = 0; i < length; ++i) {
            const int at = random.bounded(int(alphabet.size()));
            text += alphabet[at];
            if (alphabet[at].isHighSurrogate() && at + 1 < alphabet.size())
                text += alphabet[at + 1];
            else if (alphabet[at].isLowSurrogate())
                text.chop(1);
        }
        return text;
    }

    // Changes behind the editor's back: the model follows, since these are not the program's doing.
    QString perturb()
    {
        const QString path = anypath();
        const QByteArray native = QFile::encodeName(path);
        switch (random.bounded(7)) {
        case 0:
            QDir(path).removeRecursively();
            QFile::remove(path);
            model.disk.erase(path);
            return u"deleted %1"_s.arg(path);
        case 1:
            if (QFileInfo(path).isDir())
                return u"left the folder %1"_s.arg(path);
            model.disk[path] = randomtext(pasteable, 40).toUtf8() + "\n";
            ::chmod(native.constData(), 0644);  // the test may write what it made unreadable
            put(path, model.disk[path]);
            return u"rewrote %1"_s.arg(path);
        case 2:
            if (QFileInfo(path).isDir())
                return u"left the folder %1"_s.arg(path);
            model.disk[path] = "valid start\n\xC3(invalid\n";
            ::chmod(native.constData(), 0644);
            put(path, model.disk[path]);
            return u"spoiled %1 with invalid UTF-8"_s.arg(path);
        case 3:
            QFile::remove(path);
            QDir().mkpath(path);
            model.disk[path] = folder;
            return u"made %1 a folder"_s.arg(path);
        case 4:
            ::chmod(native.constData(), 0);  // means nothing to root; the checks hold either way
            return u"made %1 unreadable"_s.arg(path);
        case 5: ::chmod(native.constData(), 0644); return u"made %1 readable"_s.arg(path);
        default: {
            const int number = 1 + random.bounded(12);
            faults.arm(number, random.bounded(2) ? EIO : ENOSPC);
            armed = true;
            return u"armed a failure of the next command's call %1"_s.arg(number);
        }
        }
    }

    QString type()
    {
        QWidget *area = f.txtarea();
        switch (random.bounded(6)) {
        case 0: QTest::keyClick(area, Qt::Key_Return); return u"pressed Return"_s;
        case 1:
            QTest::keyClick(area, random.bounded(2) ? Qt::Key_Backspace : Qt::Key_Delete);
            return u"deleted a character"_s;
        case 2: QTest::keyClick(area, random.bounded(2) ? Qt::Key_Up : Qt::Key_End); return u"moved the cursor"_s;
        default: {
            const QString text = randomtext(typeable, 12);
            // QTest knows keys for ASCII only; other characters come as key events with their text.
            for (QChar character : text) {
                if (character.unicode() < 0x80)
                    QTest::keyClick(area, character.toLatin1());
                else
                    QTest::sendKeyEvent(QTest::Click, area, Qt::Key_unknown, QString(character), Qt::NoModifier);
            }
            return u"typed \"%1\""_s.arg(text);
        }
        }
    }

    // Both ends on character boundaries, as a user can place them: a selection that split a
    // surrogate pair would make the test, not the editor, put a lone surrogate in the text.
    QString select()
    {
        const QString text = f.text();
        const int anchor = boundary(text, random.bounded(int(text.size()) + 1));
        const int position = boundary(text, random.bounded(int(text.size()) + 1));
        f.select(anchor, position);
        return u"selected %1 characters"_s.arg(f.selectedtext().size());
    }

    // Runs one command, by its key where it has one, and moves the model as its outcome says.
    QString command()
    {
        static const QStringList names = [] {
            QStringList all;
            for (const auto &entry : editorcommands)
                all << entry.first;
            return all;
        }();
        const QString &name = names[random.bounded(int(names.size()))];
        if (name == u"Paste"_s)
            QApplication::clipboard()->setText(randomtext(pasteable, 30));

        QString target;
        const bool asks = name == u"Open"_s || name == u"Save As"_s
            || (name == u"Save"_s && (model.filename.isEmpty() || model.helpshown));
        if (asks) {
            target = random.bounded(5) ? anypath() : QString();  // one in five cancels
            f.prompts.answers << target;
        } else if (name == u"Save"_s) {
            target = model.filename;
        } else if (name == u"Exit"_s) {
            f.prompts.answers << u"No"_s;
        }
        const QString before = f.text();
        QByteArray saved = before.toUtf8();
        if (!saved.endsWith('\n'))
            saved += '\n';

        runcommand(name);
        if (armed) {
            faults.arm(0);
            armed = false;
        }
        problem = follow(name, target, saved, before);
        ++tally[name + (errorshown() ? u" failed"_s : target.isEmpty() && asks ? u" cancelled"_s : u""_s)];
        return u"%1 %2 (%3)"_s.arg(name, target, shown());
    }

    void runcommand(const QString &name)
    {
        static const std::map<QString, Qt::Key> keys{{u"New"_s, Qt::Key_N},  {u"Open"_s, Qt::Key_O},
                                                     {u"Save"_s, Qt::Key_S}, {u"Save As"_s, Qt::Key_A},
                                                     {u"Undo"_s, Qt::Key_U}, {u"Exit"_s, Qt::Key_Q}};
        const auto key = keys.find(name);
        if (key != keys.end() && random.bounded(2))
            QTest::keyClick(f.txtarea(), key->second, Qt::ControlModifier);
        else
            editorcommands.at(name)(f.editor);
    }

    // Moves the model by what the command did, and returns what contradicts the promises.
    QString follow(const QString &name, const QString &target, const QByteArray &saved, const QString &before)
    {
        if (editmodecommands.contains(name))
            model.viewmode = false;
        const bool failed = errorshown();
        const bool cancelled = target.isEmpty() && (name == u"Open"_s || name == u"Save As"_s || name == u"Save"_s);
        if (failed && f.text() != before)
            return u"the text changed although %1 failed"_s.arg(name);
        if (failed || cancelled)
            return {};
        if (name == u"New"_s) {
            model.filename.clear();
            model.helpshown = false;
        } else if (name == u"Undo"_s && model.helpshown) {
            if (f.text() != model.replaced)
                return u"Undo did not bring back the text the help document replaced: \"%1\""_s.arg(
                    model.replaced.left(200));
            model.helpshown = false;
        } else if (name == u"Open"_s || name == u"Undo"_s) {
            const QString path = name == u"Open"_s ? target : model.filename;
            if (!path.isEmpty() && f.text() != utf16of(TextFile::read(path).utf8()))
                return u"%1 shows other text than %2 holds"_s.arg(name, path);
            if (name == u"Open"_s)
                model.filename = target;
            model.helpshown = false;
        } else if (name == u"Save"_s || name == u"Save As"_s) {
            model.disk[target] = saved;
            if (name == u"Save As"_s || model.helpshown || model.filename.isEmpty())
                model.filename = target;
            model.helpshown = false;
        } else if (helppaths.contains(name) && !f.editable()) {
            // Shown: only a help document puts the text area in view mode.
            if (f.text() != utf16of(TextFile::read(helppaths.at(name)).utf8()))
                return u"%1 shows other text than its document"_s.arg(name);
            if (!model.helpshown)
                model.replaced = before;
            model.helpshown = true;
            model.viewmode = true;
        }
        return {};
    }

public:
    QString problem;  // what the last command did against its promises; empty: nothing
    std::map<QString, int> tally;  // commands run, by name and outcome
    QTemporaryDir dir;
    EditorFixture f;
    Model model;

private:
    QRandomGenerator random;
    QStringList pool;
    FaultInjection faults;
    bool armed = false;
};

quint32 setting(const char *name, quint32 fallback)
{
    bool ok = false;
    const quint32 value = qEnvironmentVariable(name).toUInt(&ok);
    return ok ? value : fallback;
}

}  // namespace

class tst_RandomUse : public QObject
{
    Q_OBJECT

private slots:
    void promisesHoldAfterEveryStep();
};

void tst_RandomUse::promisesHoldAfterEveryStep()
{
    const quint32 seed = setting("RANDOM_SEED", 1);
    const quint32 steps = setting("RANDOM_STEPS", 20000);
    qInfo("random use: seed %u, %u steps", seed, steps);
    Run run(seed);
    QStringList recent;
    for (quint32 number = 1; number <= steps; ++number) {
        const QString done = run.step();
        recent << done;
        if (recent.size() > 12)
            recent.removeFirst();
        const QString problem = run.problem.isEmpty() ? run.check() : run.problem;
        if (!problem.isEmpty()) {
            const QString report = u"seed %1, step %2: %3\nlast steps:\n  %4"_s.arg(seed).arg(number).arg(
                problem, recent.join(u"\n  "_s));
            QFAIL(qPrintable(report));
        }
    }
    QStringList tally;
    for (const auto &[outcome, count] : run.tally)
        tally << u"%1 %2"_s.arg(outcome).arg(count);
    qInfo("%s", qPrintable(tally.join(u", "_s)));
}

QTEST_MAIN(tst_RandomUse)
#include "tst_randomuse.moc"
