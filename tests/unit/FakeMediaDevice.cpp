/*
 * Answers transport commands from what the test arranged and plays nothing. The commands all pass
 * through command(), which logs the call and then throws, returns an error code or changes the
 * mode. Notices and file loss are emitted later, from the event loop.
 */
#include "FakeMediaDevice.h"

#include "EMCIDeviceError.h"

#include <QTimer>

void FakeMediaDevice::open(const QString &fileName, mci::MediaFile file)
{
    // Reopening logs "close" before "open", and a refused open leaves the device closed.
    close();
    record(QStringLiteral("open ") + fileName);
    fileReceived = file.isOpen() ? QStringLiteral("a descriptor") : file.refusal();
    if (!failOpenWith.isEmpty())
        throw EMCIDeviceError(failOpenWith);
    m_open = true;
    m_mode = modeAfterOpen;
    m_position = 0;
}

void FakeMediaDevice::close()
{
    if (!m_open)
        return;
    record(QStringLiteral("close"));
    m_open = false;
    m_mode = mci::Mode::NotReady;
}

int FakeMediaDevice::command(const QString &name, mci::Mode modeOnSuccess)
{
    if (!m_open)
        throw EMCIDeviceError(QStringLiteral("No MCI device open"));
    record(name);
    // A throw leaves the mode and last error as they were.
    if (throwFor.contains(name))
        throw EMCIDeviceError(throwFor.value(name));
    // A name absent from errorFor gives 0, so success clears an earlier error.
    m_lastError = errorFor.value(name);
    if (m_lastError == 0)
        m_mode = modeOnSuccess;
    return m_lastError;
}

int FakeMediaDevice::play()
{
    return command(QStringLiteral("play"), mci::Mode::Playing);
}

int FakeMediaDevice::pause()
{
    return command(QStringLiteral("pause"), mci::Mode::Paused);
}

int FakeMediaDevice::resume()
{
    return command(QStringLiteral("resume"), mci::Mode::Playing);
}

int FakeMediaDevice::stop()
{
    return command(QStringLiteral("stop"), mci::Mode::Stopped);
}

int FakeMediaDevice::seekToStart()
{
    const int error = command(QStringLiteral("seek"), mci::Mode::Stopped);
    if (error == 0)
        m_position = 0;
    return error;
}

void FakeMediaDevice::postNotice(mci::Notice notice)
{
    // With this as context, destroying the device first cancels the notice.
    QTimer::singleShot(0, this, [this, notice] { Q_EMIT notified(notice); });
}

void FakeMediaDevice::postFileLost()
{
    QTimer::singleShot(0, this, [this] {
        // A later close() then returns early and logs nothing.
        m_open = false;
        Q_EMIT fileLost(QString());
    });
}

void FakeMediaDevice::record(const QString &call)
{
    calls.append(call);
    if (journal)
        journal->append(call);
}
