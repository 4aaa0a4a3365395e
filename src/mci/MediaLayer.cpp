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
// Set once by the load; read without waiting by isLoaded().
std::atomic<const MediaModule *> loadedModule{nullptr};
QString loadError;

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
    loadedModule.store(static_cast<const MediaModule *>(entry), std::memory_order_release);
}

const MediaModule &module()
{
    std::call_once(loadOnce, &load);
    const MediaModule *loaded = loadedModule.load(std::memory_order_acquire);
    if (!loaded)
        throw EMCIDeviceError(loadError);
    return *loaded;
}

} // namespace

MediaDevice *MediaLayer::createDevice()
{
    return module().createDevice();
}

bool MediaLayer::isLoaded()
{
    return loadedModule.load(std::memory_order_acquire) != nullptr;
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
