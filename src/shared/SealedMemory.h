#pragma once

#include "UniqueFd.h"

#include <cstddef>

namespace mci {

// Shared memory between the player and its media helper: a memfd, sealed so that neither side can
// shrink or grow the file under the other's mapping (which would turn a read into a SIGBUS), mapped
// read and write. The player makes it and passes its descriptor on; the helper maps it. The rings
// that the sound and the pictures go through lie in one each.
class SealedMemory
{
public:
    SealedMemory() = default;
    // Makes a sealed memfd of `bytes` under `name` and maps it; invalid when that fails or bytes is 0.
    // A new file reads as zeros.
    static SealedMemory create(const char *name, std::size_t bytes);
    // Maps the whole of a memfd that the other side made, taking its descriptor; invalid (with the
    // descriptor closed) unless the file is sealed against shrinking and holds at least `smallest`
    // bytes, or when smallest is 0.
    static SealedMemory map(UniqueFd descriptor, std::size_t smallest);

    SealedMemory(SealedMemory &&other) noexcept;
    SealedMemory &operator=(SealedMemory &&other) noexcept;
    SealedMemory(const SealedMemory &) = delete;
    SealedMemory &operator=(const SealedMemory &) = delete;
    ~SealedMemory();

    bool isValid() const { return m_mapping != nullptr; }
    int descriptor() const { return m_descriptor.get(); }
    std::size_t size() const { return m_size; }
    unsigned char *data() const { return static_cast<unsigned char *>(m_mapping); }

private:
    SealedMemory(UniqueFd descriptor, void *mapping, std::size_t size);

    UniqueFd m_descriptor;
    void *m_mapping = nullptr;
    std::size_t m_size = 0;
};

} // namespace mci
