#pragma once

#include "MediaChannel.h"
#include "PictureOutput.h"
#include "PulseSoundOutput.h"
#include "RingOutputs.h"

#include <QtGlobal>

#include <memory>

// The ring outputs with the player's sound and picture outputs in the same process: the device's
// sound goes through the ring and the sound channel to the player's connection to the sound server,
// and its pictures through their ring and the picture channel to the player's video windows, as they
// do between the helper and the player. The windows need a QApplication.
class PlayerOutputs : public mci::MediaOutputs
{
public:
    PlayerOutputs()
    {
        auto [soundPlayer, soundHelper] = mci::MediaChannel::makePair();
        m_soundOutput = std::make_unique<mci::PulseSoundOutput>(
            std::move(soundPlayer), mci::PulseSoundOutput::program(),
            [](const QString &what) { qFatal("The device broke the sound channel's rules: %s", qPrintable(what)); });
        auto [picturePlayer, pictureHelper] = mci::MediaChannel::makePair();
        m_pictureOutput = std::make_unique<mci::PictureOutput>(
            std::move(picturePlayer),
            [](const QString &what) { qFatal("The device broke the picture channel's rules: %s", qPrintable(what)); });
        m_pictureOutput->setTitle(QStringLiteral("clip – Zamrel player"));
        m_rings = std::make_unique<mci::RingOutputs>(
            std::make_shared<mci::SoundStreamProtocol::HelperEnd>(std::move(soundHelper)),
            std::make_shared<mci::PictureStreamProtocol::HelperEnd>(std::move(pictureHelper)));
    }

    GstElement *createAudioSink() const override { return m_rings->createAudioSink(); }
    GstElement *createVideoSink() const override { return m_rings->createVideoSink(); }

private:
    std::unique_ptr<mci::PulseSoundOutput> m_soundOutput;
    std::unique_ptr<mci::PictureOutput> m_pictureOutput;
    std::unique_ptr<mci::RingOutputs> m_rings;
};
