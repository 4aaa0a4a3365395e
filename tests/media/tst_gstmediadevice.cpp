#include "VideoWindows.h"
#include "EMCIDeviceError.h"
#include "SinkRecorder.h"
#include "DecodedSound.h"
#include "DeviceTesting.h"
#include "RingOutputs.h"
#include "GstEnvironment.h"
#include "GstMediaDevice.h"
#include "VideoWindow.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>

#include <cstring>
#include <xcb/xcb.h>

#include <cstdlib>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using mci::Mode;
using mci::Notice;

using namespace DeviceTesting;

namespace {

// The test's own connection to the X server, which Qt opened for its windows.
xcb_connection_t *x11Connection()
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Asks the window manager to close the window, as its close button and Alt+F4 do (EWMH
// _NET_CLOSE_WINDOW); the window manager then asks the window's owner to close it.
bool closeThroughWindowManager(const QString &window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return false;
    const QByteArray name("_NET_CLOSE_WINDOW");
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, false, name.size(), name.constData()), nullptr);
    if (!atom)
        return false;
    xcb_client_message_event_t request = {};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = window.toUInt();
    request.type = atom->atom;
    request.data.data32[0] = XCB_CURRENT_TIME;
    request.data.data32[1] = 2; // from a pager or a user's tool, which the window manager obeys
    free(atom);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // Checked, so that the server has taken the request when this returns.
    const xcb_void_cookie_t sent =
        xcb_send_event_checked(connection, false, root,
                               XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                               reinterpret_cast<const char *>(&request));
    xcb_generic_error_t *error = xcb_request_check(connection, sent);
    const bool taken = !error;
    free(error);
    return taken;
}

// Silence this long from the null sink means nothing is playing: it is longer than the sound output
// keeps at the server (four 40 ms segments), so it is no gap between two of the sink's writes.
constexpr int QuietMs = 300;

// Lets the last samples pass the sound server's buffer, ends the recording and tells how it differs
// from one tone of `frequency` sounding for `seconds` in all; empty when it does not.
QString differenceFromTone(SinkRecorder &recorder, double frequency, double seconds)
{
    if (!recorder.waitForSilence(QuietMs))
        return QStringLiteral("still sounding after the play ended");
    recorder.stop();
    const double heard = recorder.toneFrequency();
    if (qAbs(heard - frequency) >= 4)
        return QStringLiteral("heard %1 Hz").arg(heard);
    const double sounded = recorder.soundingSeconds();
    if (qAbs(sounded - seconds) >= 0.3)
        return QStringLiteral("sounded %1 s").arg(sounded);
    return {};
}

// The whole picture that the X server shows in the one video window, however it got there; empty
// while there is not exactly one.
QByteArray shownPicture()
{
    const mci::VideoWindow *shown = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<mci::VideoWindow *>(widget);
        if (window && window->isVisible()) {
            if (shown)
                return {};
            shown = window;
        }
    }
    xcb_connection_t *connection = x11Connection();
    if (!shown || !connection)
        return {};
    const xcb_get_image_cookie_t cookie =
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_window_t(shown->winId()), 0, 0,
                      quint16(shown->width()), quint16(shown->height()), ~0u);
    xcb_get_image_reply_t *image = xcb_get_image_reply(connection, cookie, nullptr);
    if (!image)
        return {};
    const QByteArray pixels(reinterpret_cast<const char *>(xcb_get_image_data(image)), xcb_get_image_data_length(image));
    std::free(image);
    return pixels;
}

// Whether the video window's picture changes several times over, as a moving picture's does.
bool picturesKeepChanging()
{
    QByteArray last = shownPicture();
    for (int change = 0; change < 5; ++change) {
        const bool changed = QTest::qWaitFor([&] {
            const QByteArray now = shownPicture();
            if (now.isEmpty() || now == last)
                return false;
            last = now;
            return true;
        }, 3000);
        if (!changed)
            return false;
    }
    return true;
}

// The size of the window as the X server has it, and the colour it shows at a place.
QSize windowSize(const QString &window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return {};
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window.toUInt()), nullptr);
    const QSize size = geometry ? QSize(geometry->width, geometry->height) : QSize();
    free(geometry);
    return size;
}

QColor shownAt(const QString &window, const QPoint &place)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return {};
    xcb_get_image_reply_t *image = xcb_get_image_reply(
        connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window.toUInt(), qint16(place.x()),
                                  qint16(place.y()), 1, 1, ~0u), nullptr);
    quint32 pixel = 0;
    if (image && xcb_get_image_data_length(image) >= int(sizeof pixel))
        memcpy(&pixel, xcb_get_image_data(image), sizeof pixel);
    free(image);
    return QColor::fromRgb(pixel | 0xff000000u);
}

