#include "TrialErrorWatch.h"

namespace {

constexpr const char *MessageName = "zamrel-trial-error";

// decodebin's own handling of the messages that its elements post, which holds back and drops the
// errors of an element on trial.
void (*decodeBinHandleMessage)(GstBin *bin, GstMessage *message) = nullptr;

// The pipeline that holds the element, with a reference, or null when it is in none.
GstElement *pipelineOf(GstElement *element)
{
    auto *top = GST_OBJECT(gst_object_ref(element));
    while (GstObject *parent = gst_object_get_parent(top)) {
        gst_object_unref(top);
        top = parent;
    }
    if (GST_IS_PIPELINE(top) && top != GST_OBJECT(element))
        return GST_ELEMENT(top);
    gst_object_unref(top);
    return nullptr;
}

// Whether the decodebin is trying the element out: it is one of the decodebin's, with its state locked.
bool isOnTrial(GstBin *decodeBin, GstObject *source)
{
    if (!GST_IS_ELEMENT(source) || !gst_element_is_locked_state(GST_ELEMENT(source)))
        return false;
    GstObject *parent = gst_object_get_parent(source);
    if (parent)
        gst_object_unref(parent);
    return parent == GST_OBJECT(decodeBin);
}

// Runs on the posting thread, as a GstBin does for every message of its elements, before decodebin
// decides whether the message is held back.
void handleMessage(GstBin *decodeBin, GstMessage *message)
{
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR && isOnTrial(decodeBin, GST_MESSAGE_SRC(message))) {
        if (GstElement *pipeline = pipelineOf(GST_ELEMENT(decodeBin))) {
            GstStructure *carrier = gst_structure_new(MessageName, "error", GST_TYPE_MESSAGE, message, nullptr);
            GstBus *bus = gst_element_get_bus(pipeline);
            gst_bus_post(bus, gst_message_new_application(GST_MESSAGE_SRC(message), carrier));
            gst_object_unref(bus);
            gst_object_unref(pipeline);
        }
    }
    decodeBinHandleMessage(decodeBin, message);
}

} // namespace

namespace mci {

// A GStreamer tracer would see the errors too, but once one is registered GStreamer runs every tracing
// hook of every buffer, event and reference through its tracer tables, which costs a video's preroll
// milliseconds; the class's message handler is passed only the messages of decodebin's own elements.
void TrialErrorWatch::install()
{
    GstElementFactory *factory = gst_element_factory_find("decodebin");
    if (!factory)
        return;
    auto *loaded = GST_ELEMENT_FACTORY(gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory)));
    gst_object_unref(factory);
    if (!loaded)
        return;
    // The class stays referenced, as the plugin stays loaded, for the whole run.
    auto *decodeBinClass = GST_BIN_CLASS(g_type_class_ref(gst_element_factory_get_element_type(loaded)));
    gst_object_unref(loaded);
    decodeBinHandleMessage = decodeBinClass->handle_message;
    decodeBinClass->handle_message = handleMessage;
}

GstMessage *TrialErrorWatch::errorIn(GstMessage *message)
{
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_APPLICATION
        || !gst_structure_has_name(gst_message_get_structure(message), MessageName))
        return nullptr;
    return GST_MESSAGE(g_value_get_boxed(gst_structure_get_value(gst_message_get_structure(message), "error")));
}

TrialErrorWatch::Verdict TrialErrorWatch::verdictOn(GstMessage *error)
{
    GstElement *element = GST_ELEMENT(GST_MESSAGE_SRC(error));
    GstObject *parent = gst_object_get_parent(GST_OBJECT(element));
    if (!parent)
        return Verdict::Removed;
    gst_object_unref(parent);
    return gst_element_is_locked_state(element) ? Verdict::OnTrial : Verdict::Kept;
}

} // namespace mci
