#include "HandOffProcesses.h"
#include "MessageBoxWatcher.h"
#include "ProgramWindows.h"
#include "StandInDesktop.h"
#include "Unit3.h"
#include "TApplication.h"

#include <QPushButton>
#include <QTest>
#include <memory>

// A desktop with a web browser but no mail program: every mail command of the run fails, and
// each press shows the error once.
class TestMailUnavailable : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<StandInDesktop> m_desktop;
    MessageBoxWatcher m_boxes;

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_desktop = std::make_unique<StandInDesktop>(StandInDesktop::NoMailProgram);
        QCOMPARE(m_desktop->problem(), QString());
        QVERIFY(startProgramWindows());
        QVERIFY(showContactWindow());
    }

    void eachPressShowsTheErrorOnce_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("first author") << "Button1";
        QTest::newRow("second author") << "Button2";
        QTest::newRow("organisation") << "Button3";
        // The same button a second time: an earlier failure must not silence a later press.
        QTest::newRow("first author again") << "Button1";
    }

    void eachPressShowsTheErrorOnce()
    {
        QFETCH(QString, name);
        auto *button = Form3->findChild<QPushButton *>(name);
        QVERIFY(button);
        // The list of boxes is not emptied between rows, so each row counts from what it finds:
        // the second row starts at 1 and expects 2.
        const int shown = m_boxes.boxes().size();
        const QRect placed = Form3->geometry();

        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_boxes.boxes().size(), shown + 1, 20000);
        // The wait above ends as soon as the first box is there. Letting the hand-offs finish and
        // the queued events run gives a second box its chance to appear before the count is
        // compared again.
        QTRY_COMPARE_WITH_TIMEOUT(runningHandOffs(), 0, 20000);
        QCoreApplication::processEvents();
        QCOMPARE(m_boxes.boxes().size(), shown + 1);

        const MessageBoxWatcher::Box box = m_boxes.boxes().constLast();
        QCOMPARE(box.title, QStringLiteral("Error"));
        QCOMPARE(box.text, QStringLiteral("Error sending mail"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.modality, Qt::ApplicationModal);
        QVERIFY(MessageBoxWatcher::isCentredOnScreen(box, Form3));

        // The contact window stays as it was, and nothing was handed to the browser instead.
        QVERIFY(Form3->isVisible());
        QCOMPARE(Form3->geometry(), placed);
        QCOMPARE(Form3->focusWidget(), button);
        QCOMPARE(m_desktop->browserCalls(), QStringList());
        QCOMPARE(m_desktop->mailCalls(), QStringList());
    }
};

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    application.setTitle(QStringLiteral("Zamrel player"));
    // Declared after the application, so destroyed before it, along with the desktop and the box
    // watcher it holds.
    TestMailUnavailable test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mailunavailable.moc"
