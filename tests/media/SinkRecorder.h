#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QProcess>
#include <QVector>

// Records what reaches the test session's null sink, through its monitor, as mono 16-bit samples.
class SinkRecorder : public QObject
{
    Q_OBJECT

public:
    static constexpr int SampleRate = 44100;

    explicit SinkRecorder(QObject *parent = nullptr);
    ~SinkRecorder() override;

    // Starts recording and returns once the sound server delivers samples.
    bool start();
    void stop();

    // Waits until `milliseconds` of silence in a row have been recorded since the call: whatever was
    // sent to the sound server before has come out of it, and nothing sounds now. False when
    // something still sounds at the deadline.
    bool waitForSilence(int milliseconds, QDeadlineTimer deadline = QDeadlineTimer(5000));

    // Seconds of the recording in which something sounded.
    double soundingSeconds() const;
    // Samples from the first loud one to the last, both included; 0 when nothing sounded.
    qsizetype soundingSpan() const;
    // The same measure of other mono 16-bit samples (a file's decoded sound, to compare with).
    static qsizetype loudSpan(const QVector<qint16> &samples);
    // The frequency of the tone heard, from its zero crossings; 0 when nothing sounded.
    double toneFrequency() const;

private:
    static constexpr int BlockSamples = SampleRate / 100;
    static constexpr int LoudAmplitude = 1000;

    void readSamples();
    bool isLoudBlock(int first) const;

    QProcess m_process;
    QByteArray m_pending;
    QVector<qint16> m_samples;
};
