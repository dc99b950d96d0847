// TextEditor: the editor window and its commands.
#include "text_editor.h"

#include "beggmessege.h"
#include "config.h"
#include "files/textfile.h"
#include "placement.h"
#include "prompts.h"
#include "view/textview.h"
#include "view/textviewaccessible.h"
#include "visibletext.h"
#include "workprogress.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

const QString iconpath = u"assets/graphics/icon.png"_s;
const QString highlight = u"#aaaaaa"_s;

QFont uifont()
{
    return QFont(u"sans-serif"_s, 10);
}

// The desktop's own colours, pinned for every role, so that a dark Editor_Color on the main window
// does not leave the menu bar and the status line with black text on a dark ground.
QPalette standardpalette()
{
    QPalette palette = QApplication::palette();
    palette.setResolveMask(~QPalette::ResolveMask(0));
    return palette;
}

// The wait pointer while a file is read or written: a large one takes a moment.
class BusyPointer
{
public:
    BusyPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { QApplication::restoreOverrideCursor(); }
    BusyPointer(const BusyPointer &) = delete;
    BusyPointer &operator=(const BusyPointer &) = delete;
};

// Said on opening a file that saves which did not finish kept copies of, newest first: the copies
// stay until the user removes them, and the file may be what a save cut short.
QString keptcopynote(const QString &path, const QStringList &copies)
{
    QStringList names;
    for (const QString &copy : copies)
        names << u"'%1'"_s.arg(withcontrolpictures(copy));
    const QString file = withcontrolpictures(path);
    if (copies.size() == 1)
        return u"A save of '%1' did not finish, so the file may be incomplete. The text it had before that save "
               u"is kept in\n%2\nOpen Copy opens that copy. Remove it once you no longer need it."_s.arg(
                   file, names.constFirst());
    return u"%1 saves of '%2' did not finish, so the file may be incomplete. The text it had before each of "
           u"them is kept in these copies, the newest first:\n%3\nOpen Copy opens the newest. Remove the copies once "
           u"you no longer need them."_s.arg(QString::number(copies.size()), file, names.join(u'\n'));
}

// The window closed while the work ran: the command does nothing more, as after a stop.
TextFile::Decoded closedread(const QString &path)
{
    TextFile::Decoded read;
    read.fault = {.kind = FileFault::Kind::stopped, .path = path};
    return read;
}

// Hears Escape pressed in any widget of the window while it lives, and in a dialog over it once that
// has closed: Qt may hand a key to the window it last gave the focus to until it hears of the new one.
class EscapeWatch : public QObject
{
public:
    explicit EscapeWatch(QWidget *watched)
        : window(watched)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool pressed = false;

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            const auto *widget = qobject_cast<QWidget *>(receiver);
            pressed = pressed || (widget && (widget->window() == window || !widget->window()->isVisible()));
        }
        return false;
    }

private:
    QWidget *window;
};

}  // namespace

// Held for as long as long work runs. The menu entries are disabled rather than checked, because a
// screen reader presses an entry with QAction::trigger(), which a disabled action ignores; the menus
// show greyed meanwhile. The text is read-only, so that nothing changes the bytes a save writes.
class TextEditor::Working
{
public:
    explicit Working(TextEditor &owner)
        : editor(owner)
        , readonly(owner.txtarea->isreadonly())
    {
        editor.working = true;
        editor.setmenusenabled(false);
        editor.setviewmode();
    }
    ~Working()
    {
        editor.txtarea->setreadonly(readonly);
        editor.setmenusenabled(true);
        editor.working = false;
    }
    Working(const Working &) = delete;
    Working &operator=(const Working &) = delete;

private:
    TextEditor &editor;
    bool readonly;  // the text area's mode before the work
};

TextEditor::TextEditor(QMainWindow *mainwindow, Prompts &dialogs)
    : root(mainwindow)
    , prompts(dialogs)
{
    beggmessege();
    const Config config = Config::read();
    if (!config.ok())
        throw StartupError(config.error.toStdString());
    // The name that task lists, the desktop and screen readers show. It is set as the application
    // name, not as a display name: Qt would append a display name to every window title.
    QApplication::setApplicationName(u"Quorrel Editor"_s);
    QGuiApplication::setDesktopFileName(QStringLiteral(QUORREL_APP_ID));
    placewindow();
    loadicon();
    QPalette background = root->palette();
    background.setColor(QPalette::Window, config.background);
    root->setPalette(background);
    root->setAutoFillBackground(true);
    createtitlebar();
    createmenus();
    createtextarea(config);
    shortcuts();
}

