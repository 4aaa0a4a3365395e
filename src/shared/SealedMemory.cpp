/*
 * Makes or maps a memfd and owns both its descriptor and its mapping. The factories map only once
 * the size and seals are settled, moves hand both on, and the destructor unmaps. A null mapping
 * marks an object with nothing to unmap.
 */
#include "SealedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace mci {

SealedMemory::SealedMemory(UniqueFd descriptor, void *mapping, std::size_t size)
    : m_descriptor(std::move(descriptor)), m_mapping(mapping), m_size(size)
{
}

SealedMemory SealedMemory::create(const char *name, std::size_t bytes)
{
    UniqueFd descriptor(::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!descriptor.isValid())
        return {};
    void *mapping = MAP_FAILED;
    // The size comes before the seals, since F_SEAL_GROW would refuse to lengthen the still empty
    // file.
    if (bytes > 0 && ::ftruncate(descriptor.get(), off_t(bytes)) == 0
        && ::fcntl(descriptor.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
        mapping = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor.get(), 0);
    if (mapping == MAP_FAILED)
        return {};
    return SealedMemory(std::move(descriptor), mapping, bytes);
}

// Only the seal against shrinking matters to this side: a file that grows leaves the mapping whole.
SealedMemory SealedMemory::map(UniqueFd descriptor, std::size_t smallest)
{
    struct stat info;
    const int seals = ::fcntl(descriptor.get(), F_GET_SEALS);
    void *mapping = MAP_FAILED;
    // A failed F_GET_SEALS gives -1, which has every bit set, so the sign is tested as well as the
    // mask.
    if (smallest > 0 && seals >= 0 && (seals & F_SEAL_SHRINK) && ::fstat(descriptor.get(), &info) == 0
        && std::size_t(info.st_size) >= smallest)
        mapping = ::mmap(nullptr, std::size_t(info.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor.get(), 0);
    if (mapping == MAP_FAILED)
        return {};
    return SealedMemory(std::move(descriptor), mapping, std::size_t(info.st_size));
}

// The source is left with a null mapping, so its destructor does not unmap what this object now
// holds.
SealedMemory::SealedMemory(SealedMemory &&other) noexcept
    : m_descriptor(std::move(other.m_descriptor))
    , m_mapping(std::exchange(other.m_mapping, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{
}

SealedMemory &SealedMemory::operator=(SealedMemory &&other) noexcept
{
    if (this != &other) {
        // Takes over the old mapping and unmaps it when this block ends. Without the
        // self-assignment test, it would take away the very mapping to be kept.
        SealedMemory gone(std::move(*this));
        m_descriptor = std::move(other.m_descriptor);
        m_mapping = std::exchange(other.m_mapping, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

SealedMemory::~SealedMemory()
{
    if (m_mapping)
        ::munmap(m_mapping, m_size);
}

} // namespace mci
