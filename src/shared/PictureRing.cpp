/*
 * Divides one block of shared memory into equal slots, whether the block is newly made or mapped
 * from a descriptor. Both ways end in the constructor, which leaves the count and slot size at 0
 * without a mapping.
 */
#include "PictureRing.h"

#include <utility>

namespace mci {

// An invalid ring has no slots.
PictureRing::PictureRing(SealedMemory memory, quint32 slotCount, std::size_t slotBytes)
    : m_memory(std::move(memory))
    , m_slotCount(m_memory.isValid() ? slotCount : 0)
    , m_slotBytes(m_memory.isValid() ? slotBytes : 0)
{
}

PictureRing PictureRing::create(quint32 slotCount, std::size_t slotBytes)
{
    return PictureRing(SealedMemory::create("zamrel-pictures", slotCount * slotBytes), slotCount, slotBytes);
}

PictureRing PictureRing::map(UniqueFd descriptor, quint32 slotCount, std::size_t slotBytes)
{
    return PictureRing(SealedMemory::map(std::move(descriptor), slotCount * slotBytes), slotCount, slotBytes);
}

} // namespace mci
