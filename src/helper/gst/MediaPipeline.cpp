#include "MediaPipeline.h"

#include "AsfIndexCheck.h"
#include "EMCIDeviceError.h"
#include "FlacChannelOrder.h"
#include "GameBoySoundCheck.h"
#include "MediaOutputs.h"
#include "Mp3EncoderDelay.h"
#include "WavDataEnd.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

namespace mci {

namespace {

// playbin's flag for decoding video; without a video sink the file is played as sound only.
constexpr guint PlayFlagVideo = 1u << 0;
// playbin's flag for a volume control: the sink's own, or a volume element of playbin's before a
// sink that has none (GStreamer 1.22 leaks that element with every pipeline). The device never
// changes the volume, so it asks for none.
constexpr guint PlayFlagSoftVolume = 1u << 4;

} // namespace

QString MediaPipeline::refusalFor(const QString &fileName, const MediaFile &file)
{
    if (!file.isOpen())
        return file.refusal();
    if (AsfIndexCheck::hasImpossibleIndex(file.descriptor()))
        return QStringLiteral("The file \"%1\" is damaged: its index claims more entries than it can hold.")
            .arg(fileName);
    if (GameBoySoundCheck::isGameBoySound(file.descriptor()))
        return QStringLiteral("The file \"%1\" is Game Boy sound, which the player does not play.").arg(fileName);
    return {};
}

MediaPipeline MediaPipeline::build(const QString &fileName, MediaFile file, const MediaOutputs &outputs, bool soundOnly)
{
    DescriptorSource::Offer offer(file.descriptor(), QFile::encodeName(fileName), WavDataEnd::of(file.descriptor()));
    UniqueGstObject<GstElement> playbin = adoptElement(gst_element_factory_make("playbin", nullptr));
    if (!playbin)
        throw EMCIDeviceError(QStringLiteral("GStreamer's playbin is not installed."));
    const UniqueGstObject<GstElement> audioSink = adoptElement(outputs.createAudioSink());
    if (!audioSink)
        throw EMCIDeviceError(QStringLiteral("The sound output cannot be made."));
    const UniqueGstObject<GstElement> videoSink =
        adoptElement(soundOnly ? gst_element_factory_make("fakesink", nullptr) : outputs.createVideoSink());
    Mp3EncoderDelay::skipIn(playbin.get());
    FlacChannelOrder::mendIn(playbin.get());
    StreamOrigin origin;
    for (GstElement *sink : {audioSink.get(), videoSink.get()}) {
        if (sink)
            origin.applyTo(sink);
    }

    g_object_set(playbin.get(), "uri", offer.uri().constData(), "audio-sink", audioSink.get(), nullptr);
    guint flags = 0;
    g_object_get(playbin.get(), "flags", &flags, nullptr);
    flags &= ~PlayFlagSoftVolume;
    if (videoSink)
        g_object_set(playbin.get(), "video-sink", videoSink.get(), nullptr);
    else
        flags &= ~PlayFlagVideo;
    g_object_set(playbin.get(), "flags", flags, nullptr);

    // The playbin holds the sinks from here on.
    MediaPipeline pipeline{std::move(file), std::move(offer), std::move(playbin), audioSink.get(),
                           soundOnly ? nullptr : videoSink.get(), origin};
    pipeline.describeSound(fileName);
    return pipeline;
}

// Through the sink's stream-properties as pulsesink has them; a sink without them is left as it is.
void MediaPipeline::describeSound(const QString &fileName, const char *role) const
{
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(audioSink), "stream-properties"))
        return;
    GstStructure *properties = gst_structure_new("properties", "media.name", G_TYPE_STRING,
                                                 QFileInfo(fileName).fileName().toUtf8().constData(), nullptr);
    if (role)
        gst_structure_set(properties, "media.role", G_TYPE_STRING, role, nullptr);
    g_object_set(audioSink, "stream-properties", properties, nullptr);
    gst_structure_free(properties);
}

bool MediaPipeline::contains(const char *factoryName) const
{
    GstIterator *elements = gst_bin_iterate_recurse(GST_BIN(playbin.get()));
    GValue found = G_VALUE_INIT;
    const auto madeBy = [](gconstpointer value, gconstpointer name) -> gint {
        GstElementFactory *factory = gst_element_get_factory(GST_ELEMENT(g_value_get_object(static_cast<const GValue *>(value))));
        return factory && g_strcmp0(GST_OBJECT_NAME(factory), static_cast<const char *>(name)) == 0 ? 0 : 1;
    };
    const bool contained = gst_iterator_find_custom(elements, madeBy, &found, const_cast<char *>(factoryName));
    if (contained)
        g_value_unset(&found);
    gst_iterator_free(elements);
    return contained;
}

void MediaPipeline::stop() const
{
    if (!playbin)
        return;
    gst_element_set_state(playbin.get(), GST_STATE_NULL);
    const UniqueGstObject<GstBus> bus(gst_element_get_bus(playbin.get()));
    gst_bus_set_flushing(bus.get(), TRUE);
}

} // namespace mci
