/*
 * Carries sample bytes into and out of the shared ring and passes the play timing between the two
 * processes without a lock. create() and map() both yield a ring whose samples begin at
 * DataOffset. write() and read() only copy: the caller works out the counts and moves the header's
 * counters itself. publishTiming() and timing() are the two halves of one sequence count protocol
 * and must change together.
 */
#include "SoundRing.h"

#include <algorithm>
#include <cstring>

namespace mci {

static_assert(sizeof(SoundRing::Header) <= SoundRing::DataOffset);

SoundRing SoundRing::create(std::size_t bytes)
{
    if (bytes == 0)
        return {};
    // A new file reads as zeros: every counter starts at 0.
    return SoundRing(SealedMemory::create("zamrel-sound", DataOffset + bytes));
}

SoundRing SoundRing::map(UniqueFd descriptor)
{
    // The one byte beyond the header keeps size() above zero on a valid ring, so the modulo in
    // write() and read() has a divisor.
    return SoundRing(SealedMemory::map(std::move(descriptor), DataOffset + 1));
}

void SoundRing::write(quint64 count, const void *data, std::size_t bytes) const
{
    const std::size_t start = std::size_t(count % size());
    // With a size of 100, count 250 and 80 bytes, start is 50: 50 bytes go to the end and 30 to
    // the front. bytes must not exceed size().
    const std::size_t first = std::min(bytes, size() - start);
    std::memcpy(this->data() + start, data, first);
    std::memcpy(this->data(), static_cast<const unsigned char *>(data) + first, bytes - first);
}

void SoundRing::read(quint64 count, void *data, std::size_t bytes) const
{
    const std::size_t start = std::size_t(count % size());
    const std::size_t first = std::min(bytes, size() - start);
    std::memcpy(data, this->data() + start, first);
    std::memcpy(static_cast<unsigned char *>(data) + first, this->data(), bytes - first);
}

void SoundRing::publishTiming(const Timing &timing) const
{
    Header &shared = header();
    const quint32 sequence = shared.timingSequence.load(std::memory_order_relaxed);
    shared.timingSequence.store(sequence + 1, std::memory_order_relaxed);
    // Keeps the odd count ahead of the new fields: a reader that sees one of them also finds the
    // sequence changed. The plain load and store allow one writer only.
    std::atomic_thread_fence(std::memory_order_release);
    shared.played.store(timing.played, std::memory_order_relaxed);
    shared.playedAtUs.store(timing.playedAtUs, std::memory_order_relaxed);
    shared.latencyUs.store(timing.latencyUs, std::memory_order_relaxed);
    shared.playing.store(timing.playing, std::memory_order_relaxed);
    shared.timingSequence.store(sequence + 2, std::memory_order_release);
}

SoundRing::Timing SoundRing::timing() const
{
    const Header &shared = header();
    Timing timing;
    // A player that died while writing leaves the count odd: the last reading stands then.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const quint32 before = shared.timingSequence.load(std::memory_order_acquire);
        timing.played = shared.played.load(std::memory_order_relaxed);
        timing.playedAtUs = shared.playedAtUs.load(std::memory_order_relaxed);
        timing.latencyUs = shared.latencyUs.load(std::memory_order_relaxed);
        timing.playing = shared.playing.load(std::memory_order_relaxed) != 0;
        std::atomic_thread_fence(std::memory_order_acquire);
        if (!(before & 1) && shared.timingSequence.load(std::memory_order_relaxed) == before)
            break;
    }
    return timing;
}

} // namespace mci
