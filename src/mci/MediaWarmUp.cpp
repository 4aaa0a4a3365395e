/*
 * Runs MediaLayer::warmUp once, on a thread that stays joinable, even when finished, until
 * destruction.
 */
#include "MediaWarmUp.h"

#include "MediaLayer.h"

namespace mci {

MediaWarmUp::~MediaWarmUp()
{
    if (m_worker.joinable())
        m_worker.join();
}

void MediaWarmUp::start()
{
    if (!m_worker.joinable())
        m_worker = std::thread(&MediaLayer::warmUp);
}

} // namespace mci
