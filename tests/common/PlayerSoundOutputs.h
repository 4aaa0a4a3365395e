#pragma once

#include "DesktopOutputs.h"
#include "MediaChannel.h"
#include "PulseSoundOutput.h"

#include <QtGlobal>

#include <memory>

// The desktop's outputs with the player's sound output in the same process: the device's sound goes
// through the ring and the sound channel to the player's connection to the sound server, as it does
// between the helper and the player.
class PlayerSoundOutputs : public mci::MediaOutputs
{
public:
    PlayerSoundOutputs()
    {
        auto [player, helper] = mci::MediaChannel::makePair();
        m_soundOutput = std::make_unique<mci::PulseSoundOutput>(
            std::move(player), mci::PulseSoundOutput::program(),
            [](const QString &what) { qFatal("The device broke the sound channel's rules: %s", qPrintable(what)); });
        m_desktop = std::make_unique<mci::DesktopOutputs>(mci::DesktopOutputs::Display::X11,
                                                          std::make_shared<mci::MediaChannel>(std::move(helper)));
    }

    GstElement *createAudioSink() const override { return m_desktop->createAudioSink(); }
    GstElement *createVideoSink() const override { return m_desktop->createVideoSink(); }

private:
    std::unique_ptr<mci::PulseSoundOutput> m_soundOutput;
    std::unique_ptr<mci::DesktopOutputs> m_desktop;
};