void TextEditor::placewindow()
{
    root->resize(Placement::windowsize);
    root->move(Placement::topleft(root->screen()->size()));
}

void TextEditor::loadicon()
{
    QImageReader reader(iconpath);
    const QImage image = reader.read();
    if (image.isNull())
        throw StartupError(u"Cannot load the icon '%1': %2"_s.arg(iconpath, reader.errorString()).toStdString());
    const QIcon icon(QPixmap::fromImage(image));
    root->setWindowIcon(icon);
    QApplication::setWindowIcon(icon);  // dialogs and later windows
}

void TextEditor::createtitlebar()
{
    titlebar = new QLabel;
    titlebar->setObjectName(u"titlebar"_s);
    titlebar->setFont(uifont());
    titlebar->setFrameStyle(QFrame::Box | QFrame::Sunken);  // a groove, two pixels wide
    titlebar->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titlebar->setTextFormat(Qt::PlainText);  // file names are not markup
    titlebar->setPalette(standardpalette());
    titlebar->setAutoFillBackground(true);
    titlebar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    settitle(u"Welcome to The Quorrel Editor"_s);
}

// Each command's key, written once: the menu entries show it, and shortcuts() binds it on the text
// area, but for Cut, Copy and Paste, which the text area takes as its own keys.
struct TextEditor::CommandKey
{
    Command command;
    QKeyCombination key;
    bool bound = true;  // false: the text area runs it itself
};

const std::vector<TextEditor::CommandKey> &TextEditor::commandkeys()
{
    static const std::vector<CommandKey> keys{
        {&TextEditor::newfile, Qt::CTRL | Qt::Key_N},     {&TextEditor::openfile, Qt::CTRL | Qt::Key_O},
        {&TextEditor::savefile, Qt::CTRL | Qt::Key_S},    {&TextEditor::saveasfile, Qt::CTRL | Qt::Key_A},
        {&TextEditor::exit, Qt::CTRL | Qt::Key_Q},        {&TextEditor::cut, Qt::CTRL | Qt::Key_X, false},
        {&TextEditor::copy, Qt::CTRL | Qt::Key_C, false}, {&TextEditor::paste, Qt::CTRL | Qt::Key_V, false},
        {&TextEditor::undo, Qt::CTRL | Qt::Key_U},
    };
    return keys;
}

void TextEditor::createmenus()
{
    menubar = root->menuBar();
    menubar->setObjectName(u"menubar"_s);
    menubar->setFont(uifont());
    menubar->setPalette(standardpalette());
    menubar->setStyleSheet(u"QMenuBar::item:selected { background: %1; }"_s.arg(highlight));

    const auto addmenu = [this](const QString &title) {
        QMenu *menu = menubar->addMenu(title);
        menu->setFont(uifont());
        menu->setTearOffEnabled(false);
        menu->setStyleSheet(u"QMenu::item:selected { background: %1; }"_s.arg(highlight));
        return menu;
    };
    // An entry shows its command's key as a key, which screen readers announce apart from the name.
    // The key is bound on the text area only (shortcuts()): the entry's own shortcut is limited to
    // a focused menu bar, and eventFilter() drops it even there.
    const auto addcommand = [this](QMenu *menu, const QString &text, Command command) {
        QAction *action = menu->addAction(text, this, [this, command] { (this->*command)(nullptr); });
        const auto keyed = std::ranges::find(commandkeys(), command, &CommandKey::command);
        action->setShortcut(keyed->key);
        action->setShortcutContext(Qt::WidgetShortcut);
        action->installEventFilter(this);
    };
    filemenu = addmenu(u"&File"_s);
    addcommand(filemenu, u"&New"_s, &TextEditor::newfile);
    addcommand(filemenu, u"&Open"_s, &TextEditor::openfile);
    addcommand(filemenu, u"&Save"_s, &TextEditor::savefile);
    addcommand(filemenu, u"Save &As"_s, &TextEditor::saveasfile);
    filemenu->addSeparator();
    addcommand(filemenu, u"E&xit"_s, &TextEditor::exit);

    editmenu = addmenu(u"&Edit"_s);
    addcommand(editmenu, u"Cu&t"_s, &TextEditor::cut);
    addcommand(editmenu, u"&Copy"_s, &TextEditor::copy);
    addcommand(editmenu, u"&Paste"_s, &TextEditor::paste);
    editmenu->addSeparator();
    addcommand(editmenu, u"&Undo"_s, &TextEditor::undo);

    helpmenu = addmenu(u"&Help"_s);
    helpmenu->addAction(u"&About"_s, this, [this] { infoabout(); });
    helpmenu->addAction(u"&README"_s, this, [this] { indepthabout(); });
    helpmenu->addAction(u"&License"_s, this, [this] { licenseread(); });
    helpmenu->addSeparator();
    helpmenu->addAction(u"&Manual"_s, this, [this] { manual(); });

    // F10 opens the first menu, from the text area or from a window where nothing has the focus.
    auto *menukey = new QShortcut(QKeySequence(Qt::Key_F10), root);
    connect(menukey, &QShortcut::activated, this, [this] {
        if (!working)
            menubar->setActiveAction(filemenu->menuAction());
    });
}

