#include "SoundRing.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace mci {

static_assert(sizeof(SoundRing::Header) <= SoundRing::DataOffset);

SoundRing::SoundRing(int descriptor, void *mapping, std::size_t size)
    : m_descriptor(descriptor), m_mapping(mapping), m_size(size)
{
}

// Sealed so that neither side can shrink the file under the other's mapping, which would turn a
// read into a SIGBUS.
SoundRing SoundRing::create(std::size_t bytes)
{
    const int descriptor = ::memfd_create("zamrel-sound", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (descriptor < 0)
        return {};
    const std::size_t total = DataOffset + bytes;
    void *mapping = MAP_FAILED;
    if (bytes > 0 && ::ftruncate(descriptor, off_t(total)) == 0
        && ::fcntl(descriptor, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
        mapping = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (mapping == MAP_FAILED) {
        ::close(descriptor);
        return {};
    }
    // A new file reads as zeros: every counter starts at 0.
    return SoundRing(descriptor, mapping, bytes);
}

SoundRing SoundRing::map(int descriptor)
{
    struct stat info;
    const int seals = ::fcntl(descriptor, F_GET_SEALS);
    void *mapping = MAP_FAILED;
    if (seals >= 0 && (seals & F_SEAL_SHRINK) && ::fstat(descriptor, &info) == 0
        && info.st_size > off_t(DataOffset))
        mapping = ::mmap(nullptr, std::size_t(info.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (mapping == MAP_FAILED) {
        ::close(descriptor);
        return {};
    }
    return SoundRing(descriptor, mapping, std::size_t(info.st_size) - DataOffset);
}

SoundRing::SoundRing(SoundRing &&other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_mapping(std::exchange(other.m_mapping, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{
}

SoundRing &SoundRing::operator=(SoundRing &&other) noexcept
{
    if (this != &other) {
        SoundRing gone(std::move(*this));
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_mapping = std::exchange(other.m_mapping, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

SoundRing::~SoundRing()
{
    if (m_mapping)
        ::munmap(m_mapping, DataOffset + m_size);
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void SoundRing::write(quint64 count, const void *data, std::size_t bytes) const
{
    const std::size_t start = std::size_t(count % m_size);
    const std::size_t first = std::min(bytes, m_size - start);
    std::memcpy(this->data() + start, data, first);
    std::memcpy(this->data(), static_cast<const unsigned char *>(data) + first, bytes - first);
}

void SoundRing::read(quint64 count, void *data, std::size_t bytes) const
{
    const std::size_t start = std::size_t(count % m_size);
    const std::size_t first = std::min(bytes, m_size - start);
    std::memcpy(data, this->data() + start, first);
    std::memcpy(static_cast<unsigned char *>(data) + first, this->data(), bytes - first);
}

void SoundRing::publishTiming(const Timing &timing) const
{
    Header &shared = header();
    const quint32 sequence = shared.timingSequence.load(std::memory_order_relaxed);
    shared.timingSequence.store(sequence + 1, std::memory_order_relaxed);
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
