#include "GstRegistryCache.h"

#include <cstdio>

// zamrel-prepare-registry [FOLDER]: writes GStreamer's registry of the installed plugins into FOLDER
// (by default the one the player seeds new users' caches from).
int main(int argc, char *argv[])
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [FOLDER]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argc == 2 ? argv[1] : mci::GstRegistryCache::preparedDirectory();
    if (!mci::GstRegistryCache::prepare(folder)) {
        std::fprintf(stderr, "%s: no GStreamer registry could be written into %s\n", argv[0], folder.c_str());
        return 1;
    }
    return 0;
}
