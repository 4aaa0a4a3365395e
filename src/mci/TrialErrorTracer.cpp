#include "TrialErrorTracer.h"

namespace {

constexpr const char *MessageName = "zamrel-trial-error";

struct ZamrelTrialErrorTracer
{
    GstTracer parent;
};

struct ZamrelTrialErrorTracerClass
{
    GstTracerClass parentClass;
};

G_DEFINE_TYPE(ZamrelTrialErrorTracer, zamrel_trial_error_tracer, GST_TYPE_TRACER)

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

// Whether decodebin is trying the element out: it is one of decodebin's, with its state locked.
bool isOnTrial(GstElement *element)
{
    if (!gst_element_is_locked_state(element))
        return false;
    GstObject *parent = gst_object_get_parent(GST_OBJECT(element));
    if (!parent)
        return false;
    GstElementFactory *factory = GST_IS_ELEMENT(parent) ? gst_element_get_factory(GST_ELEMENT(parent)) : nullptr;
    const bool inDecodeBin = factory && g_strcmp0(GST_OBJECT_NAME(factory), "decodebin") == 0;
    gst_object_unref(parent);
    return inDecodeBin;
}

// GStreamer's element-post-message-pre hook: runs on the posting thread, before any bin sees the message.
void onPostMessage(GstTracer *, guint64, GstElement *element, GstMessage *message)
{
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR || !isOnTrial(element))
        return;
    GstElement *pipeline = pipelineOf(element);
    if (!pipeline)
        return;
    GstStructure *carrier = gst_structure_new(MessageName, "error", GST_TYPE_MESSAGE, message, nullptr);
    GstBus *bus = gst_element_get_bus(pipeline);
    gst_bus_post(bus, gst_message_new_application(GST_OBJECT(element), carrier));
    gst_object_unref(bus);
    gst_object_unref(pipeline);
}

void zamrel_trial_error_tracer_class_init(ZamrelTrialErrorTracerClass *)
{
}

void zamrel_trial_error_tracer_init(ZamrelTrialErrorTracer *self)
{
    gst_tracing_register_hook(GST_TRACER(self), "element-post-message-pre", G_CALLBACK(onPostMessage));
}

} // namespace

namespace mci {

void TrialErrorTracer::install()
{
    // Kept for the whole run, as GStreamer keeps the tracers named in GST_TRACERS.
    g_object_new(zamrel_trial_error_tracer_get_type(), nullptr);
}

GstMessage *TrialErrorTracer::errorIn(GstMessage *message)
{
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_APPLICATION
        || !gst_structure_has_name(gst_message_get_structure(message), MessageName))
        return nullptr;
    return GST_MESSAGE(g_value_get_boxed(gst_structure_get_value(gst_message_get_structure(message), "error")));
}

TrialErrorTracer::Verdict TrialErrorTracer::verdictOn(GstMessage *error)
{
    GstElement *element = GST_ELEMENT(GST_MESSAGE_SRC(error));
    GstObject *parent = gst_object_get_parent(GST_OBJECT(element));
    if (!parent)
        return Verdict::Removed;
    gst_object_unref(parent);
    return gst_element_is_locked_state(element) ? Verdict::OnTrial : Verdict::Kept;
}

} // namespace mci