bool isNear(const QColor &shown, const QColor &wanted)
{
    return qAbs(shown.red() - wanted.red()) < 48 && qAbs(shown.green() - wanted.green()) < 48
        && qAbs(shown.blue() - wanted.blue()) < 48;
}

bool soundServerIsPipeWire()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("info")});
    return pactl.waitForFinished(5000) && pactl.readAllStandardOutput().contains("PipeWire");
}

} // namespace

class TestGstMediaDevice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void playsEveryType_data();
    void playsEveryType();
    void toneReachesSoundServer_data();
    void toneReachesSoundServer();
    void playsAgainAfterEveryEnd();
    void soundHeardWholeToTheSample_data();
    void soundHeardWholeToTheSample();
    void preparedFileSoundsItsOwnToneOnPlay_data();
    void preparedFileSoundsItsOwnToneOnPlay();
    void fileReplacedAfterPreparingOpensItsNewContent();
    void preparingLeavesTheOpenFilePlaying();
    void preparedDamagedFileFailsOnOpenAsAnyOther();
    void rejectedFileAfterPlayFailsWithGStreamersMessage_data();
    void rejectedFileAfterPlayFailsWithGStreamersMessage();
    void videoGetsItsOwnWindow();
    void videoWindowShowsThePictureAsMeant_data();
    void videoWindowShowsThePictureAsMeant();
    void closingVideoWindowAbortsPlay();

    void pauseResumeStopKeepPosition();
    void videoPlaysOnAfterPauseAndStop_data();
    void videoPlaysOnAfterPauseAndStop();
    void playWhilePlayingSupersedes();
    void seekToStartStopsAndRewinds();
    void resumeWhenStoppedPlays();
    void noNoticeAfterClose();
    void secondOpenWhileFirstPlays();
    void commandsNeedOpenDevice_data();
    void commandsNeedOpenDevice();

    void refusesBadInput_data();
    void refusesBadInput();
    void awkwardNamesOpenExactlyThatFile_data();
    void awkwardNamesOpenExactlyThatFile();
    void sameDamagedFileTwentyTimes();

private:
    QTemporaryDir m_scratch;
    int m_socket = -1;
    QByteArray m_nonUtf8Name; // removed by hand: QTemporaryDir cannot name it
};

void TestGstMediaDevice::initTestCase()
{
    qRegisterMetaType<Notice>();
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY") && !qEnvironmentVariableIsEmpty("PULSE_SERVER"),
             "run inside scripts/headless-session");
    QVERIFY2(QFile::exists(clip(QStringLiteral("tone.mp3"))), "clips missing; scripts/make-test-media makes them");
    QVERIFY(m_scratch.isValid());
}

void TestGstMediaDevice::cleanupTestCase()
{
    if (m_socket >= 0)
        ::close(m_socket);
    if (!m_nonUtf8Name.isEmpty())
        ::unlink(m_nonUtf8Name.constData());
}

void TestGstMediaDevice::playsEveryType_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("video");
    QTest::newRow("wma") << "tone.wma" << false;
    QTest::newRow("wmv") << "tone.wmv" << true;
    QTest::newRow("avi") << "tone.avi" << true;
    QTest::newRow("wav") << "tone.wav" << false;
    QTest::newRow("mpeg") << "tone.mpeg" << true;
    QTest::newRow("mp3") << "tone.mp3" << false;
}

// Open, capabilities, length, play to the end, the notice, stopped at the end, play again from the start.
void TestGstMediaDevice::playsEveryType()
{
    QFETCH(QString, file);
    QFETCH(bool, video);

    mci::GstMediaDevice device(desktopOutputs());
    QSignalSpy spy(&device, &mci::MediaDevice::notified);
    device.open(clip(file));
    QVERIFY(device.isOpen());
    const mci::Capabilities caps = device.capabilities();
    QVERIFY(caps.canPlay);
    QVERIFY(!caps.canRecord);
    QVERIFY(!caps.canEject);
    QCOMPARE(caps.showsVideo, video);
    QCOMPARE(caps.canStep, video);
    QCOMPARE(device.mode(), Mode::Stopped);
    QCOMPARE(device.position(), 0);
    const qint64 length = device.length();
    QVERIFY2(length > 900 && length < 1200, qPrintable(QString::number(length)));

    QCOMPARE(device.play(), 0);
    QCOMPARE(device.mode(), Mode::Playing);
    QVERIFY(spy.isEmpty()); // never from inside a command
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
    QCOMPARE(notices(spy), QList<Notice>{Notice::Successful});
    QCOMPARE(device.mode(), Mode::Stopped);
    QCOMPARE(device.position(), length);

    QCOMPARE(device.play(), 0);
    QCOMPARE(device.mode(), Mode::Playing);
    QVERIFY(device.position() < length / 2);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 5000);
    QCOMPARE(notices(spy), (QList<Notice>{Notice::Successful, Notice::Successful}));
    QCOMPARE(device.position(), length);
    QCOMPARE(device.lastError(), 0);
}

