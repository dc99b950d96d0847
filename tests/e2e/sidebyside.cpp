// The text view and a QPlainTextEdit side by side in one window of a real X server, alike in all
// that lays out text, for double_click.sh to double-click with a real mouse. The program leads: it
// asks for one double click at a time, at the left or the right quarter of a character in one
// widget, in the window's coordinates, and asks for the next once that widget has taken it. Each
// line it prints is tab-separated:
//   doubleclick X Y               a double click there, before the next line is read
//   selected CASE VIEW PLAIN      what each widget selected for one case (line breaks as \n)
//   missed CASE WIDGET            that widget saw no double click in three tries
//   done                          all cases were clicked; the program then ends
#include "view/textview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QStyleHints>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace {

constexpr QSize widgetsize{320, 200};
constexpr int margin = 4;  // around the text in the view, and so in QPlainTextEdit
constexpr int tries = 3;

const QStringList lines = {
    u"I am writing"_s, u"March. April"_s, u"a.b"_s, u"你好世界 hello"_s, u"don't stop"_s, u"x  y"_s,
};

// The characters double-clicked on each line, at both halves: word edges, a full stop, CJK, spaces.
const std::array<QList<int>, 6> clicked = {{
    {0, 1, 3, 4, 11},
    {4, 5, 6, 7},
    {0, 1, 2},
    {0, 1, 3, 4, 5},
    {2, 3, 4, 5},
    {0, 1, 2, 3},
}};

struct Case
{
    int line = 0;
    int character = 0;
    bool righthalf = false;

    QString name() const
    {
        return u"\"%1\": %2 quarter of '%3'"_s.arg(lines[line], righthalf ? u"right"_s : u"left"_s,
                                                   lines[line].mid(character, 1));
    }
    // Where the character starts in the text of all lines, in UTF-16 units.
    int offset() const
    {
        int start = 0;
        for (int before = 0; before < line; ++before)
            start += int(lines[before].size()) + 1;
        return start + character;
    }
};

QList<Case> allcases()
{
    QList<Case> cases;
    for (int line = 0; line < int(lines.size()); ++line) {
        for (const int character : clicked[line]) {
            for (const bool right : {false, true})
                cases += Case{line, character, right};
        }
    }
    return cases;
}

QString escaped(QString text)
{
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text.replace(u'\\', u"\\\\"_s).replace(u'\n', u"\\n"_s).replace(u'\t', u"\\t"_s);
}

// One of the two widgets, as the clicks and the answers need it.
struct Side
{
    QAbstractScrollArea *area = nullptr;
    QString name;
    QElapsedTimer sinceclick{};  // since the widget took its last double click
    int released = 0;  // mouse buttons released since the double click was asked for
    bool doubled = false;  // a double click came among them
};

class SideBySide : public QWidget
{
public:
    SideBySide();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Side &side() { return step % 2 == 0 ? ours : theirs; }
    void ask();
    void askwhenready();
    void taken(bool doubled);
    void answer();
    QRectF caretrect(int offset);
    QPoint target();
    void print(const QStringList &fields);

    TextView view;
    QPlainTextEdit plain;
    Side ours{.area = &view, .name = u"the text view"_s};
    Side theirs{.area = &plain, .name = u"QPlainTextEdit"_s};
    const QList<Case> cases = allcases();
    qsizetype step = -1;  // the case is step / 2, in the text view when even, in QPlainTextEdit when odd
    int tried = 0;
    QTextStream out{stdout};
};

SideBySide::SideBySide()
{
    setWindowTitle(u"Double clicks side by side"_s);
    const QString text = lines.join(u'\n');
    view.setbuffer(TextBuffer(text.toUtf8()));
    plain.setPlainText(text);
    plain.setFont(view.font());
    plain.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    plain.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    plain.setTabStopDistance(8 * QFontMetricsF(view.font()).horizontalAdvance(u' '));
    plain.document()->setDocumentMargin(margin);
    for (Side *each : {&ours, &theirs}) {
        each->area->setParent(this);
        each->area->setFrameShape(QFrame::NoFrame);
        each->area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        each->area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        each->area->viewport()->installEventFilter(this);
    }
    view.setGeometry(QRect(QPoint(0, 0), widgetsize));
    plain.setGeometry(QRect(QPoint(widgetsize.width() + 20, 0), widgetsize));
    setFixedSize(2 * widgetsize.width() + 20, widgetsize.height());
}

// The first click is asked for once the window has the keyboard: the window manager is done with it.
bool SideBySide::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && step < 0) {
        step = 0;
        askwhenready();
    }
    return QWidget::event(event);
}

bool SideBySide::eventFilter(QObject *watched, QEvent *event)
{
    if (step < 0 || step >= 2 * cases.size() || watched != side().area->viewport())
        return false;
    if (event->type() == QEvent::MouseButtonDblClick) {
        side().doubled = true;
    } else if (event->type() == QEvent::MouseButtonRelease && ++side().released == 2) {
        // After the widget has handled the release too.
        const bool doubled = side().doubled;
        QTimer::singleShot(0, this, [this, doubled] { taken(doubled); });
    }
    return false;
}

// A click soon after a double click near its point would be the third of a triple click, which
// selects the line: each widget is left alone between clicks for the double-click time, and a
// little longer, as the widget's own timer may be served late.
void SideBySide::askwhenready()
{
    const qint64 interval = QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100;
    const Side &next = side();
    const qint64 elapsed = next.sinceclick.isValid() ? next.sinceclick.elapsed() : interval;
    QTimer::singleShot(std::max<qint64>(0, interval - elapsed), this, &SideBySide::ask);
}

void SideBySide::ask()
{
    side().released = 0;
    side().doubled = false;
    const QPoint point = target();
    print({u"doubleclick"_s, QString::number(point.x()), QString::number(point.y())});
}

// Two clicks that were not taken as a double click (the machine held one of them up) are tried
// again; the answer comes once both widgets have taken theirs.
void SideBySide::taken(bool doubled)
{
    side().sinceclick.start();
    const Case &now = cases[step / 2];
    if (!doubled && ++tried < tries) {
        askwhenready();
        return;
    }
    if (!doubled)
        print({u"missed"_s, now.name(), side().name});
    tried = 0;
    if (step % 2 == 1)
        answer();
    ++step;
    if (step < 2 * cases.size()) {
        askwhenready();
        return;
    }
    print({u"done"_s});
    QCoreApplication::quit();
}

void SideBySide::answer()
{
    print({u"selected"_s, cases[step / 2].name(), escaped(QString::fromUtf8(view.selectedtext())),
           escaped(plain.textCursor().selectedText())});
}

// Where the widget clicked now shows the caret at an offset, in its viewport.
QRectF SideBySide::caretrect(int offset)
{
    if (step % 2 == 0)
        return view.caretrect(view.buffer().fromutf16(offset));
    QTextCursor cursor(plain.document());
    cursor.setPosition(offset);
    return plain.cursorRect(cursor);
}

// The quarter of the case's character that the widget's own geometry puts it at, in the window.
QPoint SideBySide::target()
{
    const Case &now = cases[step / 2];
    const QRectF from = caretrect(now.offset());
    const QRectF to = caretrect(now.offset() + 1);
    const QPointF point(from.x() + (to.x() - from.x()) * (now.righthalf ? 0.75 : 0.25), from.center().y());
    return side().area->viewport()->mapTo(this, point.toPoint());
}

void SideBySide::print(const QStringList &fields)
{
    out << fields.join(u'\t') << Qt::endl;
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    SideBySide window;
    window.show();
    return application.exec();
}