void TextEditor::createtextarea(const Config &config)
{
    txtarea = new TextView;
    txtarea->setdocument(document.get());
    // An edit or a copy that finds no memory changes nothing and says so, as the file commands do.
    connect(txtarea, &TextView::failed, this, [this](const QString &message) { prompts.error(root, message); });
    TextViewAccessible::attach(txtarea);
    txtarea->setObjectName(u"txtarea"_s);
    QFont font(config.font, config.fontsize);
    font.setStyleHint(QFont::TypeWriter);
    txtarea->setFont(font);
    QPalette colours = txtarea->palette();
    colours.setColor(QPalette::Base, config.background);
    colours.setColor(QPalette::Text, config.foreground);
    txtarea->setPalette(colours);
    txtarea->setFrameShape(QFrame::NoFrame);
    txtarea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Nothing has the focus at start, even once the window is activated: Qt gives an activated window's
    // focus to the first widget that Tab reaches, so the text area stays out of the Tab chain and
    // eventFilter() hands it the focus on Tab instead. A click gives it the focus too.
    txtarea->setFocusPolicy(Qt::ClickFocus);
    txtarea->setAccessibleName(u"Text"_s);

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(txtarea, 1);
    layout->addWidget(titlebar);
    root->setCentralWidget(central);
}

void TextEditor::shortcuts()
{
    for (const CommandKey &keyed : commandkeys()) {
        if (keyed.bound)
            bindings[keyed.key.toCombined()] = keyed.command;
    }
    txtarea->installEventFilter(this);
    root->installEventFilter(this);
}

bool TextEditor::eventFilter(QObject *watched, QEvent *event)
{
    // A menu entry's shortcut is only shown; its command's key belongs to the text area.
    if (event->type() == QEvent::Shortcut)
        return true;
    if (watched == root && event->type() == QEvent::KeyPress)
        return tabtotextarea(static_cast<QKeyEvent *>(event));
    if (watched == txtarea && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride))
        return runcommandkey(static_cast<QKeyEvent *>(event));
    return QObject::eventFilter(watched, event);
}

// With no widget focused, the window itself gets the keys: Tab and Shift+Tab go to the text area.
bool TextEditor::tabtotextarea(QKeyEvent *key)
{
    if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
        return false;
    txtarea->setFocus(Qt::TabFocusReason);
    return true;
}

// A bound key belongs to its command alone: the text area never sees it (Ctrl+A would select all).
bool TextEditor::runcommandkey(QKeyEvent *key)
{
    const auto binding = bindings.find(key->keyCombination().toCombined());
    if (binding == bindings.end())
        return false;
    if (key->type() == QEvent::KeyPress)
        (this->*binding->second)(key);
    key->accept();
    return true;
}

void TextEditor::settitle(const QString &status)
{
    const QString file = filename.isEmpty() ? u"Untitled"_s : withcontrolpictures(filename);
    titlebar->setText(status + u" | "_s + file);
    // Qt hides "[*]" in window titles (the modified marker); doubled, it shows as written.
    root->setWindowTitle(u"Quorrel Editor v0.0.1 - "_s + QString(file).replace(u"[*]"_s, u"[*][*]"_s));
}

void TextEditor::showtext(TextBuffer text)
{
    document->setbuffer(std::move(text));
    // The text area shows the new text already when it shows the document; handing it over again
    // would lay out and count a large file's rows twice.
    if (txtarea->document() != document.get())
        txtarea->setdocument(document.get());
    // A command that fills the text area leaves the keyboard there, also when chosen from a menu.
    txtarea->setFocus(Qt::OtherFocusReason);
}

// The file's bytes become the text area's buffer as they are, without a copy.
void TextEditor::showtext(TextFile::Decoded &read)
{
    showtext(std::move(read.buffer));
}

