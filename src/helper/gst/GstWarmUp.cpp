#include "GstWarmUp.h"

#include "GstEnvironment.h"

#include <gst/gst.h>

namespace mci {

namespace {

// The elements that playbin puts together for the types of the open dialog's list (wav, mp3, wma,
// wmv, avi, mpeg). libav's decoders are left out: loading them maps a large library for every
// session, also for those that only ever play mp3 or wav.
const char *const UsualFeatures[] = {
    "playbin", "uridecodebin", "decodebin", "typefind", "queue2", "playsink",
    "audioconvert", "audioresample", "volume", "videoconvert", "videoscale",
    "wavparse", "mpegaudioparse", "mpg123audiodec", "id3demux", "asfdemux", "avidemux", "mpegpsdemux",
};

void loadFeature(const char *name)
{
    GstPluginFeature *feature = gst_registry_find_feature(gst_registry_get(), name, GST_TYPE_ELEMENT_FACTORY);
    if (!feature)
        return;
    if (GstPluginFeature *loaded = gst_plugin_feature_load(feature))
        gst_object_unref(loaded);
    gst_object_unref(feature);
}

} // namespace

void warmUpGStreamer()
{
    GstEnvironment::ensureInitialized();
    for (const char *name : UsualFeatures)
        loadFeature(name);
    // gst_type_find_factory_get_list() loads nothing; the type finders live in one plugin.
    if (GstPlugin *typeFinders = gst_plugin_load_by_name("typefindfunctions"))
        gst_object_unref(typeFinders);
}

} // namespace mci
