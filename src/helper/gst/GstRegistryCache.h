#pragma once

#include <filesystem>

namespace mci {

// GStreamer's plugin registry, prepared ahead of a user's first start. Without a registry GStreamer
// loads every installed plugin once to build one, longer than all the rest of a start, and the first
// start of the player would wait for it. The package prepares a registry of the installed plugins when it is
// installed and whenever plugins change; a user who has no registry yet starts from a copy of it, which
// GStreamer then keeps up to date as usual.
class GstRegistryCache
{
public:
    // Where the package keeps the prepared registry.
    static std::filesystem::path preparedDirectory();

    // Builds the registry of the installed plugins into directory, readable by every user. Must run
    // before anything in the process has used GLib's user directories or GStreamer.
    static bool prepare(const std::filesystem::path &directory);

    // Copies the prepared registry into the user's cache (GLib's user cache directory) if the user has
    // none of that name, unless GST_REGISTRY names another file. Nothing happens where anything fails:
    // GStreamer then builds the registry itself.
    static void seedUserCache(const std::filesystem::path &prepared, const std::filesystem::path &userCache);
};

} // namespace mci
