/*
 * Brings the transport bar into a named state, calls the methods of the MPRIS adaptor as the
 * desktop would, and compares the device calls and the reported status with a table. init builds a
 * new window, bar, fake device and DesktopMediaControls for each test; arrange() then clicks the
 * bar's own buttons, and callOnTheBus() invokes an adaptor method and turns the event loop,
 * because the press happens there. The later tests look at the other direction: the
 * propertiesChanged signal and the metadata of the open file.
 */
#include "FakeMediaDevice.h"
#include "ModalBoxRecorder.h"
#include "TestApplication.h"
#include "DesktopMediaControls.h"
#include "MprisPlayerAdaptor.h"
#include "TForm.h"
#include "TMediaPlayer.h"

#include <QDBusObjectPath>
#include <QSignalSpy>

// The transport bar as the desktop's media controls see it, over a fake device and without a bus:
// what each call presses in each state of the bar, and what the desktop is told afterwards.
class TestDesktopMediaControls : public QObject
{
    Q_OBJECT

private:
    TForm *window = nullptr;
    TMediaPlayer *player = nullptr;
    FakeMediaDevice *device = nullptr;
    DesktopMediaControls *controls = nullptr;

    MprisPlayerAdaptor *adaptor() const { return controls->findChild<MprisPlayerAdaptor *>(); }

