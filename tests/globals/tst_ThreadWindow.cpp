/*
 * Tests a progress window that appears only when work lasts longer than a delay, then fades in.
 * Most tests replace its time source with a clock moved by hand and call Pump, so the stages can
 * be checked at exact milliseconds without waiting. Layout, default size and bar fill are also
 * checked as plain calculations, and the bar once more by counting painted pixels. One test uses
 * real time and a second thread to show that the window comes up through its own timer.
 */
#include "globals/ThreadWindow.h"
#include "platform/BackgroundWork.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QTest>
#include <QThread>
#include <QWidget>

namespace {

// A clock the test moves by hand.
struct FakeClock
{
    qint64 ms = 0;
    TThreadWindow::Clock clock()
    {
        // The function reads ms at each call, so a later change takes effect at once. It holds a
        // pointer to this object, which is why the tests declare the clock before the window and
        // so destroy it after.
        return [this] { return ms; };
    }
};

// Right and bottom lie just outside the rectangle, so ltrb(8, 8, 40, 40) is 32 by 32. Building a
// QRect from two corner points would include the second corner and be one pixel larger each way.
QRect ltrb(int l, int t, int r, int b)
{
    return QRect(l, t, r - l, b - t);
}

// Pixels of the bar's middle row painted in the bar colour.
int filledPixels(qint16 position, int innerWidth)
{
    const QColor background(1, 2, 3);
    // Time stands still at 0, so the window itself never comes up; Paint draws straight onto the
    // image.
    TThreadWindow w(QStringLiteral("x"), [] { return qint64(0); });
    w.SetBackColor(background);
    // Without an icon the bar starts at the left margin, which the client width worked out below
    // relies on.
    w.SetIconSize(0);
    w.SetPosition(position);
    // The bar is the client width less 8 on each side, its inner part 1 less on each side.
    const QRect client(0, 0, innerWidth + 18, 60);
    QImage image(client.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The painter lives in a block of its own so that painting has ended before the pixels are
        // read.
        QPainter painter(&image);
        w.Paint(painter, client);
    }
    const QColor bar = QGuiApplication::palette().color(QPalette::Light);
    int count = 0;
    for (int x = 0; x < image.width(); ++x) {
        // In a client 60 high the bar runs from 44 to 52, so row 48 crosses its middle and avoids
        // the upper and lower border.
        if (QColor(image.pixel(x, 60 - 12)).rgb() == bar.rgb())
            ++count;
    }
    return count;
}

} // namespace

class TestThreadWindow : public QObject
{
    Q_OBJECT
private slots:
    void intToPosition_data()
    {
        QTest::addColumn<qint32>("value");
        QTest::addColumn<qint16>("expected");
        QTest::newRow("-1 no bar") << -1 << qint16(-1);
        QTest::newRow("0") << 0 << qint16(0);
        QTest::newRow("1000") << 1000 << qint16(1000);
        QTest::newRow("largest") << 32767 << qint16(32767);
        QTest::newRow("smallest") << -32768 << qint16(-32768);
        QTest::newRow("too large") << 70000 << qint16(32767);
        // Values below the range also become 32767, the same as those above it. They thus show a
        // full bar and not a missing one.
        QTest::newRow("too small") << -32769 << qint16(32767);
    }
    void intToPosition()
    {
        QFETCH(qint32, value);
        QFETCH(qint16, expected);
        QCOMPARE(TThreadWindow::IntToPosition(value), expected);
    }

