#include "X11PicturePresenter.h"

#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <fcntl.h>
#include <limits>

namespace mci {

namespace {

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template<typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// Segments are attached from a descriptor of the ring's memfd, which came with version 1.2.
bool takesSharedDescriptors(xcb_connection_t *connection)
{
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_shm_id);
    if (!extension || !extension->present)
        return false;
    const Reply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
    return version && (version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 2));
}

const xcb_visualtype_t *findVisual(const xcb_setup_t *setup, xcb_visualid_t id)
{
    for (auto screen = xcb_setup_roots_iterator(setup); screen.rem; xcb_screen_next(&screen)) {
        for (auto depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem; xcb_depth_next(&depth)) {
            for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem; xcb_visualtype_next(&visual)) {
                if (visual.data->visual_id == id)
                    return visual.data;
            }
        }
    }
    return nullptr;
}

// The helper writes BGRx: the server takes it as it lies as a pixel of four bytes, least
// significant first, of a 24-bit true colour window with red in the third byte.
bool takesBgrx(xcb_connection_t *connection, xcb_window_t window)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    bool fourBytesAPixel = false;
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem; xcb_format_next(&format)) {
        if (format.data->depth == 24)
            fourBytesAPixel = format.data->bits_per_pixel == 32;
    }
    if (!fourBytesAPixel)
        return false;

    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    const Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
    if (!geometry || !attributes || geometry->depth != 24)
        return false;
    const xcb_visualtype_t *visual = findVisual(setup, attributes->visual);
    return visual && visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR && visual->red_mask == 0xff0000
        && visual->green_mask == 0x00ff00 && visual->blue_mask == 0x0000ff;
}

} // namespace

std::unique_ptr<X11PicturePresenter> X11PicturePresenter::create(WId window)
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || !takesSharedDescriptors(connection) || !takesBgrx(connection, xcb_window_t(window)))
        return nullptr;
    return std::unique_ptr<X11PicturePresenter>(new X11PicturePresenter(connection, xcb_window_t(window)));
}

X11PicturePresenter::X11PicturePresenter(xcb_connection_t *connection, xcb_window_t window)
    : m_connection(connection), m_window(window), m_gc(xcb_generate_id(connection))
{
    // Nothing is ever put from the window, so there is nothing to expose.
    const uint32_t noExposures = 0;
    xcb_create_gc(m_connection, m_gc, m_window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
}

X11PicturePresenter::~X11PicturePresenter()
{
    if (m_lastPutRead)
        xcb_discard_reply(m_connection, m_lastPutRead->sequence);
    detach();
    xcb_free_gc(m_connection, m_gc);
    xcb_flush(m_connection);
}

bool X11PicturePresenter::present(const Picture &picture)
{
    constexpr qsizetype mostPixels = std::numeric_limits<uint16_t>::max();
    const qsizetype rowPixels = picture.image.bytesPerLine() / 4;
    const std::size_t offset = picture.slot * picture.ring->slotBytes();
    if (rowPixels > mostPixels || picture.image.height() > mostPixels || offset > std::numeric_limits<uint32_t>::max())
        return false;
    if (picture.ring != m_ring)
        attach(picture.ring);
    if (!m_segment)
        return false;

    xcb_shm_put_image(m_connection, m_window, m_gc, uint16_t(rowPixels), uint16_t(picture.image.height()), 0, 0,
                      uint16_t(picture.image.width()), uint16_t(picture.image.height()), 0, 0, 24,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, m_segment, uint32_t(offset));
    // The answer to this one stands for every put before it.
    if (m_lastPutRead)
        xcb_discard_reply(m_connection, m_lastPutRead->sequence);
    m_lastPutRead = xcb_get_input_focus(m_connection);
    xcb_flush(m_connection);
    return true;
}

void X11PicturePresenter::waitUntilRead()
{
    if (!m_lastPutRead)
        return;
    // The server carries out requests in order: once this one is answered, the put is done. It was
    // sent a picture ago, so its answer has almost always come.
    std::free(xcb_get_input_focus_reply(m_connection, *m_lastPutRead, nullptr));
    m_lastPutRead.reset();
}

// A ring that the server refuses is remembered with no segment, so that it is asked only once.
void X11PicturePresenter::attach(const std::shared_ptr<const PictureRing> &ring)
{
    detach();
    m_ring = ring;
    // The server maps a descriptor of its own: xcb closes the one it sends. It is not inherited by the
    // helper that the program may be starting meanwhile.
    const int descriptor = fcntl(ring->descriptor(), F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0)
        return;
    const xcb_shm_seg_t segment = xcb_generate_id(m_connection);
    const Reply<xcb_generic_error_t> refused(
        xcb_request_check(m_connection, xcb_shm_attach_fd_checked(m_connection, segment, descriptor, true)));
    if (!refused)
        m_segment = segment;
}

void X11PicturePresenter::detach()
{
    if (m_segment)
        xcb_shm_detach(m_connection, m_segment);
    m_segment = 0;
    m_ring.reset();
}

} // namespace mci
