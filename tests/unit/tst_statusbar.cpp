#include "TestApplication.h"
#include "Unit1.h"

#include <QLabel>
#include <QStatusBar>

// The player window's status bar shows each panel's text whole in its designed width, at the
// scale the session runs at (see CMakeLists.txt).
class TestStatusBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        TApplication::instance()->createForm(Form1);
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
    }

    void panelsShowTheirTextsWhole_data()
    {
        QTest::addColumn<int>("panel");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("width");
        const int widths[] = {80, 40, 90, 80, 50};
        int left = 0;
        for (int panel = 0; panel < 5; left += widths[panel], ++panel)
            QTest::addRow("panel %d", panel + 1) << panel << left << widths[panel];
    }

    void panelsShowTheirTextsWhole()
    {
        QFETCH(int, panel);
        QFETCH(int, left);
        QFETCH(int, width);
        const QList<QLabel *> panels = Form1->findChild<QStatusBar *>("StatusBar1")->findChildren<QLabel *>();
        QCOMPARE(panels.size(), 5);
        QLabel *label = panels.at(panel);
        // Each panel keeps its designed place and width, two pixels apart from the next.
        QCOMPARE(label->x(), left);
        QCOMPARE(label->width(), width - 2);

        // The text, in the font it is drawn with, against the room inside the bevel after the indent.
        const QFontMetricsF metrics(label->font(), label);
        const qreal room = label->contentsRect().width() - 2 * label->margin() - label->indent();
        QVERIFY2(label->indent() >= 0, "the indent is left to the style");
        QVERIFY2(metrics.horizontalAdvance(label->text()) <= room,
                 qPrintable(QStringLiteral("\"%1\" needs %2 pixels in %3 (font %4)")
                                .arg(label->text())
                                .arg(metrics.horizontalAdvance(label->text()))
                                .arg(room)
                                .arg(QFontInfo(label->font()).family())));
    }
};

ZAMREL_TEST_MAIN(TestStatusBar)
#include "tst_statusbar.moc"
