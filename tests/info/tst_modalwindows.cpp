#include "ModalWindowProbe.h"
#include "ProgramWindows.h"
#include "StandInDesktop.h"
#include "TestApplication.h"
#include "Unit1.h"
#include "Unit3.h"
#include "TMediaPlayer.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <memory>

// While a modal window of the program is open, the player window's menus take no keys from
// anywhere: the open dialog, the error box and the mail error box keep the shortcuts to themselves.
class TestModalWindows : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<StandInDesktop> m_desktop;

    // Brings up a modal window as the user does; returns once it has been closed or, for a box
    // that comes later from the event loop, once the command has started.
    static void open(const QString &window)
    {
        if (window == "open dialog") {
            QTest::mouseClick(Form1->findChild<QPushButton *>("btnOtvor"), Qt::LeftButton);
        } else if (window == "error box") {
            // Space on the transport bar with no file open: "No MCI device open".
            auto *transportBar = Form1->findChild<TMediaPlayer *>("MediaPlayer");
            transportBar->setFocus();
            QTest::keyClick(transportBar, Qt::Key_Space);
        } else {
            // The desktop has no mail program.
            QVERIFY(showContactWindow());
            QTest::mouseClick(Form3->findChild<QPushButton *>("Button1"), Qt::LeftButton);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_desktop = std::make_unique<StandInDesktop>(StandInDesktop::NoMailProgram);
        QCOMPARE(m_desktop->problem(), QString());
        QVERIFY(startProgramWindows());
    }

    void init()
    {
        Form1->show();
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
    }

    void keysInAModalWindowRunNoCommand_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("modalClass");
        QTest::addColumn<QKeyCombination>("keys");
        const struct
        {
            const char *name;
            const char *modalClass;
        } windows[] = {{"open dialog", "QFileDialog"}, {"error box", "QMessageBox"}, {"mail error box", "CentredMessageBox"}};
        const struct
        {
            const char *name;
            QKeyCombination keys;
        } keys[] = {{"Ctrl+O", Qt::ControlModifier | Qt::Key_O},
                    {"Shift+F4", Qt::ShiftModifier | Qt::Key_F4},
                    {"Alt+S", Qt::AltModifier | Qt::Key_S}};
        for (const auto &window : windows) {
            for (const auto &key : keys)
                QTest::addRow("%s, %s", window.name, key.name) << window.name << window.modalClass << key.keys;
        }
    }

    void keysInAModalWindowRunNoCommand()
    {
        QFETCH(QString, window);
        QFETCH(QString, modalClass);
        QFETCH(QKeyCombination, keys);
        QList<QSignalSpy *> commands;
        for (const char *item : {"Otvor1", "Otvori1", "Koniec1", "Koniec2"})
            commands.append(new QSignalSpy(Form1->findChild<QAction *>(item), &QAction::triggered));
        QSignalSpy fileMenuShown(Form1->findChild<QMenu *>("Sbor1"), &QMenu::aboutToShow);

        QString probedClass;
        ModalWindowProbe probe([&](QWidget *modal) {
            probedClass = QString::fromLatin1(modal->metaObject()->className());
            QWidget *focused = modal->focusWidget();
            QTest::keyClick(focused ? focused : modal, keys.key(), keys.keyboardModifiers());
        });
        open(window);
        QTRY_VERIFY_WITH_TIMEOUT(probe.done(), 20000);

        int commandsRun = 0;
        for (QSignalSpy *spy : commands)
            commandsRun += spy->count();
        qDeleteAll(commands);
        if (QWidget *menu = QApplication::activePopupWidget())
            menu->close();
        QCOMPARE(probedClass, modalClass);
        QCOMPARE(commandsRun, 0);
        QCOMPARE(fileMenuShown.count(), 0);
        QCOMPARE(probe.otherModalWindows(), 0);
        QVERIFY(probe.stayedOpen());
        QVERIFY(Form1->isVisible());
    }
};

ZAMREL_TEST_MAIN(TestModalWindows)

#include "tst_modalwindows.moc"