    // The default name has a space and an accented letter, so that the metadata test sees how they
    // are encoded in the URL.
    void openFile(const QString &fileName = QStringLiteral("/media/hudba/dlhé kroky.wav"))
    {
        player->setFileName(fileName);
        player->open();
    }
    // Brings the bar into a state, written as a word.
    void arrange(const QString &state)
    {
        // The buttons to click after opening the file. An empty list leaves it stopped, and a
        // second Pause resumes playing.
        const QMap<QString, QList<TMediaPlayer::TMPBtnType>> clicks{
            {QStringLiteral("stopped"), {}},
            {QStringLiteral("playing"), {TMediaPlayer::btPlay}},
            {QStringLiteral("paused"), {TMediaPlayer::btPlay, TMediaPlayer::btPause}},
            {QStringLiteral("resumed by Pause"), {TMediaPlayer::btPlay, TMediaPlayer::btPause, TMediaPlayer::btPause}},
            {QStringLiteral("played to the end"), {TMediaPlayer::btPlay}},
        };
        // Returns before the lookup, since this state has no entry in the map and no file may be
        // opened for it.
        if (state == QLatin1String("nothing open"))
            return;
        // Makes a mistyped state fail the test instead of passing as "stopped", because value()
        // gives an empty list for an unknown key.
        QVERIFY(clicks.contains(state));
        openFile();
        for (TMediaPlayer::TMPBtnType button : clicks.value(state))
            player->click(button);
        if (state == QLatin1String("played to the end")) {
            // The mode is set before the notice goes out, so that its handler already finds the
            // device stopped.
            device->m_mode = mci::Mode::Stopped;
            device->postNotice(mci::Notice::Successful);
            // Delivers the posted notice; without it the bar would still count as playing when the
            // test goes on.
            QCoreApplication::processEvents();
        }
    }
    void callOnTheBus(const QString &method)
    {
        // Returns false if the adaptor has no such invokable method, so a wrong name fails here.
        // The temporary byte array lives until the end of the statement, long enough for the call.
        QVERIFY(QMetaObject::invokeMethod(adaptor(), method.toLatin1().constData()));
        // The button is pressed from the event loop.
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void init()
    {
        window = new TForm;
        player = new TMediaPlayer(window);
        player->setGeometry(128, 40, 85, 33);
        device = new FakeMediaDevice;
        player->setDevice(device);
        controls = new DesktopMediaControls(window, player, QStringLiteral("example.zamrel.player"));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    void cleanup()
    {
        delete window;
    }

    void callsPressTheButtonsAsTheyStand_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("method");
        // The device calls caused by the method alone, without those that arranged the state.
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("status");
        QTest::newRow("Play with nothing open") << "nothing open" << "Play" << QStringList{} << "Stopped";
        QTest::newRow("PlayPause with nothing open") << "nothing open" << "PlayPause" << QStringList{} << "Stopped";
        QTest::newRow("Play when stopped") << "stopped" << "Play" << QStringList{"play"} << "Playing";
        // The Play button is disabled while the file plays, so the device gets no second "play".
        QTest::newRow("Play when playing") << "playing" << "Play" << QStringList{} << "Playing";
        // Playing on from a pause goes through the Play button, so the device is told "play".
        QTest::newRow("Play when paused") << "paused" << "Play" << QStringList{"play"} << "Playing";
        QTest::newRow("Pause when stopped") << "stopped" << "Pause" << QStringList{} << "Stopped";
        QTest::newRow("Pause when playing") << "playing" << "Pause" << QStringList{"pause"} << "Paused";
        // The bar's Pause button would resume at this point, as the state "resumed by Pause"
        // shows. The desktop's Pause must not, so it presses nothing.
        QTest::newRow("Pause when paused") << "paused" << "Pause" << QStringList{} << "Paused";
        QTest::newRow("Pause when resumed by Pause") << "resumed by Pause" << "Pause" << QStringList{"pause"}
                                                     << "Paused";
        QTest::newRow("PlayPause when stopped") << "stopped" << "PlayPause" << QStringList{"play"} << "Playing";
        QTest::newRow("PlayPause when playing") << "playing" << "PlayPause" << QStringList{"pause"} << "Paused";
        QTest::newRow("PlayPause when paused") << "paused" << "PlayPause" << QStringList{"play"} << "Playing";
        // Play is enabled there, but the file plays: the call pauses it.
        QTest::newRow("PlayPause when resumed by Pause") << "resumed by Pause" << "PlayPause" << QStringList{"pause"}
                                                         << "Paused";
        // After the end the bar is stopped again, so the call presses Play and the file starts
        // anew.
        QTest::newRow("PlayPause at the end") << "played to the end" << "PlayPause" << QStringList{"play"}
                                              << "Playing";
        QTest::newRow("Stop when stopped") << "stopped" << "Stop" << QStringList{} << "Stopped";
        QTest::newRow("Stop when playing") << "playing" << "Stop" << QStringList{"stop"} << "Stopped";
        QTest::newRow("Stop when paused") << "paused" << "Stop" << QStringList{"stop"} << "Stopped";
        QTest::newRow("Stop at the end") << "played to the end" << "Stop" << QStringList{} << "Stopped";
        // Next and Previous can be called but change nothing, as the file keeps playing.
        QTest::newRow("Next") << "playing" << "Next" << QStringList{} << "Playing";
        QTest::newRow("Previous") << "playing" << "Previous" << QStringList{} << "Playing";
    }

    void callsPressTheButtonsAsTheyStand()
    {
        QFETCH(QString, state);
        QFETCH(QString, method);
        QFETCH(QStringList, calls);
        QFETCH(QString, status);
        ModalBoxRecorder boxes;
        arrange(state);
        // Removes the open and the clicks made by arrange(), so that the comparison sees the
        // effect of one method.
        device->calls.clear();
        callOnTheBus(method);
        QCOMPARE(device->calls, calls);
        QCOMPARE(adaptor()->playbackStatus(), status);
        // A call that has nothing to press must not raise an error box either.
        QCOMPARE(boxes.texts(), QStringList());
    }

    void theDesktopMayPlayAndPauseWhereTheBarDoes_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("canPlay");
        QTest::addColumn<bool>("canPause");
        QTest::newRow("nothing open") << "nothing open" << false << false;
        QTest::newRow("stopped") << "stopped" << true << false;
        // Only Pause is enabled, yet the desktop's play-pause control must stay usable.
        QTest::newRow("playing") << "playing" << true << true;
        QTest::newRow("paused") << "paused" << true << true;
        // The end of the media looks to the desktop like a stopped file: it can be played but not
        // paused.
        QTest::newRow("played to the end") << "played to the end" << true << false;
    }

    void theDesktopMayPlayAndPauseWhereTheBarDoes()
    {
        QFETCH(QString, state);
        QFETCH(bool, canPlay);
        QFETCH(bool, canPause);
        arrange(state);
        QCOMPARE(adaptor()->canPlay(), canPlay);
        QCOMPARE(adaptor()->canPause(), canPause);
    }

