#include "PulseSoundOutput.h"

// The module's one entry point; see SoundOutput::Factory.
extern "C" Q_DECL_EXPORT mci::SoundOutput *zamrel_make_sound_output(int channel, mci::SoundOutput::Violation onViolation)
{
    return new mci::PulseSoundOutput(mci::MediaChannel(channel), mci::PulseSoundOutput::program(), std::move(onViolation));
}