void TestGstMediaDevice::toneReachesSoundServer_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("frequency");
    QTest::newRow("wma") << "tone.wma" << 440.0;
    QTest::newRow("wmv") << "tone.wmv" << 523.0;
    QTest::newRow("avi") << "tone.avi" << 587.0;
    QTest::newRow("wav") << "tone.wav" << 659.0;
    QTest::newRow("mpeg") << "tone.mpeg" << 698.0;
    QTest::newRow("mp3") << "tone.mp3" << 784.0;
    // The sound output hands these to the sound server as they are: the sample format, rate and
    // channel positions it names must be the file's, or the tone comes out at another pitch, as
    // noise, or not at all.
    QTest::newRow("wav, 8-bit mono at 8 kHz") << "tone-u8-8k.wav" << 659.0;
    QTest::newRow("wav, 8-bit mono, an odd data chunk with its pad byte last") << "tone-u8-odd.wav" << 659.0;
    QTest::newRow("wav, 24-bit") << "tone-s24.wav" << 659.0;
    QTest::newRow("wav, 32-bit") << "tone-s32.wav" << 659.0;
    QTest::newRow("wav, float at 48 kHz") << "tone-f32-48k.wav" << 659.0;
    QTest::newRow("wav, 5.1 with the tone in the centre") << "tone-5.1.wav" << 659.0;
}

// The clip's own tone must come out of the sound server, on the first play and on the replay.
void TestGstMediaDevice::toneReachesSoundServer()
{
    QFETCH(QString, file);
    QFETCH(double, frequency);

    mci::GstMediaDevice device(desktopOutputs());
    QSignalSpy spy(&device, &mci::MediaDevice::notified);
    device.open(clip(file));
    SinkRecorder recorder;
    QVERIFY(recorder.start());
    device.play();
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
    device.play();
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 5000);
    QCOMPARE(notices(spy), (QList<Notice>{Notice::Successful, Notice::Successful}));
    const QString difference = differenceFromTone(recorder, frequency, 2.0);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// Each Play after the end starts over, is heard whole and reaches the end again: the sound stream
