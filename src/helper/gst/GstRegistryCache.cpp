#include "GstRegistryCache.h"

#include <gst/gst.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace mci {

namespace {

// GStreamer's own folder in a cache directory, and its registry files in it (one per architecture:
// "registry.x86_64.bin").
const char RegistryFolder[] = "gstreamer-1.0";

std::vector<fs::path> registryFiles(const fs::path &folder)
{
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (it->is_regular_file(error) && name.rfind("registry.", 0) == 0 && it->path().extension() == ".bin")
            files.push_back(it->path());
    }
    return files;
}

bool userChoseRegistry()
{
    return std::getenv("GST_REGISTRY") || std::getenv("GST_REGISTRY_1_0");
}

// Copies under a temporary name and renames, so that a GStreamer starting meanwhile in another
// process never reads half a file.
void copyWhole(const fs::path &from, const fs::path &to)
{
    std::error_code error;
    const fs::path partial = to.string() + ".zamrel-partial";
    if (!fs::copy_file(from, partial, fs::copy_options::overwrite_existing, error))
        return;
    fs::permissions(partial, fs::perms::owner_read | fs::perms::owner_write, error);
    fs::rename(partial, to, error);
    if (error)
        fs::remove(partial, error);
}

} // namespace

fs::path GstRegistryCache::preparedDirectory()
{
    return ZAMREL_PREPARED_REGISTRY_DIR;
}

bool GstRegistryCache::prepare(const fs::path &directory)
{
    // GStreamer writes its registry into $XDG_CACHE_HOME/gstreamer-1.0 under its own name for this
    // architecture. Only the system's plugins go in: neither a plugin path of the caller's nor the
    // caller's own plugin folder.
    setenv("XDG_CACHE_HOME", directory.c_str(), 1);
    setenv("XDG_DATA_HOME", directory.c_str(), 1);
    for (const char *name : {"GST_REGISTRY", "GST_REGISTRY_1_0", "GST_PLUGIN_PATH", "GST_PLUGIN_PATH_1_0",
                             "GST_PLUGIN_SYSTEM_PATH", "GST_PLUGIN_SYSTEM_PATH_1_0", "GST_REGISTRY_UPDATE"})
        unsetenv(name);
    std::error_code error;
    fs::create_directories(directory / RegistryFolder, error);
    if (error || !gst_init_check(nullptr, nullptr, nullptr))
        return false;
    // GStreamer makes the file readable by its owner only.
    const std::vector<fs::path> written = registryFiles(directory / RegistryFolder);
    for (const fs::path &file : written) {
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
                                  | fs::perms::others_read, error);
        if (error)
            return false;
    }
    return !written.empty();
}

void GstRegistryCache::seedUserCache(const fs::path &prepared, const fs::path &userCache)
{
    if (userChoseRegistry())
        return;
    std::error_code error;
    const fs::path target = userCache / RegistryFolder;
    for (const fs::path &file : registryFiles(prepared / RegistryFolder)) {
        if (fs::exists(target / file.filename(), error))
            continue;
        fs::create_directories(target, error);
        if (!error)
            copyWhole(file, target / file.filename());
    }
}

} // namespace mci
