/*
 * Commands go to a real device that device() makes once and keeps. Calls that go through device()
 * may wait or throw on first use; close() and the const queries check m_device and never make one.
 */
#include "DeferredMediaDevice.h"

#include <utility>

namespace mci {

DeferredMediaDevice::DeferredMediaDevice(Factory create, Readiness isReady, QObject *parent)
    : MediaDevice(parent), m_create(std::move(create)), m_isReady(std::move(isReady))
{
}

MediaDevice &DeferredMediaDevice::device()
{
    // If m_create throws, m_device stays null and the next call tries again.
    if (!m_device) {
        m_device = m_create();
        // The parent owns the real device and deletes it, so there is no destructor here.
        m_device->setParent(this);
        connect(m_device, &MediaDevice::notified, this, &MediaDevice::notified);
    }
    return *m_device;
}

void DeferredMediaDevice::open(const QString &fileName)
{
    device().open(fileName);
}

void DeferredMediaDevice::prepare(const QString &fileName)
{
    // Once the device exists, m_isReady is no longer asked.
    if (m_device || m_isReady())
        device().prepare(fileName);
}

void DeferredMediaDevice::close()
{
    if (m_device)
        m_device->close();
}

bool DeferredMediaDevice::isOpen() const
{
    return m_device && m_device->isOpen();
}

Capabilities DeferredMediaDevice::capabilities() const
{
    return m_device ? m_device->capabilities() : Capabilities{};
}

int DeferredMediaDevice::play()
{
    return device().play();
}

int DeferredMediaDevice::pause()
{
    return device().pause();
}

int DeferredMediaDevice::resume()
{
    return device().resume();
}

int DeferredMediaDevice::stop()
{
    return device().stop();
}

int DeferredMediaDevice::seekToStart()
{
    return device().seekToStart();
}

Mode DeferredMediaDevice::mode()
{
    // Unlike isOpen(), this query makes the device, as do position() and length().
    return device().mode();
}

qint64 DeferredMediaDevice::position()
{
    return device().position();
}

qint64 DeferredMediaDevice::length()
{
    return device().length();
}

int DeferredMediaDevice::lastError() const
{
    return m_device ? m_device->lastError() : 0;
}

} // namespace mci
