#pragma once

#include "SealedMemory.h"

#include <QtGlobal>

#include <cstddef>

namespace mci {

// The pictures of one video stream on their way from the media helper's video sink to the player's
// video window: a few slots of one picture each in shared memory (a sealed memfd that the player
// makes). The helper writes a picture into a slot that the player does not hold and tells the player
// which; the player shows it from there and gives the slot back once a newer picture replaces it.
//
// A helper taken over can write anything into any slot at any time: the player reads nothing of the
// ring but pixels, within the slot and size it checked.
class PictureRing
{
public:
    // The slots of a ring: one shown, one on its way, one being written.
    static constexpr quint32 SlotCount = 3;

    PictureRing() = default;
    // Makes a sealed memfd of slotCount slots of slotBytes each and maps it; invalid when that fails.
    static PictureRing create(quint32 slotCount, std::size_t slotBytes);
    // Maps a ring that the other side made for slotCount slots of slotBytes; invalid unless the
    // descriptor is a memfd sealed against shrinking with room for all of them.
    static PictureRing map(UniqueFd descriptor, quint32 slotCount, std::size_t slotBytes);

    bool isValid() const { return m_memory.isValid(); }
    int descriptor() const { return m_memory.descriptor(); }
    quint32 slotCount() const { return m_slotCount; }
    std::size_t slotBytes() const { return m_slotBytes; }
    uchar *slot(quint32 index) const { return m_memory.data() + index * m_slotBytes; }

private:
    PictureRing(SealedMemory memory, quint32 slotCount, std::size_t slotBytes);

    SealedMemory m_memory;
    quint32 m_slotCount = 0;
    std::size_t m_slotBytes = 0;
};

} // namespace mci
