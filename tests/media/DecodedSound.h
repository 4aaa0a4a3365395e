#pragma once

#include "MediaOutputs.h"

#include <QMutex>
#include <QVector>

// Outputs that keep the decoded sound, as mono 16-bit samples at the file's own rate, instead of
// sending it to a sound server, so that a test sees exactly which samples a file played; the picture is dropped.
class DecodedSound : public mci::MediaOutputs
{
public:
    GstElement *createAudioSink() const override;
    GstElement *createVideoSink() const override;

    QVector<qint16> samples() const;

private:
    static void keep(GstElement *sink, GstBuffer *buffer, GstPad *pad, gpointer self);

    mutable QMutex m_mutex;
    mutable QVector<qint16> m_samples;
};
