#include "DescriptorSource.h"

#include "GstHandles.h"

#include <gst/base/gstbasesrc.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mci {

namespace {

constexpr const char *Protocol = "zamrel-fd";

struct ZamrelDescriptorSrc
{
    GstBaseSrc parent;
    gchar *uri;
    int descriptor; // the one the URI names, not owned
    int reading;    // a copy of it from start to stop
};

struct ZamrelDescriptorSrcClass
{
    GstBaseSrcClass parent_class;
};

void uriHandlerInit(gpointer iface, gpointer);

G_DEFINE_TYPE_WITH_CODE(ZamrelDescriptorSrc, zamrel_descriptor_src, GST_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, uriHandlerInit))

ZamrelDescriptorSrc *self(gpointer object)
{
    return reinterpret_cast<ZamrelDescriptorSrc *>(object);
}

// The descriptor is the URI's host; the rest is the file's name.
gboolean setUri(GstURIHandler *handler, const gchar *uri, GError **error)
{
    GstUri *parsed = gst_uri_from_string(uri);
    const gchar *host = parsed ? gst_uri_get_host(parsed) : nullptr;
    gchar *end = nullptr;
    const gint64 descriptor = host ? g_ascii_strtoll(host, &end, 10) : -1;
    const bool valid = parsed && g_strcmp0(gst_uri_get_scheme(parsed), Protocol) == 0 && end && *end == '\0'
        && descriptor >= 0 && descriptor <= G_MAXINT;
    if (parsed)
        gst_uri_unref(parsed);
    if (!valid) {
        g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_URI, "Not a descriptor's URI: %s", uri);
        return FALSE;
    }
    ZamrelDescriptorSrc *source = self(handler);
    GST_OBJECT_LOCK(source);
    g_free(source->uri);
    source->uri = g_strdup(uri);
    source->descriptor = int(descriptor);
    GST_OBJECT_UNLOCK(source);
    return TRUE;
}

gchar *getUri(GstURIHandler *handler)
{
    ZamrelDescriptorSrc *source = self(handler);
    GST_OBJECT_LOCK(source);
    gchar *uri = g_strdup(source->uri);
    GST_OBJECT_UNLOCK(source);
    return uri;
}

void uriHandlerInit(gpointer iface, gpointer)
{
    auto *handler = static_cast<GstURIHandlerInterface *>(iface);
    handler->get_type = [](GType) { return GST_URI_SRC; };
    handler->get_protocols = [](GType) -> const gchar *const * {
        static const gchar *const protocols[] = {Protocol, nullptr};
        return protocols;
    };
    handler->get_uri = getUri;
    handler->set_uri = setUri;
}

// A copy of its own, so that its reading ends with the element's, whatever becomes of the original.
gboolean start(GstBaseSrc *base)
{
    ZamrelDescriptorSrc *source = self(base);
    source->reading = source->descriptor >= 0 ? ::fcntl(source->descriptor, F_DUPFD_CLOEXEC, 0) : -1;
    if (source->reading < 0) {
        GST_ELEMENT_ERROR(base, RESOURCE, OPEN_READ, ("Could not open the file for reading."),
                          ("descriptor %d: %s", source->descriptor, std::strerror(errno)));
        return FALSE;
    }
    return TRUE;
}

gboolean stop(GstBaseSrc *base)
{
    ZamrelDescriptorSrc *source = self(base);
    if (source->reading >= 0)
        ::close(source->reading);
    source->reading = -1;
    return TRUE;
}

gboolean getSize(GstBaseSrc *base, guint64 *size)
{
    struct stat info;
    if (::fstat(self(base)->reading, &info) != 0)
        return FALSE;
    *size = guint64(info.st_size);
    return TRUE;
}

GstFlowReturn fill(GstBaseSrc *base, guint64 offset, guint length, GstBuffer *buffer)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE))
        return GST_FLOW_ERROR;
    gsize filled = 0;
    while (filled < length) {
        const ssize_t got = ::pread(self(base)->reading, map.data + filled, length - filled, off_t(offset + filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            gst_buffer_unmap(buffer, &map);
            GST_ELEMENT_ERROR(base, RESOURCE, READ, (nullptr), ("pread: %s", std::strerror(errno)));
            return GST_FLOW_ERROR;
        }
        if (got == 0)
            break;
        filled += gsize(got);
    }
    gst_buffer_unmap(buffer, &map);
    if (filled == 0)
        return GST_FLOW_EOS;
    gst_buffer_resize(buffer, 0, gssize(filled));
    GST_BUFFER_OFFSET(buffer) = offset;
    GST_BUFFER_OFFSET_END(buffer) = offset + filled;
    return GST_FLOW_OK;
}

void finalize(GObject *object)
{
    g_free(self(object)->uri);
    G_OBJECT_CLASS(zamrel_descriptor_src_parent_class)->finalize(object);
}

void zamrel_descriptor_src_class_init(ZamrelDescriptorSrcClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = finalize;
    gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Descriptor source", "Source/File",
                                          "Reads a file through a descriptor that the process holds", "Zamrel player");
    static GstStaticPadTemplate sourcePad = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
    gst_element_class_add_static_pad_template(GST_ELEMENT_CLASS(klass), &sourcePad);
    GstBaseSrcClass *base = GST_BASE_SRC_CLASS(klass);
    base->start = start;
    base->stop = stop;
    base->get_size = getSize;
    base->is_seekable = [](GstBaseSrc *) -> gboolean { return TRUE; };
    base->fill = fill;
}

void zamrel_descriptor_src_init(ZamrelDescriptorSrc *source)
{
    source->uri = nullptr;
    source->descriptor = -1;
    source->reading = -1;
}

} // namespace

void DescriptorSource::registerElement()
{
    gst_element_register(nullptr, "zamreldescriptorsrc", GST_RANK_PRIMARY, zamrel_descriptor_src_get_type());
}

QByteArray DescriptorSource::uriFor(int descriptor, const QByteArray &fileName)
{
    const UniqueGChar baseName(g_path_get_basename(fileName.isEmpty() ? "file" : fileName.constData()));
    const UniqueGChar path(g_strconcat("/", baseName.get(), nullptr));
    GstUri *uri = gst_uri_new(Protocol, nullptr, QByteArray::number(descriptor).constData(), GST_URI_NO_PORT,
                              path.get(), nullptr, nullptr);
    const UniqueGChar text(gst_uri_to_string(uri));
    gst_uri_unref(uri);
    return QByteArray(text.get());
}

} // namespace mci
