/*
 * Lets GStreamer read a file that the process already holds open, by a URI that carries a random
 * token instead of the file's path. An Offer enters the descriptor in a table under its token and
 * builds the URI; the source element takes the token from the URI, and its start looks it up and
 * duplicates the descriptor for fill to read. Offers and elements share the table under
 * offersLock, while an element's URI and token are under its object lock. The element has to be
 * registered before a pipeline meets such a URI, and the offer has to stand until start has run.
 */
#include "DescriptorSource.h"

#include "GstHandles.h"

#include <QRandomGenerator>
#include <gst/base/gstbasesrc.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace mci {

namespace {

constexpr const char *Protocol = "zamrel-fd";

// A file on offer: its descriptor, and where it seems to end (-1: where it ends).
struct OfferedFile
{
    // Not owned: withdrawing an offer does not close it, and whoever made the offer must keep it
    // open while the offer stands.
    int descriptor = -1;
    qint64 end = -1;
};

// The files on offer, by their tokens.
std::mutex offersLock;
std::unordered_map<guint64, OfferedFile> offers;

// GObject allocates the instance and casts it to its parent type, so the parent has to come first.
// No C++ constructor runs: the members are plain types, set in zamrel_descriptor_src_init.
struct ZamrelDescriptorSrc
{
    GstBaseSrc parent;
    gchar *uri;
    guint64 token; // of the offer that the URI names
    int reading;   // a copy of its descriptor from start to stop
    qint64 end;    // and where the file seems to end, -1 where it ends
};

struct ZamrelDescriptorSrcClass
{
    GstBaseSrcClass parent_class;
};

void uriHandlerInit(gpointer iface, gpointer);

// Defines zamrel_descriptor_src_get_type and the parent class pointer that finalize uses, and
// finds the class_init and init functions below by this name prefix.
G_DEFINE_TYPE_WITH_CODE(ZamrelDescriptorSrc, zamrel_descriptor_src, GST_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, uriHandlerInit))

ZamrelDescriptorSrc *self(gpointer object)
{
    return reinterpret_cast<ZamrelDescriptorSrc *>(object);
}

// The offer's token is the URI's host, in hexadecimal; the rest is the file's name.
gboolean setUri(GstURIHandler *handler, const gchar *uri, GError **error)
{
    GstUri *parsed = gst_uri_from_string(uri);
    const gchar *host = parsed ? gst_uri_get_host(parsed) : nullptr;
    gchar *end = nullptr;
    // The check of the first character keeps out the spaces and signs that g_ascii_strtoull would
    // accept. The number must also reach the end of the host: "1f" gives 31, "1fz" stops at the z
    // and is refused.
    const guint64 token = host && g_ascii_isxdigit(*host) ? g_ascii_strtoull(host, &end, 16) : 0;
    const bool valid = parsed && g_strcmp0(gst_uri_get_scheme(parsed), Protocol) == 0 && end && *end == '\0'
        && token != 0;
    if (parsed)
        gst_uri_unref(parsed);
    // A refused URI leaves the element's earlier one in place.
    if (!valid) {
        g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_URI, "Not a URI of an open file: %s", uri);
        return FALSE;
    }
    ZamrelDescriptorSrc *source = self(handler);
    GST_OBJECT_LOCK(source);
    g_free(source->uri);
    source->uri = g_strdup(uri);
    source->token = token;
    GST_OBJECT_UNLOCK(source);
    return TRUE;
}

