#pragma once

#include <utility>
#include <fcntl.h>
#include <unistd.h>

namespace mci {

// An open descriptor with one owner, closed when the owner lets it go: the file, channel or ring
// that a message carries, or that a channel hands over with a record.
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int descriptor) noexcept : m_descriptor(descriptor) {}
    UniqueFd(UniqueFd &&other) noexcept : m_descriptor(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }

    // A descriptor of its own for what descriptor refers to (closed on exec); invalid when that fails.
    static UniqueFd duplicate(int descriptor) { return UniqueFd(::fcntl(descriptor, F_DUPFD_CLOEXEC, 0)); }

    bool isValid() const { return m_descriptor >= 0; }
    int get() const { return m_descriptor; }
    // Gives the descriptor up to the caller, who closes it.
    int release() noexcept { return std::exchange(m_descriptor, -1); }
    void reset(int descriptor = -1) noexcept
    {
        if (const int old = std::exchange(m_descriptor, descriptor); old >= 0)
            ::close(old);
    }

private:
    int m_descriptor = -1;
};

} // namespace mci
