// TextEditor: the editor window and its commands.
//
// The map of the house, every room with what it owns, is kept in one place: the README's Layout.
// main.cpp constructs this class on the main window and runs the event loop; a StartupError ends
// the process before any window. This class builds the window, holds the current file name and the
// text area's mode, and has one member function per command.
//
// A command runs from a menu entry or from a key bound on the text area by shortcuts(). It switches
// the text area to edit mode first (File and Edit commands), asks through Prompts, lets textfile do
// the reading or writing, updates the window, and reports a success through settitle(). Bytes go
// one way: a file's bytes are read into a block that becomes the text area's buffer as it is, and
// a save writes the buffer's spans, about one a chunk; the text is never copied whole on the way.
//
// Long work (reading and writing files) turns the event loop as it goes, so that the window stays
// painted and the user can stop it. Nothing may start meanwhile: the work may be writing the text
// on screen. WorkProgress keeps the user's input out of the window, and a Working guard disables
// every menu entry (which refuses a screen reader's press too), makes every command return at once
// and keeps the text read-only, until the work is over.
//
// The keyboard: nothing has the focus at start; a click or Tab gives it to the text area, and a
// command that fills the text area leaves it there. The menus open with F10 or Alt and their access
// keys; they show each command's key but bind none, so the keys act only in the text area.
//
// The user's text is one document and a help document another: showing help hands the text area
// the help document, and Undo over help hands it the user's document again, with its caret. Nothing
// of the user's text moves meanwhile, so whatever refers to it (the primary selection) stays valid.
// New, Open and a successful Save As let the help document go.
#pragma once

#include "document/textdocument.h"
#include "files/textfile.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

class Prompts;
class QEvent;
class QKeyEvent;
class QLabel;
class QMainWindow;
class QMenu;
class QMenuBar;
class TextView;
struct Config;

// The editor cannot start: the configuration or the icon is missing or unusable.
class StartupError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TextEditor : public QObject
{
    Q_OBJECT

public:
    // Prints the start-up notice, reads the configuration and builds the window on root (not shown).
    // Throws StartupError when the configuration or the icon cannot be used.
    TextEditor(QMainWindow *root, Prompts &prompts);

    // Status line: status, " | ", the file part; window title: "Quorrel Editor v0.0.1 - " and the file part.
    void settitle(const QString &status);

    void newfile(QKeyEvent *event = nullptr);
    void openfile(QKeyEvent *event = nullptr);
    void savefile(QKeyEvent *event = nullptr);
    void saveasfile(QKeyEvent *event = nullptr);
    void exit(QKeyEvent *event = nullptr);

    void cut(QKeyEvent *event = nullptr);
    void copy(QKeyEvent *event = nullptr);
    void paste(QKeyEvent *event = nullptr);
    void undo(QKeyEvent *event = nullptr);

    void infoabout();
    void indepthabout();
    void licenseread();
    void manual();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using Command = void (TextEditor::*)(QKeyEvent *);
    class Working;
    struct CommandKey;
    static const std::vector<CommandKey> &commandkeys();

    void placewindow();
    void loadicon();
    void createtitlebar();
    void createmenus();
    void createtextarea(const Config &config);
    void shortcuts();
    bool tabtotextarea(QKeyEvent *key);
    bool runcommandkey(QKeyEvent *key);

    // The few operations the commands need from the text area.
    void showtext(TextBuffer text);
    void showtext(TextFile::Decoded &read);
    TextFile::Decoded readfile(const QString &path, const QString &work);  // work: "Opening", shown while it takes long
    void setmenusenabled(bool on);
    void seteditmode();
    void setviewmode();

    // The user's document and its caret, kept while help documents are shown.
    void keeptext();
    void restoretext();
    void endhelp();  // New, Open and Undo: the text area holds the user's document again
    void keephelp();  // a successful Save As: the help document shown becomes the user's

    void showfile(const QString &path);  // Open once the file is chosen
    void offerkeptcopy(const QString &path);
    void showhelp(const QString &path, const QString &status);
    // A save of the text area's text, with its progress.
    struct Written
    {
        Files::Saved saved;
        bool stopped = false;  // the user stopped it
        bool closing = false;  // the window was closed while it ran
    };
    Written save(const QString &path, const Files::Stamp &expected);
    // expected: what the file was when it was opened or saved; a file that is no longer that is
    // written over only if the user says so.
    bool writeto(const QString &path, const Files::Stamp &expected = {});
    bool closeafter(const QString &error, bool stopped);
    QString choosefile(bool save);
    QString dialogfolder() const;

    QMainWindow *root;
    Prompts &prompts;
    QString filename;  // empty: untitled
    Files::Stamp ondisk;  // the current file as it was when opened, reverted or saved
    bool helpshown = false;  // the text area holds a help document, not the current file's text
    bool working = false;  // long work runs: every command returns at once
    // The user's text, shown unless a help document is, and the help document while helpshown.
    std::unique_ptr<TextDocument> document = std::make_unique<TextDocument>();
    std::unique_ptr<TextDocument> helpdocument = std::make_unique<TextDocument>();
    qsizetype keptcaret = 0;  // while helpshown: the caret in the user's text
    QLabel *titlebar = nullptr;
    QMenuBar *menubar = nullptr;
    QMenu *filemenu = nullptr;
    QMenu *editmenu = nullptr;
    QMenu *helpmenu = nullptr;
    TextView *txtarea = nullptr;
    std::map<int, Command> bindings;  // key combination -> command, bound by shortcuts() on the text area
};
