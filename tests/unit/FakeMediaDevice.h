#pragma once

#include "MediaDevice.h"

#include <QMap>
#include <QStringList>

// A media device for the transport bar's logic: it keeps the mode, position and error codes that a
// test sets, records the commands it is given and delivers notices through the event loop, as the
// real device does.
class FakeMediaDevice : public mci::MediaDevice
{
    Q_OBJECT

public:
    using MediaDevice::MediaDevice;

    using MediaDevice::open;
    // Opens whatever the name, as the test arranges; the file itself is not looked at.
    void open(const QString &fileName, mci::MediaFile file) override;
    void close() override;
    bool isOpen() const override { return m_open; }
    mci::Capabilities capabilities() const override { return m_capabilities; }

    int play() override;
    int pause() override;
    int resume() override;
    int stop() override;
    int seekToStart() override;

    mci::Mode mode() override { return m_mode; }
    qint64 position() override { return m_position; }
    qint64 length() override { return m_length; }
    int lastError() const override { return m_lastError; }

    // Delivers a notice later, from the event loop.
    void postNotice(mci::Notice notice);
    // Loses the open file later, from the event loop, as when the media layer fails under it.
    void postFileLost();

    // What the test arranges.
    QString failOpenWith;         // a non-empty message makes open() throw it
    mci::Mode modeAfterOpen = mci::Mode::Stopped;
    QMap<QString, int> errorFor;  // command name → error code it returns
    QMap<QString, QString> throwFor; // command name → message of the error it throws
    mci::Capabilities m_capabilities{true, false, false, false, false};
    mci::Mode m_mode = mci::Mode::NotReady;
    qint64 m_position = 0;
    qint64 m_length = 1000;

    // What the device was asked, in order; also copied to `journal` when a test sets one that
    // outlives the device.
    QStringList calls;
    // What came with the last open: "a descriptor" or the file's refusal.
    QString fileReceived;
    QStringList *journal = nullptr;

private:
    void record(const QString &call);
    int command(const QString &name, mci::Mode modeOnSuccess);

    bool m_open = false;
    int m_lastError = 0;
};