    void progressFill_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("inner");
        QTest::addColumn<int>("expected");
        // 500 thousandths of 101 pixels are 50.5, rounded up to 51.
        QTest::newRow("half of 101 rounds up") << 500 << 101 << 51;
        QTest::newRow("full") << 1000 << 101 << 101;
        QTest::newRow("above 1000 is full") << 32767 << 101 << 101;
        QTest::newRow("nothing yet") << 0 << 101 << 0;
        // 4 thousandths of 100 pixels are 0.4 and round to nothing; 5 give 0.5 and already paint
        // one pixel.
        QTest::newRow("under half a pixel") << 4 << 100 << 0;
        QTest::newRow("half a pixel") << 5 << 100 << 1;
        QTest::newRow("no bar") << -1 << 101 << 0;
        QTest::newRow("no room") << 500 << 0 << 0;
    }
    void progressFill()
    {
        QFETCH(int, position);
        QFETCH(int, inner);
        QFETCH(int, expected);
        QCOMPARE(TThreadWindow::ProgressFill(position, inner), expected);
    }

    // Repeats some of the calculated cases through real painting, to show that Paint fills as many
    // pixels as ProgressFill says.
    void paintedBar()
    {
        QCOMPARE(filledPixels(500, 101), 51);
        QCOMPARE(filledPixels(32767, 101), 101);
        QCOMPARE(filledPixels(0, 101), 0);
        QCOMPARE(filledPixels(-1, 101), 0);
    }

    void layout()
    {
        const QRect client(0, 0, 200, 60);
        // Without a bar the text takes the height beside the icon.
        auto plain = TThreadWindow::CalcLayout(client, 32, -1);
        // The icon starts after a margin of 8 and ends at 40; another gap of 8 puts the text at
        // 48. The margin on the far side gives 200 - 8 = 192 and 60 - 8 = 52.
        QCOMPARE(plain.icon, ltrb(8, 8, 40, 40));
        QVERIFY(plain.progress.isEmpty());
        QCOMPARE(plain.text, ltrb(48, 8, 192, 52));

        // A bar comes in below the text, beside the icon, within the same window.
        auto bar = TThreadWindow::CalcLayout(client, 32, 0);
        // The bar is 8 high and ends at the bottom margin, 52, so it starts at 44. The text gives
        // way to 43, leaving one pixel between them.
        QCOMPARE(bar.progress, ltrb(48, 44, 192, 52));
        QCOMPARE(bar.text, ltrb(48, 8, 192, 43));

        // A tall window: the bar lies below the icon and spans the whole width.
        auto tall = TThreadWindow::CalcLayout(QRect(0, 0, 200, 100), 32, 0);
        QCOMPARE(tall.progress, ltrb(8, 84, 192, 92));

        // No icon: text and bar start at the left margin.
        auto bare = TThreadWindow::CalcLayout(client, -1, 0);
        QCOMPARE(bare.icon.size(), QSize(0, 0));
        QCOMPARE(bare.progress, ltrb(8, 44, 192, 52));
        QCOMPARE(bare.text, ltrb(8, 8, 192, 43));
    }

    void defaultBounds()
    {
        // Centred across; the centre at a third of the screen's height.
        const QSize screen(1200, 900);
        // The width is 300 for the text, 32 for the icon and three gaps of 8, so 356, and the left
        // edge is (1200 - 356) / 2 = 422. The icon is taller than the text, so the height is 32 +
        // 16 = 48, centred on 900 / 3 = 300.
        QCOMPARE(TThreadWindow::CalcDefaultBounds(screen, QSize(300, 20), 32, -1), ltrb(422, 276, 778, 324));
        // A bar adds 16 to the height, from 48 to 64, and the centre stays at 300.
        QCOMPARE(TThreadWindow::CalcDefaultBounds(screen, QSize(300, 20), 32, 0), ltrb(422, 268, 778, 332));
        // Without an icon its gap goes too: 300 + 16 = 316 wide, and the text alone sets the
        // height, 50 + 16 = 66.
        QCOMPARE(TThreadWindow::CalcDefaultBounds(screen, QSize(300, 50), 0, -1), ltrb(442, 267, 758, 333));
    }

    void shortWorkShowsNothing()
    {
        FakeClock clock;
        {
            TThreadWindow w(QString(), clock.clock());
            // The loop includes 500 itself: the delay has to be exceeded, not just reached.
            for (clock.ms = 0; clock.ms <= 500; clock.ms += 50) {
                w.SetPosition(TThreadWindow::IntToPosition(qint32(clock.ms)));
                QVERIFY(!w.window());
            }
            QCOMPARE(w.GetText(), TThreadWindow::defaultText());
        }
        // Checked once w is gone, so that its destruction is covered as well.
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    void showsAfterTheDelayAndFadesIn()
    {
        FakeClock clock;
        TThreadWindow w(QString(), clock.clock());
        clock.ms = 501;
        w.Pump();
        QWidget *window = w.window();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(window->windowFlags() & Qt::WindowDoesNotAcceptFocus);
        QVERIFY(window->testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(w.fading());
        QVERIFY(window->windowOpacity() < 0.05);
        QCOMPARE(window->geometry(), w.GetBounds());

        clock.ms = 1001;
        w.Pump();
        // The window came up at 501, so 1001 is halfway through a fade of 1000 ms. Opacity moves
        // in steps of 1/255, hence the tolerance.
        QVERIFY(qAbs(window->windowOpacity() - 128.0 / 255) < 0.01);

        clock.ms = 1501;
        w.Pump();
        QVERIFY(!w.fading());
        QCOMPARE(window->windowOpacity(), 1.0);
    }

    void textShapesTheDefaultWindow()
    {
        // The bounds are returned by value because the window ends with the lambda. The results
        // are only compared with one another, as the exact sizes depend on the font.
        auto shownBounds = [](const QString &text) {
            FakeClock clock;
            TThreadWindow w(text, clock.clock());
            clock.ms = 600;
            w.Pump();
            return w.GetBounds();
        };
        const QRect one = shownBounds(QStringLiteral("Строка"));
        const QRect three = shownBounds(QStringLiteral("Строка\nСтрока\nСтрока"));
        const QRect wide = shownBounds(QString(60, QLatin1Char('W')));
        QVERIFY(three.height() > one.height());
        QVERIFY(wide.width() > one.width());
    }

    void propertyCodes()
    {
        FakeClock clock;
        TThreadWindow w(QString(), clock.clock());
        QVariant value;
        // SendProperty returns 1 when something changed and 0 when the code is unknown or the
        // value is already set. A value of the wrong type throws instead.
        QCOMPARE(w.SendProperty(11, 1), 0);
        QCOMPARE(w.SendProperty(0, 1), 0);
        QVERIFY(!w.QueryProperty(11, value));

        QCOMPARE(w.SendProperty(TThreadWindow::pcAlpha, 255), 0); // already 255
        QCOMPARE(w.SendProperty(TThreadWindow::pcAlpha, 200), 1);
        QVERIFY(w.QueryProperty(TThreadWindow::pcAlpha, value));
        QCOMPARE(value.toInt(), 200);
        QVERIFY_THROWS_EXCEPTION(platform::ERangeError, w.SetAlpha(256));

        QCOMPARE(w.SendProperty(TThreadWindow::pcText, QStringLiteral("Идёт загрузка")), 1);
        QVERIFY(w.QueryProperty(TThreadWindow::pcText, value));
        QCOMPARE(value.toString(), QStringLiteral("Идёт загрузка"));

        QCOMPARE(w.SendProperty(TThreadWindow::pcBounds, QRect(10, 20, 300, 80)), 1);
        QCOMPARE(w.GetBounds(), QRect(10, 20, 300, 80));
        QVERIFY_THROWS_EXCEPTION(EThreadWindow, w.SendProperty(TThreadWindow::pcBounds, QStringLiteral("x")));
        QVERIFY_THROWS_EXCEPTION(EThreadWindow, w.SendProperty(TThreadWindow::pcIconSize, QStringLiteral("x")));

        QCOMPARE(w.SendProperty(TThreadWindow::pcBackColor, QColor(Qt::red)), 1);
        QCOMPARE(w.GetBackColor(), QColor(Qt::red));
        QCOMPARE(w.SendProperty(TThreadWindow::pcActive, false), 1);
        QVERIFY(w.QueryProperty(TThreadWindow::pcActive, value));
        QVERIFY(!value.toBool());
    }

    void hiddenAndShownAgain()
    {
        FakeClock clock;
        TThreadWindow w(QString(), clock.clock());
        // Two steps are needed: the fade is timed from the moment the window appears, so the first
        // Pump shows it at 2000 and the second, 1500 ms later, finds the fade finished.
        clock.ms = 2000;
        w.Pump();
        clock.ms = 3500;
        w.Pump();
        QVERIFY(w.window());
        QVERIFY(!w.fading());

        // Alpha 0 after the fade-in hides the window.
        QVERIFY(w.SetAlpha(0));
        QVERIFY(!w.GetActive());
        QVERIFY(!w.window());

        // Shown again: full opacity as the target, the delay and the fade-in once more.
        w.SetActive(true);
        // Alpha was 0 from the hiding and has to return to 255, otherwise the window would come
        // back invisible.
        QCOMPARE(w.GetAlpha(), 255);
        // The delay runs anew from 3500: at 3900 only 400 ms have passed, at 4100 it is 600.
        clock.ms = 3900;
        w.Pump();
        QVERIFY(!w.window());
        clock.ms = 4100;
        w.Pump();
        QVERIFY(w.window());
        QVERIFY(w.fading());
    }

    // Work off the window's thread writes the position from there and never pumps; the window
    // comes up by its own timer while the window's thread only runs its event loop.
    void positionWrittenByWorkOffTheWindowsThread()
    {
        // No clock is handed in, because the window's timer has to work in real time here.
        TThreadWindow w;
        bool workOffThread = false;
        platform::BackgroundWork::run([&](platform::BackgroundProgress &) {
            // The result is stored and checked later on the test's own thread, as a failing
            // QVERIFY in here would only leave the lambda.
            workOffThread = QThread::currentThread() != qApp->thread();
            w.SetPosition(300);
            // The work outlasts the delay by 200 ms, giving the timer room to fire while the work
            // still runs.
            QThread::msleep(TThreadWindow::ShowDelay + 200);
        });
        QVERIFY(workOffThread);
        QCOMPARE(w.Position(), qint16(300));
        QVERIFY(w.window());
        QVERIFY(w.window()->isVisible());
    }

    void positionChangesRepaintOnly()
    {
        FakeClock clock;
        TThreadWindow w(QString(), clock.clock());
        clock.ms = 600;
        w.Pump();
        // Taken before the first position is set, while the window has no bar. A default size
        // calculated with a bar would be taller, so equal bounds show that the size is not worked
        // out again.
        const QRect before = w.GetBounds();
        clock.ms = 700;
        w.SetPosition(0);
        clock.ms = 800;
        w.SetPosition(500);
        // The bar arrives inside the window's existing size.
        QCOMPARE(w.GetBounds(), before);
        QCOMPARE(w.window()->geometry(), before);
        QCOMPARE(w.Position(), qint16(500));
    }
};

// Widgets need a full QApplication, so the variant without a GUI would not do here.
QTEST_MAIN(TestThreadWindow)
#include "tst_ThreadWindow.moc"