// that ran dry must not hold the pipeline's clock (with a sink that read its clock from the stream's
// time, on PipeWire it did now and then, in a file with picture and sound).
void TestGstMediaDevice::playsAgainAfterEveryEnd()
{
    constexpr int Rounds = 8;
    mci::GstMediaDevice device(desktopOutputs());
    QSignalSpy spy(&device, &mci::MediaDevice::notified);
    device.open(clip("tone.avi"));
    SinkRecorder recorder;
    QVERIFY(recorder.start());
    for (int round = 1; round <= Rounds; ++round) {
        QCOMPARE(device.play(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), round, 5000);
        QCOMPARE(notices(spy).last(), Notice::Successful);
        QCOMPARE(device.position(), device.length());
    }
    const QString difference = differenceFromTone(recorder, 587.0, Rounds * 1.0);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestGstMediaDevice::soundHeardWholeToTheSample_data()
{
    playsEveryType_data();
}

// Every sample of the file's sound is heard, from the first to the last: compared with the sound
// decoded from the file, loud sample to loud sample. Among what this catches: an MPEG program
// stream's first frame carries a time of about half a second and its first block of sound begins a
// little before that frame; the play from the start must clip that block at the frame, not drop it
// whole (15 ms of the tone were missing).
// Now and then PipeWire's recording of the null sink loses or repeats a few milliseconds of a stream
// (8 ms short once, 11 ms long once, in two of some ten runs of the whole suite, never in 400 plays of
// these rows on their own), which the span counts as well. A fault of the device's comes back on every
// play; that one does not, so a file gets three plays to be heard whole.
void TestGstMediaDevice::soundHeardWholeToTheSample()
{
    QFETCH(QString, file);
    if (!soundServerIsPipeWire())
        QSKIP("the monitor of PulseAudio's null sink loses the first milliseconds of every new stream "
              "(paplay's and GStreamer's pulsesink's too); measured under PipeWire");
    auto decoded = std::make_shared<DecodedSound>();
    mci::GstMediaDevice decoder(decoded);
    QSignalSpy decoderSpy(&decoder, &mci::MediaDevice::notified);
    decoder.open(clip(file));
    QCOMPARE(decoder.play(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(decoderSpy.count(), 1, 10000);
    const qsizetype expected = SinkRecorder::loudSpan(decoded->samples());
    QVERIFY(expected > SinkRecorder::SampleRate / 2);

    constexpr int Plays = 3;
    mci::GstMediaDevice device(desktopOutputs());
    QSignalSpy spy(&device, &mci::MediaDevice::notified);
    device.open(clip(file));
    QStringList heardSpans;
    for (int play = 1; play <= Plays; ++play) {
        SinkRecorder recorder;
        QVERIFY(recorder.start());
        QCOMPARE(device.play(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), play, 5000);
        QVERIFY(recorder.waitForSilence(QuietMs));
        recorder.stop();
        const qsizetype heard = recorder.soundingSpan();
        if (qAbs(heard - expected) <= SinkRecorder::SampleRate / 500)
            return;
        heardSpans << QString::number(heard);
    }
    QFAIL(qPrintable(QStringLiteral("heard %1 samples of sound in %2 plays, the file has %3")
                         .arg(heardSpans.join(QStringLiteral(", then "))).arg(Plays).arg(expected)));
}

void TestGstMediaDevice::preparedFileSoundsItsOwnToneOnPlay_data()
{
    toneReachesSoundServer_data();
}

// Prepared while the dialog is up, then opened: the file's own tone, once, after Play; no window
// before the open.
void TestGstMediaDevice::preparedFileSoundsItsOwnToneOnPlay()
{
    QFETCH(QString, file);
    QFETCH(double, frequency);

    mci::GstMediaDevice device(desktopOutputs());
    mci::GstEnvironment::ensureInitialized();
    QSignalSpy spy(&device, &mci::MediaDevice::notified);
    SinkRecorder recorder;
    QVERIFY(recorder.start());
    device.prepare(clip(file));
    QCOMPARE(videoWindows().size(), 0);
    device.open(clip(file));
    QCOMPARE(device.mode(), Mode::Stopped);
    device.play();
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
    QCOMPARE(notices(spy), QList<Notice>{Notice::Successful});
    const QString difference = differenceFromTone(recorder, frequency, 1.0);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestGstMediaDevice::fileReplacedAfterPreparingOpensItsNewContent()
{
    const QString path = m_scratch.filePath(QStringLiteral("replaced.wav"));
    const QString replacement = m_scratch.filePath(QStringLiteral("replacement.wav"));
    QFile::remove(path);
    QVERIFY(QFile::copy(clip(QStringLiteral("tone.wav")), path));
    QVERIFY(QFile::copy(clip(QStringLiteral("tone.mp3")), replacement));

    mci::GstMediaDevice device(desktopOutputs());
    mci::GstEnvironment::ensureInitialized();
    QSignalSpy spy(&device, &mci::MediaDevice::notified);
    device.prepare(path);
    QVERIFY(::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(path).constData()) == 0);
    SinkRecorder recorder;
    QVERIFY(recorder.start());
    device.open(path);
    device.play();
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
    // The MP3's tone, not the WAV's.
    const QString difference = differenceFromTone(recorder, 784.0, 1.0);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestGstMediaDevice::preparingLeavesTheOpenFilePlaying()
{
    mci::GstMediaDevice device(desktopOutputs());
    QSignalSpy spy(&device, &mci::MediaDevice::notified);
    device.open(clip(QStringLiteral("tone.wav")));
    const qint64 length = device.length();
    device.play();
    device.prepare(clip(QStringLiteral("tone.mp3")));
    QCOMPARE(device.mode(), Mode::Playing);
    device.prepare(clip(QStringLiteral("tone.wma")));
    device.prepare(QString());
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
    QCOMPARE(notices(spy), QList<Notice>{Notice::Successful});
    QCOMPARE(device.position(), length);
}

void TestGstMediaDevice::preparedDamagedFileFailsOnOpenAsAnyOther()
{
    const QString damaged = m_scratch.filePath(QStringLiteral("damaged.mp3"));
    QFile file(damaged);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, '\x5a'));
    file.close();

    mci::GstMediaDevice unprepared(desktopOutputs());
    const QString expected = openFailure(unprepared, damaged);
    QVERIFY(!expected.isEmpty());

    mci::GstMediaDevice device(desktopOutputs());
    device.prepare(damaged);
    QCOMPARE(openFailure(device, damaged), expected);
    QVERIFY(!device.isOpen());
}

void TestGstMediaDevice::rejectedFileAfterPlayFailsWithGStreamersMessage_data()
{
    QTest::addColumn<QString>("rejected");
    QTest::addColumn<bool>("prepared");
    QTest::newRow("µ-law, prepared") << QStringLiteral("mulaw.aiff") << true;
    QTest::newRow("A-law, prepared") << QStringLiteral("alaw.aiff") << true;
    QTest::newRow("µ-law, not prepared") << QStringLiteral("mulaw.aiff") << false;
}

// The demuxer fails on the header in its own thread while decodebin still tries it out; that error
// must end the open at once, whether the dialog prepared the file or not. The race is lost only now
// and then, hence the rounds.
void TestGstMediaDevice::rejectedFileAfterPlayFailsWithGStreamersMessage()
{
    QFETCH(QString, rejected);
    QFETCH(bool, prepared);
    mci::GstMediaDevice device(desktopOutputs());
    for (int round = 0; round < 12; ++round) {
        device.open(clip(round % 2 ? QStringLiteral("tone.mp3") : QStringLiteral("tone.wav")));
        device.play();
        runEventsFor(device, 300);
        device.stop();
        if (prepared)
            device.prepare(clip(rejected));
        QCOMPARE(openFailure(device, clip(rejected)), QStringLiteral("Could not demultiplex stream."));
        QVERIFY(!device.isOpen());
    }
}

void TestGstMediaDevice::videoGetsItsOwnWindow()
{
    QCOMPARE(videoWindows().size(), 0);
    mci::GstMediaDevice device(desktopOutputs());
    device.open(clip(QStringLiteral("tone.wmv")));
    device.play();
    QTRY_COMPARE_WITH_TIMEOUT(videoWindows().size(), 1, 5000);
    device.close();
    QTRY_COMPARE_WITH_TIMEOUT(videoWindows().size(), 0, 5000);
}

// The device's pictures reach the window as the stream means them: turned as its orientation says,
// in the one window through a change of size, transparent pixels over black.
void TestGstMediaDevice::videoWindowShowsThePictureAsMeant_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("opened"); // the window's size at the open
    QTest::addColumn<QSize>("played"); // and once the play has gone on
    QTest::addColumn<QPoint>("place");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("a phone's portrait clip") << "portrait.mp4" << QSize(180, 320) << QSize(180, 320) << QPoint(90, 10)
                                             << QColor(Qt::red);
    QTest::newRow("320 × 240, then 640 × 480") << "resized.ts" << QSize(320, 240) << QSize(640, 480) << QPoint()
                                               << QColor();
    QTest::newRow("transparency") << "alpha.mov" << QSize(160, 120) << QSize(160, 120) << QPoint(120, 60)
                                  << QColor(Qt::black);
}

void TestGstMediaDevice::videoWindowShowsThePictureAsMeant()
{
    QFETCH(QString, file);
    QFETCH(QSize, opened);
    QFETCH(QSize, played);
    QFETCH(QPoint, place);
    QFETCH(QColor, colour);
    mci::GstMediaDevice device(desktopOutputs());
    device.open(clip(file));
    QTRY_COMPARE_WITH_TIMEOUT(videoWindows().size(), 1, 5000);
    const QString window = videoWindows().constFirst();
    QTRY_COMPARE_WITH_TIMEOUT(windowSize(window), opened, 5000);
    if (colour.isValid())
        QTRY_VERIFY2_WITH_TIMEOUT(isNear(shownAt(window, place), colour), qPrintable(shownAt(window, place).name()), 5000);
    device.play();
    QTRY_COMPARE_WITH_TIMEOUT(windowSize(window), played, 5000);
    QCOMPARE(videoWindows(), QStringList{window});
    device.close();
    QTRY_COMPARE_WITH_TIMEOUT(videoWindows().size(), 0, 5000);
}

void TestGstMediaDevice::closingVideoWindowAbortsPlay()
{
    mci::GstMediaDevice device(desktopOutputs());
    QSignalSpy spy(&device, &mci::MediaDevice::notified);
    device.open(clip(QStringLiteral("longest.avi")));
    device.play();
    QTRY_COMPARE_WITH_TIMEOUT(videoWindows().size(), 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(device.position() > 2000, 5000);
    // As the user does it: the window manager asks the window to close.
    QVERIFY(closeThroughWindowManager(videoWindows().constFirst()));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
    QCOMPARE(notices(spy), QList<Notice>{Notice::Aborted});
    QCOMPARE(device.mode(), Mode::Stopped);
    QTRY_COMPARE_WITH_TIMEOUT(videoWindows().size(), 0, 5000);

    // The next play starts over, in a new window, and plays on.
    QCOMPARE(device.play(), 0);
    QVERIFY(device.position() < 1000);
    QTRY_COMPARE_WITH_TIMEOUT(videoWindows().size(), 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(device.position() > 1000, 5000);
    QCOMPARE(device.mode(), Mode::Playing);
    QCOMPARE(device.stop(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 5000);
    QCOMPARE(notices(spy), (QList<Notice>{Notice::Aborted, Notice::Aborted}));
}

void TestGstMediaDevice::pauseResumeStopKeepPosition()
{
    mci::GstMediaDevice device(desktopOutputs());
    QSignalSpy spy(&device, &mci::MediaDevice::notified);
    device.open(clip(QStringLiteral("long.mp3")));
    const qint64 length = device.length();
    QCOMPARE(device.pause(), 0); // not playing: nothing to do
    QCOMPARE(device.mode(), Mode::Stopped);
    SinkRecorder recorder;
    QVERIFY(recorder.start());

    device.play();
    QTRY_VERIFY_WITH_TIMEOUT(device.position() > 500, 5000);
    QCOMPARE(device.pause(), 0);
    QCOMPARE(device.mode(), Mode::Paused);
    const qint64 paused = device.position();
    // While paused nothing sounds, and the position does not move.
    QVERIFY2(recorder.waitForSilence(QuietMs), "still sounding while paused");
    QVERIFY(qAbs(device.position() - paused) < 50);
    QTRY_COMPARE(spy.count(), 1);

    QCOMPARE(device.resume(), 0);
    QCOMPARE(device.mode(), Mode::Playing);
    QTRY_VERIFY_WITH_TIMEOUT(device.position() > paused + 300, 5000);
    QCOMPARE(device.stop(), 0);
    QCOMPARE(device.mode(), Mode::Stopped);
    const qint64 stopped = device.position();
    QVERIFY(stopped > paused && stopped < length);
    QVERIFY2(recorder.waitForSilence(QuietMs), "still sounding after stop");
    QVERIFY(qAbs(device.position() - stopped) < 50);
    QTRY_COMPARE(spy.count(), 2);

    // Play after Stop continues from where it stopped.
    QCOMPARE(device.play(), 0);
    QVERIFY(device.position() >= stopped - 50);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 3, 8000);
    QCOMPARE(notices(spy), (QList<Notice>{Notice::Aborted, Notice::Aborted, Notice::Successful}));
    QCOMPARE(device.mode(), Mode::Stopped);
    QCOMPARE(device.position(), length);
}

void TestGstMediaDevice::videoPlaysOnAfterPauseAndStop_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("frequency");
    QTest::newRow("wmv") << "long.wmv" << 523.0;
    QTest::newRow("avi") << "long.avi" << 988.0;
    QTest::newRow("mpeg") << "long.mpeg" << 698.0;
    QTest::newRow("mp4") << "long.mp4" << 740.0;
}

// After a resume, and after a play from where Stop left it, the pictures move on and the sound with
// them, to the end of the media, which comes.
void TestGstMediaDevice::videoPlaysOnAfterPauseAndStop()
{
    QFETCH(QString, file);
    QFETCH(double, frequency);
    mci::GstMediaDevice device(desktopOutputs());
    QSignalSpy spy(&device, &mci::MediaDevice::notified);
    device.open(clip(file));
    const qint64 length = device.length();
    SinkRecorder recorder;
    QVERIFY(recorder.start());

    device.play();
    QVERIFY2(picturesKeepChanging(), "the pictures stood still after Play");
    QCOMPARE(device.pause(), 0);
    QVERIFY2(recorder.waitForSilence(QuietMs), "still sounding while paused");
    QCOMPARE(device.resume(), 0);
    QVERIFY2(picturesKeepChanging(), "the pictures stood still after Resume");
    QCOMPARE(device.stop(), 0);
    QVERIFY2(recorder.waitForSilence(QuietMs), "still sounding after stop");
    QCOMPARE(device.play(), 0);
    QVERIFY2(picturesKeepChanging(), "the pictures stood still after Stop and Play");
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 3, 10000);
    QCOMPARE(notices(spy), (QList<Notice>{Notice::Aborted, Notice::Aborted, Notice::Successful}));
    QCOMPARE(device.position(), length);
    // Every sample of the file was heard, none twice.
    const QString difference = differenceFromTone(recorder, frequency, length / 1000.0);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestGstMediaDevice::playWhilePlayingSupersedes()
{
    mci::GstMediaDevice device(desktopOutputs());
    QSignalSpy spy(&device, &mci::MediaDevice::notified);
    device.open(clip(QStringLiteral("tone.mp3")));
    device.play();
    device.play();
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 5000);
    QCOMPARE(notices(spy), (QList<Notice>{Notice::Superseded, Notice::Successful}));
}

void TestGstMediaDevice::seekToStartStopsAndRewinds()
{
    mci::GstMediaDevice device(desktopOutputs());
    QSignalSpy spy(&device, &mci::MediaDevice::notified);
    device.open(clip(QStringLiteral("long.mp3")));
    device.play();
    QTRY_VERIFY_WITH_TIMEOUT(device.position() > 300, 5000);
    QCOMPARE(device.seekToStart(), 0);
    QCOMPARE(device.mode(), Mode::Stopped);
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(notices(spy), QList<Notice>{Notice::Aborted});
    QTRY_COMPARE(device.position(), 0);
}

void TestGstMediaDevice::resumeWhenStoppedPlays()
{
    mci::GstMediaDevice device(desktopOutputs());
    QSignalSpy spy(&device, &mci::MediaDevice::notified);
    device.open(clip(QStringLiteral("tone.wav")));
    QCOMPARE(device.resume(), 0);
    QCOMPARE(device.mode(), Mode::Playing);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
    QCOMPARE(notices(spy), QList<Notice>{Notice::Successful});
}

void TestGstMediaDevice::noNoticeAfterClose()
{
    mci::GstMediaDevice device(desktopOutputs());
    QSignalSpy spy(&device, &mci::MediaDevice::notified);
    device.open(clip(QStringLiteral("long.mp3")));
    device.play();
    device.stop(); // its notice is queued, but the file is closed before it could arrive
    device.close();
    QVERIFY(!device.isOpen());
    processQueuedEvents();
    QCOMPARE(spy.count(), 0);
    QVERIFY_THROWS_EXCEPTION(EMCIDeviceError, device.mode());
}

void TestGstMediaDevice::secondOpenWhileFirstPlays()
{
    mci::GstMediaDevice device(desktopOutputs());
    QSignalSpy spy(&device, &mci::MediaDevice::notified);
    device.open(clip(QStringLiteral("long.avi")));
    device.play();
    QTRY_COMPARE_WITH_TIMEOUT(videoWindows().size(), 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(device.position() > 200, 5000);

    device.open(clip(QStringLiteral("tone.wav")));
    QCOMPARE(device.mode(), Mode::Stopped);
    QCOMPARE(device.position(), 0);
    QVERIFY(!device.capabilities().showsVideo);
    QTRY_COMPARE_WITH_TIMEOUT(videoWindows().size(), 0, 5000);
    processQueuedEvents();
    QCOMPARE(spy.count(), 0); // nothing of the first file arrives

    device.play();
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
    QCOMPARE(notices(spy), QList<Notice>{Notice::Successful});
}

void TestGstMediaDevice::commandsNeedOpenDevice_data()
{
    QTest::addColumn<int>("command");
    const char *names[] = {"play", "pause", "resume", "stop", "seekToStart", "mode", "position", "length"};
    for (int i = 0; i < 8; ++i)
        QTest::newRow(names[i]) << i;
}

void TestGstMediaDevice::commandsNeedOpenDevice()
{
    QFETCH(int, command);
    mci::GstMediaDevice device(desktopOutputs());
    // Once with nothing ever opened, once after a failed open.
    for (int round = 0; round < 2; ++round) {
        try {
            switch (command) {
            case 0: device.play(); break;
            case 1: device.pause(); break;
            case 2: device.resume(); break;
            case 3: device.stop(); break;
            case 4: device.seekToStart(); break;
            case 5: device.mode(); break;
            case 6: device.position(); break;
            case 7: device.length(); break;
            }
            QFAIL("no EMCIDeviceError");
        } catch (const EMCIDeviceError &error) {
            QCOMPARE(error.message(), QStringLiteral("No MCI device open"));
        }
        QVERIFY(!openFailure(device, clip(QStringLiteral("missing.mp3"))).isEmpty());
    }
}

void TestGstMediaDevice::refusesBadInput_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected"); // part of the message, where the device words it itself

    const QString dir = m_scratch.path();
    QTest::newRow("missing file") << dir + "/missing.mp3" << "does not exist";
    QTest::newRow("directory") << dir << "is a folder";

    const QByteArray fifo = QFile::encodeName(dir + "/fifo.mp3");
    ::mkfifo(fifo.constData(), 0600);
    QTest::newRow("fifo") << dir + "/fifo.mp3" << "not a regular file";
    QTest::newRow("/dev/zero") << "/dev/zero" << "not a regular file";
    m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(dir + "/socket.mp3").constData(), sizeof address.sun_path);
    ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address);
    QTest::newRow("socket") << dir + "/socket.mp3" << "not a regular file";

    QFile(dir + "/empty.mp3").open(QIODevice::WriteOnly);
    QTest::newRow("empty file") << dir + "/empty.mp3" << "";
    QFile text(dir + "/text.mp3");
    text.open(QIODevice::WriteOnly);
    text.write("This is a plain text file, not a piece of music.\n");
    text.close();
    QTest::newRow("text named .mp3") << dir + "/text.mp3" << "";

    for (const char *type : {"wma", "wmv", "avi", "wav", "mpeg", "mp3"}) {
        // Cut inside the container's header.
        QFile whole(clip(QStringLiteral("tone.%1").arg(type)));
        whole.open(QIODevice::ReadOnly);
        QFile cut(dir + QStringLiteral("/truncated.%1").arg(type));
        cut.open(QIODevice::WriteOnly);
        cut.write(whole.read(16));
        QTest::newRow(qPrintable(QStringLiteral("truncated %1").arg(type))) << cut.fileName() << "";
    }

    // Qt names files by QString and cannot represent a name that is not UTF-8; such a file must
    // be refused cleanly rather than be confused with another one.
    m_nonUtf8Name = QFile::encodeName(dir) + "/caf\xe9.mp3";
    QFile source(clip(QStringLiteral("tone.mp3")));
    source.open(QIODevice::ReadOnly);
    FILE *raw = ::fopen(m_nonUtf8Name.constData(), "wb");
    ::fwrite(source.readAll().constData(), 1, size_t(source.size()), raw);
    ::fclose(raw);
    QTest::newRow("name not UTF-8") << QFile::decodeName(m_nonUtf8Name) << "does not exist";
}