gchar *getUri(GstURIHandler *handler)
{
    ZamrelDescriptorSrc *source = self(handler);
    GST_OBJECT_LOCK(source);
    // Copied under the lock, as setUri may free the original at any time; the caller owns the
    // copy.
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

// A copy of its own, so that its reading ends with the element's, whatever becomes of the offer.
gboolean start(GstBaseSrc *base)
{
    ZamrelDescriptorSrc *source = self(base);
    GST_OBJECT_LOCK(source);
    const guint64 token = source->token;
    GST_OBJECT_UNLOCK(source);
    {
        const std::lock_guard<std::mutex> lock(offersLock);
        const auto offer = offers.find(token);
        // Duplicated while the lock is held: withdraw has to wait for it, so a descriptor closed
        // after its offer's withdrawal is not closed in the middle of this.
        source->reading = offer != offers.end() ? ::fcntl(offer->second.descriptor, F_DUPFD_CLOEXEC, 0) : -1;
        source->end = offer != offers.end() ? offer->second.end : -1;
        if (offer == offers.end())
            errno = ENOENT;
    }
    // An element that was given no URI ends here too: its token is 0, which no offer has.
    if (source->reading < 0) {
        GST_ELEMENT_ERROR(base, RESOURCE, OPEN_READ, ("Could not open the file for reading."),
                          ("%s", std::strerror(errno)));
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
    // With an end of 1000, a file of 4000 bytes counts as 1000 and one of 600 as 600; with -1 the
    // file's own size counts.
    const qint64 end = self(base)->end;
    *size = guint64(end >= 0 ? std::min<qint64>(end, info.st_size) : info.st_size);
    return TRUE;
}

GstFlowReturn fill(GstBaseSrc *base, guint64 offset, guint length, GstBuffer *buffer)
{
    const qint64 end = self(base)->end;
    // With an end of 1000, a request for 4096 bytes at 900 shrinks to 100. At 1000 or beyond it
    // shrinks to 0, the loop reads nothing and the stream ends.
    if (end >= 0)
        length = guint(std::clamp<qint64>(end - qint64(offset), 0, length));
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE))
        return GST_FLOW_ERROR;
    gsize filled = 0;
    // pread may deliver less than asked, so it is repeated until the buffer is full or the file
    // ends. It takes its own offset, which matters because a duplicated descriptor shares its file
    // position with the original.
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
    // A short last read is still passed on: 100 bytes in a buffer of 4096 leave a buffer of 100,
    // and a later call that finds nothing reports the end.
    gst_buffer_resize(buffer, 0, gssize(filled));
    GST_BUFFER_OFFSET(buffer) = offset;
    GST_BUFFER_OFFSET_END(buffer) = offset + filled;
    return GST_FLOW_OK;
}

void finalize(GObject *object)
{
    // The descriptor is left to stop. The parent's finalize has to be called, and comes last.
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
    // Any offset will do, since fill reads by position.
    base->is_seekable = [](GstBaseSrc *) -> gboolean { return TRUE; };
    base->fill = fill;
}

void zamrel_descriptor_src_init(ZamrelDescriptorSrc *source)
{
    source->uri = nullptr;
    source->token = 0;
    source->end = -1;
    // GObject clears the instance to zeros, and 0 is a valid descriptor, which stop would close.
    source->reading = -1;
}

} // namespace

void DescriptorSource::registerElement()
{
    // Registered without a plugin, so the element exists in this process only.
    gst_element_register(nullptr, "zamreldescriptorsrc", GST_RANK_PRIMARY, zamrel_descriptor_src_get_type());
}

DescriptorSource::Offer::Offer(int descriptor, const QByteArray &fileName, std::optional<qint64> end)
{
    {
        const std::lock_guard<std::mutex> lock(offersLock);
        // Drawn and entered under one hold of the lock, so that no other offer can take the same
        // token in between. 0 is left out because it means "no offer".
        do
            m_token = QRandomGenerator::system()->generate64();
        while (m_token == 0 || offers.count(m_token));
        offers.emplace(m_token, OfferedFile{descriptor, end.value_or(-1)});
    }
    // Only the last part of the name goes into the URI: token 31 and /music/song.wma give the host
    // 1f and the path /song.wma. The element finds the file by the token alone.
    const UniqueGChar baseName(g_path_get_basename(fileName.isEmpty() ? "file" : fileName.constData()));
    const UniqueGChar path(g_strconcat("/", baseName.get(), nullptr));
    GstUri *uri = gst_uri_new(Protocol, nullptr, QByteArray::number(m_token, 16).constData(), GST_URI_NO_PORT,
                              path.get(), nullptr, nullptr);
    const UniqueGChar text(gst_uri_to_string(uri));
    gst_uri_unref(uri);
    m_uri = QByteArray(text.get());
}

// The source is left with token 0, so that its destructor does not withdraw the offer that has
// moved here.
DescriptorSource::Offer::Offer(Offer &&other) noexcept
    : m_token(std::exchange(other.m_token, 0)), m_uri(std::move(other.m_uri))
{
}

DescriptorSource::Offer &DescriptorSource::Offer::operator=(Offer &&other) noexcept
{
    if (this != &other) {
        // Without this the offer held so far would stay in the table for good.
        withdraw();
        m_token = std::exchange(other.m_token, 0);
        m_uri = std::move(other.m_uri);
    }
    return *this;
}

DescriptorSource::Offer::~Offer()
{
    withdraw();
}

void DescriptorSource::Offer::withdraw()
{
    if (m_token == 0)
        return;
    // Elements that have started read on through their own copies; a later start with this token
    // fails.
    const std::lock_guard<std::mutex> lock(offersLock);
    offers.erase(std::exchange(m_token, 0));
}

} // namespace mci
