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
struct GstCapsUnref
{
    void operator()(GstCaps *caps) const { gst_caps_unref(caps); }
};
struct GstBufferUnref
{
    void operator()(GstBuffer *buffer) const { gst_buffer_unref(buffer); }
};
struct GstStructureFree
{
    void operator()(GstStructure *structure) const { gst_structure_free(structure); }
};
// A source that is attached to a main context is taken off it too.
struct GSourceDestroy
{
    void operator()(GSource *source) const
    {
        g_source_destroy(source);
        g_source_unref(source);
    }
};

using UniqueGError = std::unique_ptr<GError, GErrorFree>;
using UniqueGChar = std::unique_ptr<gchar, GCharFree>;
using UniqueGstMessage = std::unique_ptr<GstMessage, GstMessageUnref>;
using UniqueGstCaps = std::unique_ptr<GstCaps, GstCapsUnref>;
using UniqueGstBuffer = std::unique_ptr<GstBuffer, GstBufferUnref>;
using UniqueGstStructure = std::unique_ptr<GstStructure, GstStructureFree>;
using UniqueGSource = std::unique_ptr<GSource, GSourceDestroy>;
template<typename T>
using UniqueGstObject = std::unique_ptr<T, GstObjectUnref>;

// Takes a new element's floating reference, so that the handle owns it.
inline UniqueGstObject<GstElement> adoptElement(GstElement *element)
{
    return UniqueGstObject<GstElement>(element ? GST_ELEMENT(gst_object_ref_sink(element)) : nullptr);
}

} // namespace mci
