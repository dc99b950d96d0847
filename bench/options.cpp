// The driver's command line: the options it takes and the help text that says what every figure
// means.
#include "options.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdio>

using namespace Qt::StringLiterals;

// Turns the command line into an Options value and holds the text that --help prints. When main is
// not running as a measuring child, it calls parse before it creates the QApplication: a nullopt
// ends the program with exit code 2, a set help flag prints helptext to stdout and ends it with 0,
// and any other result goes on to the driver. parse takes the arguments from left to right into
// one Options and gives up at the first it refuses, after a message on stderr. The help text is a
// raw string, so its quotes and line breaks are printed as they stand here.
const char helptext[] = R"(Usage: quorrel-bench [--quick] [--huge] [--runs N]

Drives the real editor on Qt's offscreen platform (on X11 in a private Xvfb server for the x11_
figures), one fresh process per measurement, on files it writes beside the program (fixed seed):
UTF-8 text in lines of 20 to 120 characters, about 5% of the characters multi-byte; prose in
paragraphs of 2 to 4 KB, each one line; NUL bytes. Prints a table, where a figure with an aim says
whether it met it, the aims missed, then one line per figure for machines:
"name seconds floor_seconds ratio peak_MB". It asserts nothing about time.

Options:
  --quick    small files only (1 MB; 1 KB of NUL bytes), one run, 3 repetitions of each key and
             scroll step: checks that every case still runs (CTest's bench_quick)
  --huge     adds a 1 GB file: open, save, every key with and without a screen reader, typing
             over all of it, the progress dialog, and opening it through the real window; and a
             6 GB file: open, save and every key. The 6 GB file is written once (about a minute)
             as bench-6GB.txt beside the program and taken again by the next run; delete it to
             get the disk back. --huge needs about 20 GB of free disk beside the program (the
             file, a save's new copy of it, the floor's copy) and about 8 GB of free memory (the
             6 GB text with its line index, in one process at a time)
  --runs N   processes per open, save, start-up and typing-over-everything figure, of which the
             median is kept (default 5)
  --help     this text

Figures, in seconds; every floor is measured in the same run on the same bytes:
  Aims are given as "aim ..." and met or MISSED; a figure with none has no aim.
  startup                 process start to the editor's window shown and idle;
                          floor: an empty 800x780 Qt window, shown and idle
  open_SIZE               the Open command to a painted first screen and an idle event loop;
                          floor: the faster of the two read floors below. The note gives the
                          peak memory above the idle editor (measured in the same process
                          just before the open), divided by the file's size
  read_floor_malloc_SIZE  reading the file's bytes into fresh memory from operator new
  read_floor_huge_SIZE    the same into a 2 MiB-aligned MADV_HUGEPAGE mapping (ByteBlock)
                          Aim at 6 GB: 3x the floor
  save_SIZE               the Save command; floor: writing and fsyncing the same bytes to a new
                          file. Aim at 6 GB: 1.5x the floor
  read_SIZE, write_SIZE   the file layer alone: TextFile::read, TextFile::write
  check_SIZE              the UTF-8 and line-end pass alone; check_ascii_SIZE over plain ASCII
  read_tail_100MB         (1MB with --quick) TextFile::read handed to a document, 20 times in one
                          process, each after 256 MB of other memory work (ordinary pages
                          taken, filled by the kernel and given back) and every third also
                          after a 2.5 s pause; the median, and read_tail_slowest_100MB the
                          slowest. Floor: read() into a fresh 2 MiB-aligned MADV_HUGEPAGE
                          mapping, measured the same way in between. The note gives what the
                          kernel did meanwhile (/proc/vmstat): compaction stalls, huge pages
                          allocated on faults, and faults that fell back to small pages.
                          Aim: 0.3 s for the slowest. No peak memory (the other work's counts)
  KEY_WHERE_SIZE          one action with the caret at the start, in the middle or at the end
                          of the file, timed to the synchronous repaint of the text area and
                          the events it posts; the median of 25, or of as many as 5 seconds
                          allow (the count and the slowest are in the note). Aim: 16 ms for
                          every repetition. Each action is timed only where it has something
                          to do. type: a character; backspace; down; pagedown; ctrl_end;
                          ctrl_home; wheel: one step of the mouse wheel down on the text;
                          resize: the window from 800x780 to 700x780 or back; far_type: the
                          first edit far from the last: with a character just typed at the end
                          (untimed, the last edit), Ctrl+Home and a
                          character, timed as one action. Keys on the 100 MB file, and with
                          --huge on the 1 GB and 6 GB ones (no a11y_ or replace_all at 6 GB)
  line_...                the same on a 10 MB file that is one line without a line break, and
                          with --huge on a 1 GB one (line_..._1GB)
  nul_line_...            the same on 10 MB of NUL bytes without a line break
  forced_breaks_KIND      not seconds: the rows of a 2 MB line (200 KB with --quick) that end
                          before greedy wrapping would end them, where the line's pieces of
                          layout meet, laid out whole at the text area's width and font. KIND:
                          prose, base64, nul, equals (one character repeated). Aim: 0
  a11y_...                the same with accessibility active and a screen reader's bridge
                          listening: it takes every event and reads what a bridge and a reader
                          read (the inserted and removed text; at a caret move the character,
                          word and line there; the selection; values, names and states). The
                          note gives the events and the characters read a key. On the 100 MB
                          file, the 1 GB one with --huge, and 10 MB of NUL bytes in lines of
                          up to 4000 (a11y_nul_) and as one line (a11y_nul_line_)
  paste_10MB_into_100MB   Ctrl+V of 10 MB of text on the clipboard, in the middle of a 100 MB
                          file, to the repaint
  replace_all_SIZE        one character typed over a selection of the whole text (made with
                          Ctrl+Shift+End), to the repaint; replace_all_backspace_SIZE then
                          Backspace. Aim: 50 ms at 100 MB, 0.5 s at 1 GB
  replace_all_rss_SIZE    in MB, not seconds: the resident memory after both, against the idle
                          editor's plus the text left (the floor column). The idle editor is the
                          same process before the open, once it has shown the file's first
                          64 KB and deleted them the same way, so that the fonts any such text
                          loads count on both sides; the note also gives the memory before it
                          showed any text, PSS and the anonymous part. Aim: within 10%
  x11_replace_all_...     the same three on Qt's X11 platform, where the selection is also the
                          primary selection, as on a desktop
  prose_SCROLL_WAY_SIZE   50 consecutive scroll steps on 50 MB of prose, timed to the repaint:
                          the median and the slowest, with how many moved the text and the
                          median distance in characters at the top left. SCROLL:
                          wheel (one notch), arrow (the scroll bar's arrow), pagekey (PageDown
                          or PageUp), pagebar (a page step of the scroll bar); WAY: down from
                          the start, down and up from the middle, up from the end. Aim: 16 ms
  line_SCROLL_WAY_10MB    the same on the 10 MB line
  progress_CMD_shown_SIZE a long Open or Save (CMD: open, save) from its start to its progress
                          dialog shown, as the editor's prompts hand it over once it is painted.
                          Aim: 500 ms (the dialog waits 400 ms by design; the note gives the time
                          past that). On the 1 MB file
                          with every read and write slowed to 16 KiB after a 12 ms pause
                          (SIZE: slow_1MB), and with --huge on the 1 GB file as it is
  progress_CMD_gap_SIZE   the longest time the dialog's label and bar stood still while it was
                          shown, from one change to the next or to its closing. Aim: 250 ms
  progress_CMD_escape_SIZE
                          in another run of the command, Escape on the dialog as soon as it shows,
                          to the command's return; the note says whether it stopped. Aim: 200 ms
  window_title_SIZE       the real editor binary on X11 in a private Xvfb with openbox: a click in
                          the text area, Ctrl+O, the file's path typed into the file dialog, then
                          from Return to the window's title naming the file, as xdotool
                          getwindowname sees it, asked every 50 ms (an upper bound by up to a
                          poll; the note gives a poll's cost); floor: open_SIZE of the run
  window_open_SIZE        the same to the first grab of a part of the text area (from the X
                          server, every few ms) that shows what it shows 1.5 s later (0.3 s on
                          small files), with a grab's cost. Aim: 1.3x open_SIZE. With --huge on
                          the 1 GB file, else on the 1 MB one
Peak MB is the process's peak resident memory (VmHWM).
)";

// The options on the command line; nullopt after printing why they are refused.
std::optional<Options> parse(int argc, char *argv[])
{
    // Starts from the member initialisers in options.h: no flag set and five runs, which is what
    // an empty command line returns. The help text states the default of --runs on its own, so a
    // change of one needs a change of the other.
    Options options;
    // Begins at 1 because argv[0] is the program's name. The index also moves inside the loop,
    // where --runs takes its value. Qt has not yet removed its own options from argv at this
    // point, so one such as -platform is refused like any other unknown word.
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView argument(argv[i]);
        // The view compares the characters, where comparing the bare pointers would not, and it
        // needs no copy because argv outlives it. The match is of the whole argument and by case:
        // --runs=3 or --Help fits no branch.
        if (argument == "--help" || argument == "-h") {
            // Sets a flag and reads on, so the arguments after it are still checked: "--help
            // --quick" prints the help, but "--help --foo" is refused with exit code 2.
            options.help = true;
        } else if (argument == "--quick") {
            // The run count is left alone here, since a later --runs could still overwrite it; it
            // is settled after the loop.
            options.quick = true;
        } else if (argument == "--huge") {
            // Independent of --quick: neither flag clears the other, so a caller can receive both
            // set.
            options.huge = true;
        } else if (argument == "--runs" && i + 1 < argc) {
            // toInt returns 0 for text it cannot convert and for a number too large for an int; ok
            // records that failure apart from the value.
            bool ok = false;
            // Stepping i here consumes the value, so that the loop does not then read it as an
            // option: for "--runs 3 --quick", i goes from 1 to 2 here and the loop's own step
            // takes it to --quick at 3. The branch's condition has already made sure that the next
            // element exists. When --runs is given twice, the last value stands.
            options.runs = QByteArray(argv[++i]).toInt(&ok);
            // At least one run is needed: with none, medians would start no process and return an
            // empty Results, which progressrows would report as a dialog that never showed.
            // "--runs --quick" also ends here, because --quick is taken as the value and is no
            // number.
            if (!ok || options.runs < 1) {
                // i already points at the value, so the message quotes what was typed after
                // --runs.
                std::fprintf(stderr, "quorrel-bench: --runs needs a whole number from 1 up, not '%s'\n", argv[i]);
                // options.runs already holds the refused number by now; returning nullopt keeps it
                // from reaching the driver.
                return std::nullopt;
            }
        } else {
            // A --runs that comes last also lands here, as its branch asks for a following
            // argument. So does --child anywhere but first, since main looks for it in argv[1]
            // alone.
            std::fprintf(stderr, "quorrel-bench: unknown argument '%s'\nTry 'quorrel-bench --help'.\n", argv[i]);
            // Whatever earlier arguments had set is dropped with options; a command line is taken
            // whole or not at all.
            return std::nullopt;
        }
    }
    // Done after the loop so that the order of the arguments does not matter: "--quick --runs 7"
    // and "--runs 7 --quick" both give 1. The value of --runs is still checked on the way, so
    // "--quick --runs 0" is refused.
    if (options.quick)
        options.runs = 1;
    // From here on runs is at least 1. help may be set along with other flags, so the caller has
    // to look at it before it starts any measurement.
    return options;
}
