// Where the main window goes: centred, halves truncated toward zero, negative offsets kept.
#include "placement.h"

#include <QTest>

// Checks the window's computed top-left corner against a table of screen sizes, each row running
// as its own case.
class tst_Placement : public QObject
{
    Q_OBJECT

private slots:
    void centresTruncatingTowardZero_data();
    void centresTruncatingTowardZero();
};

void tst_Placement::centresTruncatingTowardZero_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QPoint>("topleft");
    // The expected points fit an 800 by 780 window: (1920 - 800) / 2 = 560 and (1080 - 780) / 2 =
    // 150.
    QTest::newRow("1920x1080") << QSize(1920, 1080) << QPoint(560, 150);
    QTest::newRow("1366x768, top edge above the screen") << QSize(1366, 768) << QPoint(283, -6);
    QTest::newRow("1365 wide: 282.5 truncated") << QSize(1365, 768) << QPoint(282, -6);
    QTest::newRow("799 wide: -0.5 truncated to 0") << QSize(799, 779) << QPoint(0, 0);
    QTest::newRow("640x480: both negative") << QSize(640, 480) << QPoint(-80, -150);
    // Here -161 / 2 gives -80 and -299 / 2 gives -149; rounding down would give -81 and -150.
    QTest::newRow("odd negative: -0.5 - 80") << QSize(639, 481) << QPoint(-80, -149);
}

void tst_Placement::centresTruncatingTowardZero()
{
    QFETCH(QSize, screen);
    QFETCH(QPoint, topleft);
    QCOMPARE(Placement::topleft(screen), topleft);
}

QTEST_APPLESS_MAIN(tst_Placement)
#include "tst_placement.moc"
