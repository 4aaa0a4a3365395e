#pragma once

#include "UniqueFd.h"

#include <QString>

#include <mutex>
#include <string>
#include <thread>

namespace mci {

// The media helper's standard output and error: a pipe, never the player's terminal, which a thread
// of its own reads and passes on to the player's error output a line at a time, as the helper wrote
// it. A thread, so that a helper that logs much cannot fill the pipe and stall while the player waits
// for its answer. The lines that bwrap writes about itself, which come only when it cannot start the
// helper, are kept for the player's warning instead.
class HelperOutput
{
public:
    HelperOutput();
    // Passes on what is left once every writer has closed the pipe, or at once when wakeUp says so.
    ~HelperOutput();
    HelperOutput(const HelperOutput &) = delete;
    HelperOutput &operator=(const HelperOutput &) = delete;

    bool isValid() const { return m_writeEnd.isValid(); }
    // The end that the helper writes to, for its standard output and error; the player's copy closes
    // once the helper is started.
    int writeEnd() const { return m_writeEnd.get(); }
    void closeWriteEnd();

    // Waits until every writer has closed the pipe and returns the last line that bwrap wrote.
    QString bwrapComplaint();

private:
    void forward();
    void take(std::string &pending, bool whole);

    UniqueFd m_readEnd;
    UniqueFd m_writeEnd;
    UniqueFd m_wakeUp; // an eventfd that ends the thread's wait
    std::thread m_thread;
    std::mutex m_mutex;
    std::string m_bwrapComplaint;
};

} // namespace mci
