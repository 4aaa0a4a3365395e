/*
 * Runs parec on the null sink's monitor and measures the sound it delivers. Output passes through
 * m_pending into m_samples, which start() empties and the measuring methods read. Loudness is
 * judged in blocks of 441 samples, 10 ms each, except in loudSpan, which works to the sample. New
 * output is taken in only while the event loop or one of the waits here runs.
 */
#include "SinkRecorder.h"

#include <QDeadlineTimer>
#include <QtEndian>

#include <algorithm>
#include <vector>
#include <cstdlib>
#include <csignal>

SinkRecorder::SinkRecorder(QObject *parent)
    : QObject(parent)
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &SinkRecorder::readSamples);
}

SinkRecorder::~SinkRecorder()
{
    stop();
}

bool SinkRecorder::start()
{
    m_samples.clear();
    m_pending.clear();
    m_process.start(QStringLiteral("parec"),
                    {QStringLiteral("--device=zamrel_sink.monitor"), QStringLiteral("--latency-msec=20"),
                     QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                     QStringLiteral("--rate=%1").arg(SampleRate), QStringLiteral("--raw")});
    if (!m_process.waitForStarted(5000))
        return false;
    const QDeadlineTimer deadline(5000);
    // A started process is not yet a recording one, so this waits for the first samples. After a
    // timeout parec may still be running; stop() or the destructor ends it.
    while (m_samples.isEmpty() && !deadline.hasExpired() && m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(100);
    return !m_samples.isEmpty();
}

void SinkRecorder::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    readSamples();
    ::kill(pid_t(m_process.processId()), SIGINT);
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

void SinkRecorder::readSamples()
{
    m_pending += m_process.readAllStandardOutput();
    const int count = int(m_pending.size() / 2);
    for (int i = 0; i < count; ++i)
        m_samples.append(qFromLittleEndian<qint16>(m_pending.constData() + 2 * i));
    // A read can end in the middle of a sample: of 5 bytes, 4 become two samples and the last
    // waits here for its other half.
    m_pending.remove(0, count * 2);
}

bool SinkRecorder::waitForSilence(int milliseconds, QDeadlineTimer deadline)
{
    readSamples();
    // 300 ms make 13230 samples, which is 30 blocks.
    const qsizetype wanted = qsizetype(milliseconds) * SampleRate / 1000;
    // The quiet stretch starts after the last loud block, and never before the call.
    qsizetype quietFrom = m_samples.size();
    // Rounded down to a block's start: with 1000 samples recorded, checking begins at 882. The
    // difference below is then negative at first, which the signed type allows.
    qsizetype checked = quietFrom - quietFrom % BlockSamples;
    for (;;) {
        for (; checked + BlockSamples <= m_samples.size(); checked += BlockSamples) {
            if (isLoudBlock(int(checked)))
                quietFrom = checked + BlockSamples;
        }
        if (checked - quietFrom >= wanted)
            return true;
        if (deadline.hasExpired() || m_process.state() != QProcess::Running)
            return false;
        m_process.waitForReadyRead(50);
    }
}

bool SinkRecorder::isLoudBlock(int first) const
{
    for (int i = first; i < first + BlockSamples; ++i) {
        // std::abs works on int here, so -32768 gives 32768 and does not overflow.
        if (std::abs(m_samples[i]) > LoudAmplitude)
            return true;
    }
    return false;
}

double SinkRecorder::soundingSeconds() const
{
    int loudBlocks = 0;
    // Pauses between loud blocks are left out, unlike in soundingSpan(), and so is an incomplete
    // block at the end. 200 loud blocks make 2.0 s.
    for (int first = 0; first + BlockSamples <= m_samples.size(); first += BlockSamples)
        loudBlocks += isLoudBlock(first) ? 1 : 0;
    return loudBlocks * double(BlockSamples) / SampleRate;
}

qsizetype SinkRecorder::soundingSpan() const
{
    return loudSpan(m_samples);
}

qsizetype SinkRecorder::loudSpan(const QVector<qint16> &samples)
{
    const auto loud = [](qint16 sample) { return std::abs(sample) > LoudAmplitude; };
    const auto first = std::find_if(samples.cbegin(), samples.cend(), loud);
    if (first == samples.cend())
        return 0;
    const auto last = std::find_if(samples.crbegin(), samples.crend(), loud);
    // crend() - last is the last loud index plus one. Loud samples at 100 and 300 give 301 - 100 =
    // 201.
    return samples.crend() - last - (first - samples.cbegin());
}

double SinkRecorder::toneFrequency() const
{
    // Only blocks inside a stretch of sound count, so that its fading edges do not; nor do blocks where
    // the recording skipped or repeated a piece (a busy machine's sound server can), which cross zero
    // more or less often than a steady tone's blocks, whose counts differ by one at most.
    std::vector<int> crossingsPerBlock;
    // Starting at the second block gives every block a predecessor, and the crossing count a
    // sample at i - 1.
    for (int first = BlockSamples; first + 2 * BlockSamples <= m_samples.size(); first += BlockSamples) {
        if (!isLoudBlock(first - BlockSamples) || !isLoudBlock(first) || !isLoudBlock(first + BlockSamples))
            continue;
        int crossings = 0;
        for (int i = first; i < first + BlockSamples; ++i)
            crossings += (m_samples[i - 1] < 0) != (m_samples[i] < 0) ? 1 : 0;
        crossingsPerBlock.push_back(crossings);
    }
    if (crossingsPerBlock.empty())
        return 0.0;
    std::vector<int> sorted = crossingsPerBlock;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    // A 440 Hz tone crosses zero 8.8 times a block, so its blocks count 8 or 9; one with 5 is
    // dropped below.
    const int median = sorted[sorted.size() / 2];
    qint64 crossings = 0;
    qint64 countedSamples = 0;
    for (int blockCrossings : crossingsPerBlock) {
        if (qAbs(blockCrossings - median) > 1)
            continue;
        crossings += blockCrossings;
        countedSamples += BlockSamples;
    }
    // Two crossings make one cycle: 880 in 100 blocks, or one second, give 440 Hz.
    return crossings / 2.0 / (double(countedSamples) / SampleRate);
}
