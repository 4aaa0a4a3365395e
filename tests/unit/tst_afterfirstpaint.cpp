/*
 * Checks that AfterFirstPaint::run holds its callback back until the window has painted, calls it
 * once, and drops it if the context object is deleted first.
 */
#include "TestApplication.h"
#include "AfterFirstPaint.h"

#include <QWidget>

namespace {

class CountedPaints : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

} // namespace

// Work that waits for a window's first paint.
class TestAfterFirstPaint : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theWorkRunsOnceAfterTheFirstPaint()
    {
        CountedPaints window;
        QObject context;
        int runs = 0;
        int paintsBefore = 0;
        AfterFirstPaint::run(&window, &context, [&] {
            ++runs;
            paintsBefore = window.paints;
        });
        // Turning the event loop must not start the work while the window is still hidden.
        QCoreApplication::processEvents();
        QCOMPARE(runs, 0);

        window.show();
        QTRY_COMPARE(runs, 1);
        // The count was taken inside the callback, so it shows that a paint came before the work.
        QVERIFY(paintsBefore >= 1);
        window.update();
        window.repaint();
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);
    }

    void nothingRunsWhenTheContextIsGone()
    {
        QWidget window;
        auto *context = new QObject;
        bool ran = false;
        AfterFirstPaint::run(&window, context, [&] { ran = true; });
        delete context;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Forces one more paint, at which a callback still pending could have run.
        window.repaint();
        QCoreApplication::processEvents();
        QVERIFY(!ran);
    }
};

ZAMREL_TEST_MAIN(TestAfterFirstPaint)
#include "tst_afterfirstpaint.moc"
