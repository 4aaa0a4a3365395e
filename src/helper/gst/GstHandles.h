#pragma once

#include <gst/gst.h>

#include <memory>

namespace mci {

// Owning handles for what GLib and GStreamer hand over: freed however the scope is left.
struct GErrorFree
{
    void operator()(GError *error) const { g_error_free(error); }
};
struct GCharFree
{
    void operator()(gchar *text) const { g_free(text); }
};
struct GstObjectUnref
{
    void operator()(gpointer object) const { gst_object_unref(object); }
};
struct GstMessageUnref
{
    void operator()(GstMessage *message) const { gst_message_unref(message); }
};

using UniqueGError = std::unique_ptr<GError, GErrorFree>;
using UniqueGChar = std::unique_ptr<gchar, GCharFree>;
using UniqueGstMessage = std::unique_ptr<GstMessage, GstMessageUnref>;
template<typename T>
using UniqueGstObject = std::unique_ptr<T, GstObjectUnref>;

// Takes a new element's floating reference, so that the handle owns it.
inline UniqueGstObject<GstElement> adoptElement(GstElement *element)
{
    return UniqueGstObject<GstElement>(element ? GST_ELEMENT(gst_object_ref_sink(element)) : nullptr);
}

} // namespace mci
