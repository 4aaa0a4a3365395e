#pragma once

#include "SealedMemory.h"

#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <utility>

namespace mci {

// The samples of one sound stream on their way from the media helper's sound sink to the player,
// which plays them to the sound server: a ring in shared memory (a sealed memfd that the player
// makes), after a header of counters. The helper writes whole frames and moves `written` on; the
// player takes them for the sound server and moves `taken` on, and tells in `timing` how far the
// server has played. Counters run from the stream's start and never go back; a byte's place in the
// ring is its count modulo the ring's size, which is a multiple of the frame size.
//
// The player reads nothing of the header but `written`, and only after checking it: a helper taken
// over can write anything there at any time.
class SoundRing
{
public:
    // Where the server stood: at playedAtUs (CLOCK_MONOTONIC) it had played `played` bytes of the
    // stream and was playing on or not; latencyUs is the time from there to the loudspeaker. Written
    // by the player under a sequence count, read by the helper's clock.
    struct Timing
    {
        quint64 played = 0;
        qint64 playedAtUs = 0;
        quint64 latencyUs = 0;
        bool playing = false;
    };

    struct Header
    {
        std::atomic<quint64> written;
        std::atomic<quint64> taken;
        std::atomic<quint32> timingSequence; // odd while the player writes the timing
        std::atomic<quint64> played;
        std::atomic<qint64> playedAtUs;
        std::atomic<quint64> latencyUs;
        std::atomic<quint32> playing;
        // Set by a side that waits for the other before it sleeps, and taken by the other with its
        // next move: the player waits for samples, the helper for room. Only then is a wake sent.
        std::atomic<quint32> playerWaits;
        std::atomic<quint32> helperWaits;
    };
    static_assert(std::atomic<quint64>::is_always_lock_free, "the counters are shared between processes");

    // The samples start a page after the header.
    static constexpr std::size_t DataOffset = 4096;

    SoundRing() = default;
    // Makes a sealed memfd for a ring of `bytes` and maps it; invalid when that fails.
    static SoundRing create(std::size_t bytes);
    // Maps a ring that the other side made; invalid unless the descriptor is a memfd sealed against
    // shrinking, with room for a header and at least one byte.
    static SoundRing map(UniqueFd descriptor);

    bool isValid() const { return m_memory.isValid(); }
    int descriptor() const { return m_memory.descriptor(); }
    // Of the samples.
    std::size_t size() const { return isValid() ? m_memory.size() - DataOffset : 0; }
    Header &header() const { return *reinterpret_cast<Header *>(m_memory.data()); }

    // Copies `bytes` to and from the ring at the place of `count`, wrapping round its end.
    void write(quint64 count, const void *data, std::size_t bytes) const;
    void read(quint64 count, void *data, std::size_t bytes) const;

    void publishTiming(const Timing &timing) const;
    Timing timing() const;

private:
    explicit SoundRing(SealedMemory memory) : m_memory(std::move(memory)) {}
    unsigned char *data() const { return m_memory.data() + DataOffset; }

    SealedMemory m_memory;
};

} // namespace mci