void TestGstMediaDevice::refusesBadInput()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);

    mci::GstMediaDevice device(desktopOutputs());
    // A good open first: a failing open must close it, and GStreamer's one-time set-up is done.
    device.open(clip(QStringLiteral("tone.wav")));
    device.close();
    // The player's sound output lets go of a stream's ring on its own thread, once it sees the
    // stream's channel close.
    QTRY_VERIFY(!openDescriptors().contains(QStringLiteral("/memfd:zamrel-sound (deleted)")));
    const int descriptors = openDescriptorCount();
    device.open(clip(QStringLiteral("tone.wav")));

    QElapsedTimer timer;
    timer.start();
    const QString message = openFailure(device, path);
    QVERIFY2(timer.elapsed() < device.openDeadline() + OpenDeadlineSlackMs, "the open outlived its deadline");
    QVERIFY2(!message.isEmpty(), "opened without an error");
    QVERIFY2(message != QStringLiteral("Unknown error code"), "no clear message");
    if (!expected.isEmpty())
        QVERIFY2(message.contains(expected), qPrintable(message));
    QVERIFY(!device.isOpen());
    QVERIFY_THROWS_EXCEPTION(EMCIDeviceError, device.play());
    QTRY_COMPARE(openDescriptorCount(), descriptors);
    QCOMPARE(videoWindows().size(), 0);
}

