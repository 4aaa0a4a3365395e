#pragma once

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

    // Seconds of the recording in which something sounded.
    double soundingSeconds() const;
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
