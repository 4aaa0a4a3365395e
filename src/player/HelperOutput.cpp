/*
 * Passes text that arrives in a pipe on to standard error by whole lines, and sets aside those
 * that start with bwrap's prefix. The constructor makes the pipe and starts a thread in forward(),
 * which collects bytes and hands them to take(). The thread ends once the last write end closes,
 * or once the destructor signals the eventfd. The kept complaint is shared between threads under
 * the mutex.
 */
#include "HelperOutput.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace mci {

namespace {

const char BwrapPrefix[] = "bwrap: ";

void writeAll(const char *data, size_t size)
{
    // A write may take only part of the data, so the loop goes on from there; on an error other
    // than EINTR the rest is dropped.
    while (size > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        size -= size_t(written);
    }
}

} // namespace

HelperOutput::HelperOutput()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    // Held locally until the eventfd exists too: if either fails, the members stay empty and no
    // thread starts.
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    m_wakeUp.reset(::eventfd(0, EFD_CLOEXEC));
    if (!m_wakeUp.isValid())
        return;
    m_readEnd = std::move(readEnd);
    m_writeEnd = std::move(writeEnd);
    ::fcntl(m_readEnd.get(), F_SETFL, O_NONBLOCK);
    m_thread = std::thread(&HelperOutput::forward, this);
}

HelperOutput::~HelperOutput()
{
    closeWriteEnd();
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeUp.get(), &one, sizeof one);
        m_thread.join();
    }
}

void HelperOutput::closeWriteEnd()
{
    m_writeEnd.reset();
}

QString HelperOutput::bwrapComplaint()
{
    // An open write end of the player's own would keep the pipe from ending, and the join would
    // never return.
    closeWriteEnd();
    if (m_thread.joinable())
        m_thread.join();
    const std::lock_guard<std::mutex> lock(m_mutex);
    return QString::fromLocal8Bit(m_bwrapComplaint.c_str()).trimmed();
}

// Runs on the thread: until the last writer closes the pipe, or until woken, when it passes on what
// has come.
void HelperOutput::forward()
{
    std::string pending;
    char buffer[4096];
    bool woken = false;
    for (;;) {
        pollfd ready[2] = {{m_readEnd.get(), POLLIN, 0}, {m_wakeUp.get(), POLLIN, 0}};
        if (!woken && ::poll(ready, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        woken = woken || (ready[1].revents & POLLIN);
        // Non-blocking, so that once woken the loop drains what is there and stops at EAGAIN, even
        // if a process still holds a write end.
        const ssize_t got = ::read(m_readEnd.get(), buffer, sizeof buffer);
        if (got > 0) {
            pending.append(buffer, size_t(got));
            take(pending, false);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN && !woken)
            continue;
        break; // the end of the pipe, or nothing more once woken
    }
    take(pending, true);
}

// Passes on the whole lines of pending, and the rest too when whole.
void HelperOutput::take(std::string &pending, bool whole)
{
    size_t start = 0;
    for (;;) {
        size_t end = pending.find('\n', start);
        if (end == std::string::npos) {
            if (!whole || start == pending.size())
                break;
            pending += '\n';
            end = pending.size() - 1;
        }
        const size_t length = end + 1 - start;
        // The array's size less one leaves out the terminating null; a later complaint replaces
        // the one before.
        if (pending.compare(start, sizeof BwrapPrefix - 1, BwrapPrefix) == 0) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_bwrapComplaint.assign(pending, start, length);
        } else {
            writeAll(pending.data() + start, length);
        }
        start = end + 1;
    }
    // Of "ab\ncd", "ab\n" has gone out and "cd" stays for the next call.
    pending.erase(0, start);
}

} // namespace mci
