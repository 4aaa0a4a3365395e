#include "PictureRing.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace mci {

PictureRing::PictureRing(int descriptor, void *mapping, quint32 slotCount, std::size_t slotBytes)
    : m_descriptor(descriptor), m_mapping(mapping), m_slotCount(slotCount), m_slotBytes(slotBytes)
{
}

// Sealed so that neither side can shrink the file under the other's mapping, which would turn a
// read into a SIGBUS.
PictureRing PictureRing::create(quint32 slotCount, std::size_t slotBytes)
{
    const int descriptor = ::memfd_create("zamrel-pictures", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (descriptor < 0)
        return {};
    const std::size_t total = slotCount * slotBytes;
    void *mapping = MAP_FAILED;
    if (total > 0 && ::ftruncate(descriptor, off_t(total)) == 0
        && ::fcntl(descriptor, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
        mapping = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (mapping == MAP_FAILED) {
        ::close(descriptor);
        return {};
    }
    return PictureRing(descriptor, mapping, slotCount, slotBytes);
}

PictureRing PictureRing::map(int descriptor, quint32 slotCount, std::size_t slotBytes)
{
    struct stat info;
    const int seals = ::fcntl(descriptor, F_GET_SEALS);
    const std::size_t total = slotCount * slotBytes;
    void *mapping = MAP_FAILED;
    if (total > 0 && seals >= 0 && (seals & F_SEAL_SHRINK) && ::fstat(descriptor, &info) == 0
        && std::size_t(info.st_size) >= total)
        mapping = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (mapping == MAP_FAILED) {
        ::close(descriptor);
        return {};
    }
    return PictureRing(descriptor, mapping, slotCount, slotBytes);
}

PictureRing::PictureRing(PictureRing &&other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_mapping(std::exchange(other.m_mapping, nullptr))
    , m_slotCount(std::exchange(other.m_slotCount, 0))
    , m_slotBytes(std::exchange(other.m_slotBytes, 0))
{
}

PictureRing &PictureRing::operator=(PictureRing &&other) noexcept
{
    if (this != &other) {
        PictureRing gone(std::move(*this));
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_mapping = std::exchange(other.m_mapping, nullptr);
        m_slotCount = std::exchange(other.m_slotCount, 0);
        m_slotBytes = std::exchange(other.m_slotBytes, 0);
    }
    return *this;
}

PictureRing::~PictureRing()
{
    if (m_mapping)
        ::munmap(m_mapping, m_slotCount * m_slotBytes);
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

} // namespace mci