    void theDesktopIsToldEachChangeOnceAfterTheCommand()
    {
        QSignalSpy told(controls, &DesktopMediaControls::propertiesChanged);
        openFile();
        player->click(TMediaPlayer::btPlay);
        // The signal comes from the event loop, so the open and the click above are both done
        // before it is sent.
        QVERIFY(told.wait());
        player->click(TMediaPlayer::btPause);
        QVERIFY(told.wait());
        player->click(TMediaPlayer::btPause);
        // Lets the resume be told separately. If Stop followed at once, the two changes would
        // merge and the count below would be 3.
        QTest::qWait(20);
        player->click(TMediaPlayer::btStop);
        QVERIFY(told.wait());
        // Open and Play run before the first telling, and it carries their sum; the second Pause,
        // which resumes, changes what the desktop shows just as the first did.
        QCOMPARE(told.count(), 4);
        const QString interface = QStringLiteral("org.mpris.MediaPlayer2.Player");
        const QVariantMap afterPlay = told.at(0).at(1).toMap();
        QCOMPARE(told.at(0).at(0).toString(), interface);
        // A QVariantMap keeps its keys sorted, so the expected list is alphabetical. These four
        // properties differ from the state with nothing open.
        QCOMPARE(afterPlay.keys(), (QStringList{"CanPause", "CanPlay", "Metadata", "PlaybackStatus"}));
        QCOMPARE(afterPlay.value("PlaybackStatus"), QVariant("Playing"));
        // CanPlay and CanPause are both still true in a pause, so the status is the one entry.
        QCOMPARE(told.at(1).at(1).toMap(), (QVariantMap{{"PlaybackStatus", "Paused"}}));
        QCOMPARE(told.at(2).at(1).toMap(), (QVariantMap{{"PlaybackStatus", "Playing"}}));
        // Stopping also takes away the right to pause, while CanPlay stays true and is left out.
        QCOMPARE(told.at(3).at(1).toMap(), (QVariantMap{{"PlaybackStatus", "Stopped"}, {"CanPause", false}}));
    }

    void theOpenFileIsATrackOfItsOwn()
    {
        QCOMPARE(adaptor()->metadata(), QVariantMap());
        // Set before opening, so that the length is known when the metadata is read.
        device->m_length = 2500;
        openFile();
        const QVariantMap first = adaptor()->metadata();
        QCOMPARE(first.value("xesam:title"), QVariant("dlhé kroky.wav"));
        // The accented letter becomes its two UTF-8 bytes, %C3%A9, and the space becomes %20.
        QCOMPARE(first.value("xesam:url"), QVariant("file:///media/hudba/dlh%C3%A9%20kroky.wav"));
        // MPRIS gives lengths in microseconds, so the device's 2500 milliseconds become 2500 *
        // 1000 = 2500000.
        QCOMPARE(first.value("mpris:length"), QVariant(qlonglong(2500000)));

        // A length not known yet is left out; opening the same file again makes a new track.
        device->m_length = 0;
        openFile();
        const QVariantMap second = adaptor()->metadata();
        QVERIFY(!second.contains("mpris:length"));
        // The track id is a D-Bus object path, and such a path has to start with a slash.
        QVERIFY(second.value("mpris:trackid").value<QDBusObjectPath>().path().startsWith("/"));
        // The file name is the same both times, so the id cannot be derived from the name alone.
        QVERIFY(second.value("mpris:trackid") != first.value("mpris:trackid"));

        device->failOpenWith = QStringLiteral("Súbor sa nedá otvoriť");
        // The exception leaves open() and reaches the caller, here the test.
        QVERIFY_THROWS_EXCEPTION(std::exception, openFile());
        // After the failed open the previous track must be gone too, not linger as the current
        // one.
        QCOMPARE(adaptor()->metadata(), QVariantMap());
    }
};

ZAMREL_TEST_MAIN(TestDesktopMediaControls)
#include "tst_desktopmediacontrols.moc"