void TestGstMediaDevice::awkwardNamesOpenExactlyThatFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("decoy"); // what a naive file:// + path address would open instead
    QTest::newRow("space") << "with space.mp3" << "";
    QTest::newRow("double quote") << "say \"hi\".mp3" << "";
    QTest::newRow("apostrophe") << "it's.mp3" << "";
    QTest::newRow("hash") << "track#1.mp3" << "track";
    QTest::newRow("percent escape") << "100%25.mp3" << "100%.mp3";
    QTest::newRow("question mark") << "why?.mp3" << "why";
    QTest::newRow("newline") << "two\nlines.mp3" << "";
    QTest::newRow("leading dash") << "-v.mp3" << "";
    QTest::newRow("diacritics") << "pieseň čľžť.mp3" << "";
    QTest::newRow("backslash") << "back\\slash.mp3" << "";
}

// The one-second clip under the awkward name, a four-second decoy where a naive address would lead.
void TestGstMediaDevice::awkwardNamesOpenExactlyThatFile()
{
    QFETCH(QString, name);
    QFETCH(QString, decoy);

    QTemporaryDir dir;
    QVERIFY(QFile::copy(clip(QStringLiteral("tone.mp3")), dir.filePath(name)));
    if (!decoy.isEmpty())
        QVERIFY(QFile::copy(clip(QStringLiteral("long.mp3")), dir.filePath(decoy)));

    mci::GstMediaDevice device(desktopOutputs());
    device.open(dir.filePath(name));
    QVERIFY2(device.length() < 2000, "opened another file");
}

