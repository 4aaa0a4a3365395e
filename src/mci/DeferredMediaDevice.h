#pragma once

#include "MediaDevice.h"

#include <functional>

namespace mci {

// A media device that makes the real one only when a command first needs it, so that the transport
// bar can have its device before the media layer is loaded. Until then nothing is open: the device
// answers so itself, and a prepare() that would have to wait for the layer starts nothing.
class DeferredMediaDevice : public MediaDevice
{
    Q_OBJECT

public:
    using Factory = std::function<MediaDevice *()>;
    using Readiness = std::function<bool()>;

    // create makes the real device (it may wait, or throw EMCIDeviceError); isReady tells, without
    // waiting, whether create would return at once.
    DeferredMediaDevice(Factory create, Readiness isReady, QObject *parent = nullptr);

    void open(const QString &fileName) override;
    void prepare(const QString &fileName) override;
    void close() override;
    bool isOpen() const override;
    Capabilities capabilities() const override;

    int play() override;
    int pause() override;
    int resume() override;
    int stop() override;
    int seekToStart() override;

    Mode mode() override;
    qint64 position() override;
    qint64 length() override;
    int lastError() const override;

private:
    MediaDevice &device();

    Factory m_create;
    Readiness m_isReady;
    MediaDevice *m_device = nullptr;
};

} // namespace mci