TextFile::Decoded TextEditor::readfile(const QString &path, const QString &work)
{
    TextFile::Decoded read;
    bool closing = false;
    {
        const Working guard(*this);
        const BusyPointer busy;
        WorkProgress progress(root, prompts, work, path);
        read = TextFile::read(path, TextFile::localeencoding(), progress);
        closing = progress.closeasked();
    }
    if (!closing)
        return read;
    // Closing the window ends the editor at once, also while a file is read: what was read goes.
    root->close();
    return closedread(path);
}

void TextEditor::setmenusenabled(bool on)
{
    for (QMenu *menu : {filemenu, editmenu, helpmenu}) {
        menu->menuAction()->setEnabled(on);
        for (QAction *entry : menu->actions())
            entry->setEnabled(on);
    }
}

void TextEditor::seteditmode()
{
    txtarea->setreadonly(false);
}

void TextEditor::setviewmode()
{
    txtarea->setreadonly(true);
}

void TextEditor::keeptext()
{
    keptcaret = txtarea->caret();
}

void TextEditor::restoretext()
{
    txtarea->setdocument(document.get());
    txtarea->setcaret(keptcaret);
    txtarea->setFocus(Qt::OtherFocusReason);
}

void TextEditor::endhelp()
{
    helpshown = false;
    helpdocument->setbuffer(TextBuffer());
    keptcaret = 0;
}

void TextEditor::keephelp()
{
    if (helpshown)
        std::swap(document, helpdocument);
    endhelp();
}

void TextEditor::newfile(QKeyEvent *)
{
    if (working)
        return;
    seteditmode();
    showtext(TextBuffer());
    filename.clear();
    ondisk = {};
    endhelp();
    settitle(u"New File Created"_s);
}

void TextEditor::openfile(QKeyEvent *)
{
    if (working)
        return;
    seteditmode();
    const QString path = choosefile(false);
    if (!path.isEmpty())
        showfile(path);
}

void TextEditor::showfile(const QString &path)
{
    // The whole file is read and decoded before the text area is touched: a failed or stopped open
    // loses nothing. A stop is the user's choice, not an error.
    TextFile::Decoded read = readfile(path, u"Opening"_s);
    if (!read.ok()) {
        if (!read.stopped())
            prompts.error(root, read.error());
        return;
    }
    showtext(read);
    filename = path;
    ondisk = read.stamp;
    endhelp();
    settitle(u"Opened Successfully"_s);
    offerkeptcopy(path);
}

// After a save that did not finish, the file on screen may be cut short: the user hears of every
// copy of its old text at once, and may open the newest instead.
void TextEditor::offerkeptcopy(const QString &path)
{
    const QStringList copies = TextFile::keptcopies(path);
    if (!copies.isEmpty() && prompts.offer(root, u"Kept Copy"_s, keptcopynote(path, copies), u"Open Copy"_s))
        showfile(copies.constFirst());
}

void TextEditor::savefile(QKeyEvent *)
{
    if (working)
        return;
    seteditmode();
    // A help document on screen must never be written over the user's file.
    if (filename.isEmpty() || helpshown) {
        saveasfile();
        return;
    }
    if (writeto(filename, ondisk))
        settitle(u"Saved Successfully"_s);
}

void TextEditor::saveasfile(QKeyEvent *)
{
    if (working)
        return;
    seteditmode();
    const QString path = choosefile(true);
    if (path.isEmpty() || !writeto(path))
        return;
    filename = path;
    keephelp();
    settitle(u"Saved Successfully"_s);
}

// The file dialog's answer, or none when the user pressed Escape in the window once it had closed:
// a file dialog may still take events after its Return, before the work it starts can hear a
// stop, and a stop asked for then stops that work before it starts.
QString TextEditor::choosefile(bool save)
{
    const EscapeWatch escape(root);
    const QString path = save ? prompts.savepath(root, dialogfolder()) : prompts.openpath(root, dialogfolder());
    return escape.pressed ? QString() : path;
}

// The file dialogs start beside the current file, or in the home folder: never in the program's own
// folder, where a stray Enter in Save As would write into the installation.
QString TextEditor::dialogfolder() const
{
    return filename.isEmpty() ? QDir::homePath() : QFileInfo(filename).absolutePath();
}

