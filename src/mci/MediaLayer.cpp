#include "MediaLayer.h"

#include "EMCIDeviceError.h"
#include "MediaModule.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <dlfcn.h>
#include <mutex>

namespace mci {

namespace {

std::once_flag loadOnce;
const MediaModule *loadedModule = nullptr;
QString loadError;
std::atomic<bool> loaded{false};

// Read from the kernel rather than QCoreApplication, whose cached path is not for other threads.
QString modulePath()
{
    const QString executable = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return QFileInfo(executable).absolutePath() + QStringLiteral("/" ZAMREL_MEDIA_MODULE);
}

void load()
{
    const QByteArray path = QFile::encodeName(modulePath());
    // Kept for the whole run: GStreamer cannot be unloaded.
    void *handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    void *entry = handle ? dlsym(handle, MediaModule::EntrySymbol) : nullptr;
    if (!entry) {
        loadError = QString::fromLocal8Bit(dlerror());
        return;
    }
    loadedModule = static_cast<const MediaModule *>(entry);
    loaded.store(true, std::memory_order_release);
}

const MediaModule &module()
{
    std::call_once(loadOnce, &load);
    if (!loadedModule)
        throw EMCIDeviceError(loadError);
    return *loadedModule;
}

} // namespace

MediaDevice *MediaLayer::createDevice()
{
    return module().createDevice();
}

bool MediaLayer::isLoaded()
{
    return loaded.load(std::memory_order_acquire);
}

void MediaLayer::warmUp()
{
    try {
        module().warmUp();
    } catch (const EMCIDeviceError &) {
        // The first open says why.
    }
}

} // namespace mci
