/*
 * Drives a real TMediaPlayer widget with simulated mouse and key events while a FakeMediaDevice
 * records the commands that reach it. init() builds a new window, player and device for every test
 * function and every data row, so nothing carries over between them. Most tests open a file, clear
 * the device's call list, send input, and then compare either that list or the buttons drawn
 * enabled. Longer scenarios are lists of short words that step() turns into input or into changes
 * of the fake device.
 */
#include "FakeMediaDevice.h"
#include "ModalBoxRecorder.h"
#include "TestApplication.h"
#include "TMediaPlayer.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

using Btn = TMediaPlayer::TMPBtnType;

// The transport bar's logic over a fake device: sizes, automatic button state, mouse and keyboard.
class TestMediaPlayer : public QObject
{
    Q_OBJECT

private:
    QWidget *window = nullptr;
    TMediaPlayer *player = nullptr;
    QPushButton *otherControl = nullptr;
    FakeMediaDevice *device = nullptr;

    // The middle of a button when three are visible in the 85 pixels that init() sets. Buttons
    // start 28 pixels apart: index 1 gives x = 1 * 28 + 14 = 42. With other sizes or fewer visible
    // buttons these points fall elsewhere.
    static QPoint centreOf(int index) { return {index * 28 + 14, 16}; }
    // One character per button in the order Play, Pause, Stop. "-EE" is a player whose Play is
    // drawn disabled and the other two enabled.
    QString drawnState() const
    {
        QString state;
        for (Btn button : {TMediaPlayer::btPlay, TMediaPlayer::btPause, TMediaPlayer::btStop})
            state += player->isButtonDrawnEnabled(button) ? QLatin1Char('E') : QLatin1Char('-');
        return state;
    }
    void openFile()
    {
        player->setFileName(QStringLiteral("/media/clip.wav"));
        player->open();
    }
    // Runs one step of a scenario, written as a short word.
    void step(const QString &word)
    {
        // A word is a name with an optional argument after a colon: "click:2" gives "click" and
        // "2". value() returns an empty string where there is no second part, and toInt() makes 0
        // of that, so a bare "click" would press Play.
        const QStringList parts = word.split(QLatin1Char(':'));
        const QString what = parts.value(0), arg = parts.value(1);
        if (what == QLatin1String("open")) {
            // A failure set by an earlier "open-fails" would otherwise still be in force.
            device->failOpenWith.clear();
            openFile();
        } else if (what == QLatin1String("open-fails")) {
            device->failOpenWith = QStringLiteral("Súbor sa nedá otvoriť");
            // open() reports the failure by throwing. The scenario is about the buttons
            // afterwards, so the exception ends here.
            try {
                openFile();
            } catch (const std::exception &) {
            }
        } else if (what == QLatin1String("cannot-play")) {
            // Like "opens-playing" below, this only prepares the device and has to come before the
            // "open" that it is meant to influence.
            device->m_capabilities.canPlay = false;
        } else if (what == QLatin1String("opens-playing")) {
            device->modeAfterOpen = mci::Mode::Playing;
        } else if (what == QLatin1String("click")) {
            QTest::mouseClick(player, Qt::LeftButton, {}, centreOf(arg.toInt()));
        } else if (what == QLatin1String("space")) {
            player->setFocus();
            // The mark may be on any button, so it is first driven to Play. Left does nothing once
            // it is there, which makes three presses enough from anywhere. For "space:2" two
            // presses of Right then bring it to Stop.
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(player, Qt::Key_Left);
            for (int i = 0; i < arg.toInt(); ++i)
                QTest::keyClick(player, Qt::Key_Right);
            QTest::keyClick(player, Qt::Key_Space);
        } else if (what == QLatin1String("fails")) {
            // From now on the command named by the argument ends with error 263 on the fake
            // device. The entry stays for the rest of the scenario.
            device->errorFor.insert(arg, 263);
        } else if (what == QLatin1String("mode")) {
            // Changes the mode behind the player's back, as when a file plays to its end. The
            // player's buttons are expected to follow with the "notice" step after it.
            device->m_mode = arg == QLatin1String("stopped") ? mci::Mode::Stopped : mci::Mode::Playing;
        } else if (what == QLatin1String("notice")) {
            device->postNotice(mci::Notice::Successful);
            // Pending events are handled here, so that their effect is in place before the next
            // step or the final comparison.
            QCoreApplication::processEvents();
        } else if (what == QLatin1String("file-lost")) {
            device->postFileLost();
            QCoreApplication::processEvents();
        } else {
            // QFAIL marks the test as failed but returns only from step(); the caller's loop goes
            // on with the remaining words.
            QFAIL(qPrintable(QStringLiteral("unknown step ") + word));
        }
    }

private Q_SLOTS:
    void init()
    {
        window = new QWidget;
        player = new TMediaPlayer(window);
        player->setGeometry(128, 40, 85, 33);
        otherControl = new QPushButton(QStringLiteral("Otvor"), window);
        otherControl->setGeometry(8, 48, 75, 25);
        device = new FakeMediaDevice;
        // The player owns the device from here on: it is destroyed along with the player, as
        // destroyingTheControlClosesItsDevice() checks. The device pointer is only for looking in.
        player->setDevice(device);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    void cleanup()
    {
        // The player and the other button are children of the window and go with it. A test may
        // delete the player itself, because a deleted child leaves its parent's list.
        delete window;
    }

    void sizeRule_data()
    {
        QTest::addColumn<int>("visible");
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("result");
        // A valid width is a whole number of equal steps plus one closing pixel. With three
        // buttons 85 is 3 * 28 + 1 and 100 is 3 * 33 + 1, but 99 leaves a remainder and becomes 3
        // * 32 + 1 = 97. A step is at least 28 pixels wide and the height at least 20.
        QTest::newRow("as designed") << 3 << QSize(85, 33) << QSize(85, 33);
        QTest::newRow("width rounds down to whole buttons") << 3 << QSize(100, 33) << QSize(100, 33);
        QTest::newRow("one pixel short of a button") << 3 << QSize(99, 33) << QSize(97, 33);
        QTest::newRow("narrower than the smallest buttons") << 3 << QSize(40, 33) << QSize(85, 33);
        QTest::newRow("lower than the smallest buttons") << 3 << QSize(85, 10) << QSize(85, 20);
        QTest::newRow("one visible button") << 1 << QSize(85, 33) << QSize(85, 33);
        // The smallest width follows the number of visible buttons: 1 * 28 + 1 = 29.
        QTest::newRow("one visible button, too narrow") << 1 << QSize(10, 33) << QSize(29, 33);
        QTest::newRow("two visible buttons") << 2 << QSize(85, 33) << QSize(85, 33);
        // 86 is one pixel more than 2 * 42 + 1, so it falls back to 85.
        QTest::newRow("two visible buttons, odd width") << 2 << QSize(86, 33) << QSize(85, 33);
    }

    void sizeRule()
    {
        QFETCH(int, visible);
        QFETCH(QSize, requested);
        QFETCH(QSize, result);
        TMediaPlayer::TButtonSet buttons = TMediaPlayer::btPlay;
        if (visible > 1)
            buttons |= TMediaPlayer::btPause;
        if (visible > 2)
            buttons |= TMediaPlayer::btStop;
        player->setVisibleButtons(buttons);
        player->resize(requested);
        QCOMPARE(player->size(), result);
    }

    void visibleButtonsKeepTheFixedOrderAndOnlyTransportButtons()
    {
        // The set names Stop before Play and includes Eject, which must be dropped. The two
        // buttons left share the 85 pixels, so x = 20 is in the first and x = 60 in the second;
        // the calls then show that Play comes first.
        player->setVisibleButtons(TMediaPlayer::TButtonSet(TMediaPlayer::btStop) | TMediaPlayer::btPlay
                                  | TMediaPlayer::btEject);
        QCOMPARE(player->visibleButtons(), TMediaPlayer::TButtonSet(TMediaPlayer::btPlay) | TMediaPlayer::btStop);
        openFile();
        device->calls.clear();
        QTest::mouseClick(player, Qt::LeftButton, {}, QPoint(20, 16));
        QTest::mouseClick(player, Qt::LeftButton, {}, QPoint(60, 16));
        QCOMPARE(device->calls, (QStringList{"play", "stop"}));
    }

    void automaticState_data()
    {
        // Each scenario runs its steps in order; the result is Play, Pause, Stop: E enabled, - disabled.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("state");
        QTest::newRow("start-up") << QStringList{} << "---";
        QTest::newRow("open") << QStringList{"open"} << "E--";
        QTest::newRow("open of a device that cannot play") << QStringList{"cannot-play", "open"} << "---";
        QTest::newRow("open of a device already playing") << QStringList{"opens-playing", "open"} << "-EE";
        QTest::newRow("failed open") << QStringList{"open-fails"} << "---";
        QTest::newRow("failed open after a good one") << QStringList{"open", "click:0", "open-fails"} << "---";
        QTest::newRow("second open while playing") << QStringList{"open", "click:0", "open"} << "E--";
        QTest::newRow("play") << QStringList{"open", "click:0"} << "-EE";
        QTest::newRow("pause") << QStringList{"open", "click:0", "click:1"} << "EEE";
        // The second press resumes playing, as the calls table below shows, yet the buttons stay
        // as they were after the first.
        QTest::newRow("pause twice") << QStringList{"open", "click:0", "click:1", "click:1"} << "EEE";
        QTest::newRow("play while paused") << QStringList{"open", "click:0", "click:1", "click:0"} << "-EE";
        QTest::newRow("stop") << QStringList{"open", "click:0", "click:2"} << "E--";
        QTest::newRow("play after stop") << QStringList{"open", "click:0", "click:2", "click:0"} << "-EE";
        QTest::newRow("notice while stopped")
            << QStringList{"open", "click:0", "mode:stopped", "notice"} << "E--";
        QTest::newRow("notice while playing")
            << QStringList{"open", "click:0", "mode:playing", "notice"} << "-EE";
        // Mouse and keyboard differ when the device refuses a command: after a failed click Play
        // stays enabled, while after the space key the buttons change as if it had worked.
        QTest::newRow("mouse play that fails keeps the state")
            << QStringList{"open", "fails:play", "click:0"} << "E--";
        QTest::newRow("space play that fails applies the state anyway")
            << QStringList{"open", "fails:play", "space:0"} << "-EE";
        QTest::newRow("space on a button drawn disabled") << QStringList{"open", "space:2"} << "E--";
        QTest::newRow("space stop while playing") << QStringList{"open", "space:0", "space:2"} << "E--";
        QTest::newRow("click on a button drawn disabled") << QStringList{"open", "click:1"} << "E--";
        QTest::newRow("file lost while playing") << QStringList{"open", "click:0", "file-lost"} << "---";
        QTest::newRow("file lost while paused") << QStringList{"open", "click:0", "click:1", "file-lost"} << "---";
        QTest::newRow("open after a file was lost") << QStringList{"open", "click:0", "file-lost", "open"} << "E--";
    }

    void automaticState()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, state);
        ModalBoxRecorder boxes;
        for (const QString &word : steps)
            step(word);
        QCOMPARE(drawnState(), state);
        // None of these scenarios may show an error box, including those in which a command or an
        // open fails.
        QCOMPARE(boxes.texts(), QStringList());
    }

    void buttonCommandsReachTheDevice_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("play") << QStringList{"click:0"} << QStringList{"play"};
        QTest::newRow("pause pauses, then resumes")
            << QStringList{"click:0", "click:1", "click:1"} << QStringList{"play", "pause", "resume"};
        // The refused resume is in the list as well, since the fake records a call even when it
        // returns an error.
        QTest::newRow("resume that fails plays instead")
            << QStringList{"click:0", "click:1", "fails:resume", "space:1"}
            << QStringList{"play", "pause", "resume", "play"};
        QTest::newRow("pause while stopped sends nothing")
            << QStringList{"click:0", "click:2", "space:1"} << QStringList{"play", "stop"};
    }

    void buttonCommandsReachTheDevice()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, calls);
        openFile();
        // Drops the "open" entry, so that the lists in the table hold only what the buttons sent.
        device->calls.clear();
        for (const QString &word : steps)
            step(word);
        QCOMPARE(device->calls, calls);
    }

    void doubleClickCountsAsAPress()
    {
        openFile();
        step("click:0");
        device->calls.clear();
        // A double click arrives as press, release, double click, release.
        QTest::mouseClick(player, Qt::LeftButton, {}, centreOf(1));
        // The file is playing, so the first click pauses it and the double click must count as a
        // second press, which resumes it. If it were ignored, the list would end after "pause".
        QTest::mouseDClick(player, Qt::LeftButton, {}, centreOf(1));
        QTest::mouseRelease(player, Qt::LeftButton, {}, centreOf(1));
        QCOMPARE(device->calls, (QStringList{"pause", "resume"}));
    }

    void playAtTheEndRewindsFirst()
    {
        openFile();
        // With the position equal to the length there is nothing left to play, so a seek has to
        // come before the play.
        device->m_position = device->m_length;
        device->calls.clear();
        step("click:0");
        QCOMPARE(device->calls, (QStringList{"seek", "play"}));

        // Away from the end the same button must send no seek.
        device->m_position = 10;
        device->calls.clear();
        step("click:2");
        step("click:0");
        QCOMPARE(device->calls, (QStringList{"stop", "play"}));
    }

    void openClosesTheDeviceFirst()
    {
        openFile();
        openFile();
        // The first open finds nothing to close; only the second has a "close" before it.
        QCOMPARE(device->calls, (QStringList{"open /media/clip.wav", "close", "open /media/clip.wav"}));
    }

    void destroyingTheControlClosesItsDevice()
    {
        openFile();
        QStringList journal;
        // The device's own call list dies with the device, so calls made during destruction go to
        // a list that outlives it. It is attached after the open and therefore holds only the
        // close.
        device->journal = &journal;
        QSignalSpy destroyed(device, &QObject::destroyed);
        delete player;
        QCOMPARE(destroyed.count(), 1);
        QCOMPARE(journal, QStringList{"close"});
    }

    void releaseOutsideDoesNothing()
    {
        openFile();
        device->calls.clear();
        QTest::mousePress(player, Qt::LeftButton, {}, centreOf(0));
        // The player is 85 pixels wide, so x = 120 is past its right edge and the button pressed
        // there is let go unused.
        QTest::mouseMove(player, QPoint(120, 16));
        QTest::mouseRelease(player, Qt::LeftButton, {}, QPoint(120, 16));
        QCOMPARE(device->calls, QStringList());
        QCOMPARE(drawnState(), QStringLiteral("E--"));
    }

    void clickingLeavesKeyboardFocusWhereItWas()
    {
        openFile();
        // A widget has keyboard focus only in an active window, and activation may take a moment,
        // hence the QTRY_VERIFY below.
        window->activateWindow();
        otherControl->setFocus();
        QTRY_VERIFY(otherControl->hasFocus());
        QTest::mouseClick(player, Qt::LeftButton, {}, centreOf(0));
        QCOMPARE(device->calls.last(), QStringLiteral("play"));
        QVERIFY(otherControl->hasFocus());
        // The mark is the player's own and does not depend on which widget has the keyboard focus.
        QCOMPARE(player->focusedButton(), TMediaPlayer::btPlay);
    }

    void arrowKeysMoveTheMarkAndStopAtTheEnds_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("mark");
        QTest::newRow("starts on Play") << QList<int>{} << int(TMediaPlayer::btPlay);
        QTest::newRow("Left on Play stays") << QList<int>{Qt::Key_Left} << int(TMediaPlayer::btPlay);
        QTest::newRow("Right moves to Pause") << QList<int>{Qt::Key_Right} << int(TMediaPlayer::btPause);
        QTest::newRow("Right on Stop stays")
            << QList<int>{Qt::Key_Right, Qt::Key_Right, Qt::Key_Right} << int(TMediaPlayer::btStop);
        QTest::newRow("Up and Down do nothing")
            << QList<int>{Qt::Key_Right, Qt::Key_Up, Qt::Key_Down} << int(TMediaPlayer::btPause);
        QTest::newRow("back Left") << QList<int>{Qt::Key_Right, Qt::Key_Right, Qt::Key_Left}
                                   << int(TMediaPlayer::btPause);
    }

    void arrowKeysMoveTheMarkAndStopAtTheEnds()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, mark);
        player->setFocus();
        for (int key : keys)
            QTest::keyClick(player, Qt::Key(key));
        QCOMPARE(int(player->focusedButton()), mark);
    }

    void spaceWithoutAFileShowsTheErrorBox()
    {
        ModalBoxRecorder boxes;
        player->setFocus();
        QTest::keyClick(player, Qt::Key_Space);
        // Space acts even though every button is drawn disabled, and with no file open that ends
        // in the error box. The box may come through the event loop, so the comparison is retried.
        QTRY_COMPARE(boxes.texts(), QStringList{"No MCI device open."});
        QCOMPARE(boxes.boxes().constFirst().title, QStringLiteral("Zamrel player"));
        QCOMPARE(drawnState(), QStringLiteral("---"));
    }

    void spaceOnAButtonOutsideTheEnabledSettingDoesNothing()
    {
        openFile();
        // The enabled setting is separate from the drawn state. A button drawn disabled does not
        // stop the space key, as the test above shows, but one missing from this setting does.
        player->setEnabledButtons(TMediaPlayer::TButtonSet(TMediaPlayer::btPause) | TMediaPlayer::btStop);
        device->calls.clear();
        step("space:0");
        QCOMPARE(device->calls, QStringList());
    }
};

ZAMREL_TEST_MAIN(TestMediaPlayer)
#include "tst_mediaplayer.moc"
