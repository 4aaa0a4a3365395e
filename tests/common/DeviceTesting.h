#pragma once

// What the tests of the real media device share: the generated clips, the device's outcomes read
// as values, the process's open descriptors, the room an open may take beyond its deadline, and
// ways to let the event loop run.

#include "EMCIDeviceError.h"
#include "GstMediaDevice.h"
#include "OpenDescriptors.h"
#include "PlayerOutputs.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

Q_DECLARE_METATYPE(mci::Notice)

namespace DeviceTesting {

// How much longer than its deadline an open may take: tearing down what did not preroll.
constexpr int OpenDeadlineSlackMs = 2000;

inline QString clip(const QString &name)
{
    return QStringLiteral(ZAMREL_CLIPS "/") + name;
}

inline std::shared_ptr<const mci::MediaOutputs> desktopOutputs()
{
    return std::make_shared<PlayerOutputs>();
}

// What failureOf() gives for an error without a message.
inline const QString EmptyMessage = QStringLiteral("(empty message)");

// The message of the error that `command` throws, empty when it throws none.
template<typename Command>
QString failureOf(Command command)
{
    try {
        command();
    } catch (const EMCIDeviceError &error) {
        return error.message().isEmpty() ? EmptyMessage : error.message();
    }
    return {};
}

inline QString openFailure(mci::MediaDevice &device, const QString &fileName)
{
    return failureOf([&] { device.open(fileName); });
}

inline QList<mci::Notice> notices(const QSignalSpy &spy)
{
    QList<mci::Notice> result;
    for (const QList<QVariant> &arguments : spy)
        result.append(arguments.at(0).value<mci::Notice>());
    return result;
}

// Lets the event loop run until the device sends a notice or the time is up.
inline void runEventsFor(mci::MediaDevice &device, int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    const QMetaObject::Connection connection = QObject::connect(&device, &mci::MediaDevice::notified, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
}

// Delivers everything already queued for this thread's event loop, and what that queues in turn,
// without waiting for anything new: notices travel as queued calls, so once this returns every
// notice sent so far has arrived or been dropped.
inline void processQueuedEvents()
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    do
        QCoreApplication::sendPostedEvents();
    while (dispatcher->processEvents(QEventLoop::AllEvents));
}

} // namespace DeviceTesting
