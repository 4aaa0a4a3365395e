#include "DecodedSound.h"
#include "GstMediaDevice.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

const QString Clips = QStringLiteral(ZAMREL_CLIPS);

// Well above rounding and dither, below the test tones' second sample (a sine that starts at 0).
constexpr int LoudAmplitude = 100;

} // namespace

// What the media device plays of a file, sample by sample: an mp3 made by LAME (through FFmpeg's
// libmp3lame, which writes the LAME tag) must start and end with its music, as the wav does.
class TestMp3EncoderDelay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void playsTheMusicOnly_data();
    void playsTheMusicOnly();
};

void TestMp3EncoderDelay::playsTheMusicOnly_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("wav") << "tone.wav";
    QTest::newRow("mp3") << "tone.mp3";
}

void TestMp3EncoderDelay::playsTheMusicOnly()
{
    QFETCH(QString, file);
    // The clip: a one-second sine at 44.1 kHz from its first sample, made by scripts/make-test-media.
    const int musicSamples = 44100;

    auto sound = std::make_shared<DecodedSound>();
    mci::GstMediaDevice device(sound);
    QSignalSpy spy(&device, &mci::MediaDevice::notified);
    device.open(Clips + QLatin1Char('/') + file);
    QCOMPARE(device.play(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);

    const QVector<qint16> samples = sound->samples();
    const auto loud = [](qint16 sample) { return qAbs(int(sample)) >= LoudAmplitude; };
    const qsizetype firstLoud = std::find_if(samples.cbegin(), samples.cend(), loud) - samples.cbegin();
    QVERIFY2(firstLoud <= 2, qPrintable(QStringLiteral("the music starts at sample %1").arg(firstLoud)));
    QCOMPARE(samples.size(), musicSamples);
}

QTEST_GUILESS_MAIN(TestMp3EncoderDelay)
#include "tst_mp3encoderdelay.moc"