TextEditor::Written TextEditor::save(const QString &path, const Files::Stamp &expected)
{
    const Working guard(*this);
    const BusyPointer busy;
    WorkProgress progress(root, prompts, u"Saving"_s, path);
    Written written;
    written.saved = TextFile::save(path, txtarea->buffer().spans(), expected, TextFile::localeencoding(), progress);
    written.stopped = progress.stopped();
    written.closing = progress.closeasked();
    return written;
}

bool TextEditor::writeto(const QString &path, const Files::Stamp &expected)
{
    Written written = save(path, expected);
    // Another program changed the file since the editor read or wrote it, and nothing was written:
    // writing over it would lose that change unasked.
    if (written.saved.changed) {
        const QString question = u"'%1' was changed on disk by another program since it was opened or saved. Write "
                                 u"over it?"_s.arg(withcontrolpictures(path));
        if (!prompts.yesno(root, u"File Changed"_s, question))
            return false;
        written = save(path, {});
    }
    const QString error = written.saved.error();
    if (written.closing)
        return closeafter(error, written.stopped);
    // A stopped save left the file as it was, and the user knows: no error box.
    if (!error.isEmpty() && !written.stopped)
        prompts.error(root, error);
    if (error.isEmpty())
        ondisk = written.saved.stamp;
    return error.isEmpty();
}

// The window was closed during a save, which stopped or, past its last safe moment, ran to its end:
// the editor ends at once, as closing the window does, and the command does nothing more. A save
// that failed after all says why on standard error, as no box can show it now.
bool TextEditor::closeafter(const QString &error, bool stopped)
{
    if (!error.isEmpty() && !stopped)
        std::fprintf(stderr, "%s\n", qPrintable(error));
    root->close();
    return false;
}

void TextEditor::exit(QKeyEvent *)
{
    if (working)
        return;
    if (prompts.yesno(root, u"Exit Warning"_s, u"Your unsaved work will be lost!"_s))
        root->close();
}

void TextEditor::cut(QKeyEvent *)
{
    if (working)
        return;
    seteditmode();
    txtarea->cut();
}

void TextEditor::copy(QKeyEvent *)
{
    if (working)
        return;
    seteditmode();
    txtarea->copy();
}

void TextEditor::paste(QKeyEvent *)
{
    if (working)
        return;
    seteditmode();
    txtarea->paste();
}

void TextEditor::undo(QKeyEvent *)
{
    if (working)
        return;
    seteditmode();
    // Over a help document, the text it replaced comes back as it was, saved or not.
    if (helpshown) {
        restoretext();
        endhelp();
        settitle(u"Undone Successfully"_s);
        return;
    }
    if (filename.isEmpty()) {
        showtext(TextBuffer());
        settitle(u"Undone Successfully"_s);
        return;
    }
    // Read in full first, like Open: a revert that fails or is stopped keeps the text on screen.
    TextFile::Decoded read = readfile(filename, u"Reverting"_s);
    if (!read.ok()) {
        if (!read.stopped())
            prompts.error(root, read.error());
        return;
    }
    showtext(read);
    ondisk = read.stamp;
    settitle(u"Undone Successfully"_s);
}

void TextEditor::infoabout()
{
    if (working)
        return;
    prompts.info(root, u"About Quorrel Editor"_s,
                 u"Quorrel Editor\n"
                 u"v0.0.1 - BETA\n"
                 u"Made by the Quorrel Editor developers, 2026\n"
                 u"Licensed under the GNU GPL v3: https://www.gnu.org/licenses/gpl-3.0.html"_s);
}

void TextEditor::indepthabout()
{
    if (working)
        return;
    showhelp(u"assets/texts/readme-message.txt"_s, u"Opened README"_s);
}

void TextEditor::licenseread()
{
    if (working)
        return;
    showhelp(u"assets/texts/license.txt"_s, u"Opened GNU GPL 3 License"_s);
}

void TextEditor::manual()
{
    if (working)
        return;
    showhelp(u"assets/texts/manual.txt"_s, u"Opened Manual"_s);
}

void TextEditor::showhelp(const QString &path, const QString &status)
{
    seteditmode();
    TextFile::Decoded read = TextFile::read(path);
    if (!read.ok()) {
        // Help is not worth a message box; the reason goes to standard error and work goes on.
        std::fprintf(stderr, "%s\n", qPrintable(read.error()));
        return;
    }
    if (!helpshown)
        keeptext();
    helpdocument->setbuffer(std::move(read.buffer));
    txtarea->setdocument(helpdocument.get());
    txtarea->setFocus(Qt::OtherFocusReason);
    setviewmode();
    helpshown = true;
    settitle(status);
}
