#include "GstEnvironment.h"

#include "DescriptorSource.h"
#include "GstRegistryCache.h"
#include "TrialErrorWatch.h"

#include <atomic>
#include <mutex>

namespace mci {

namespace {

std::atomic<bool> initialized{false};

} // namespace

// Safe from any thread: the first caller does the work, the others wait until it is done, so that
// nobody sees GStreamer initialised before the decoder preference is in place.
void GstEnvironment::ensureInitialized()
{
    static std::once_flag once;
    std::call_once(once, [] {
        GstRegistryCache::seedUserCache(GstRegistryCache::preparedDirectory(), g_get_user_cache_dir());
        gst_init(nullptr, nullptr);
        TrialErrorWatch::install();
        DescriptorSource::registerElement();

        // playbin would pick the libav MP3 decoder (same rank, earlier name); mpg123 starts sooner
        // and needs less memory. A decoder disabled through GST_PLUGIN_FEATURE_RANK stays disabled.
        GstPluginFeature *mpg123 = gst_registry_lookup_feature(gst_registry_get(), "mpg123audiodec");
        if (mpg123) {
            if (gst_plugin_feature_get_rank(mpg123) > GST_RANK_NONE)
                gst_plugin_feature_set_rank(mpg123, GST_RANK_PRIMARY + 1);
            gst_object_unref(mpg123);
        }
        initialized = true;
    });
}

bool GstEnvironment::isInitialized()
{
    return initialized;
}

} // namespace mci
