/*
 * Loads the sound module on first demand and has its factory make the output that serves the
 * channel.
 */
#include "SoundOutputLoader.h"

namespace mci {

SoundOutputLoader::SoundOutputLoader(const QString &folder)
    : m_module(folder + QStringLiteral("/zamrel-sound-output.so"))
{
}

std::unique_ptr<SoundOutput> SoundOutputLoader::load(MediaChannel channel, SoundOutput::Violation onViolation)
{
    if (!m_module.isLoaded() && !m_module.load())
        qWarning("The sound output cannot be loaded: %s", qPrintable(m_module.errorString()));
    const auto factory = reinterpret_cast<SoundOutput::Factory>(m_module.resolve(SoundOutput::FactoryName));
    if (!factory)
        return nullptr;
    // The socket is released only past the null check; without a factory the channel keeps owning
    // it.
    return std::unique_ptr<SoundOutput>(factory(channel.release(), std::move(onViolation)));
}

} // namespace mci