// GStreamer has been seen to stop reporting the error of a file opened again and again.
void TestGstMediaDevice::sameDamagedFileTwentyTimes()
{
    QFile whole(clip(QStringLiteral("tone.avi")));
    QVERIFY(whole.open(QIODevice::ReadOnly));
    QFile damaged(m_scratch.filePath(QStringLiteral("damaged.avi")));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write(whole.read(whole.size() / 50));
    damaged.close();

    // A shorter deadline than the user's keeps this test short when GStreamer does fall silent.
    mci::GstMediaDevice device(desktopOutputs());
    device.setOpenDeadline(2000);
    openFailure(device, damaged.fileName());
    const int descriptors = openDescriptorCount();
    for (int attempt = 0; attempt < 20; ++attempt) {
        QElapsedTimer timer;
        timer.start();
        const QString message = openFailure(device, damaged.fileName());
        QVERIFY2(timer.elapsed() < device.openDeadline() + OpenDeadlineSlackMs, "the open outlived its deadline");
        QVERIFY2(!message.isEmpty(), qPrintable(QStringLiteral("attempt %1 opened").arg(attempt)));
        QVERIFY(!device.isOpen());
    }
    QCOMPARE(openDescriptorCount(), descriptors);
}

QTEST_MAIN(TestGstMediaDevice)
#include "tst_gstmediadevice.moc"
