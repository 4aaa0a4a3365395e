#pragma once

#include "Picture.h"

#include <qwindowdefs.h>

#include <memory>
#include <optional>

#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace mci {

// Puts pictures from their ring straight to a window of Qt's xcb platform through the X server's
// shared memory: the server reads the slot itself, where painting through Qt would copy every
// picture into the window's backing store first. Each ring is attached to the server once.
//
// A put is read by the server some time after it is sent; waitUntilRead() tells when a slot that
// was put may be written again.
class X11PicturePresenter
{
public:
    // A presenter for the window, or none when the pictures cannot go to it as they lie: not on
    // xcb, a server without descriptor passing in its shared memory, or a window that does not
    // take BGRx as its pixels.
    static std::unique_ptr<X11PicturePresenter> create(WId window);

    X11PicturePresenter(const X11PicturePresenter &) = delete;
    X11PicturePresenter &operator=(const X11PicturePresenter &) = delete;
    ~X11PicturePresenter();

    // Puts the whole picture at the window's top left corner; false when the server cannot take it,
    // and nothing was sent.
    bool present(const Picture &picture);
    // Returns once the server has read every picture put so far.
    void waitUntilRead();

private:
    X11PicturePresenter(xcb_connection_t *connection, xcb_window_t window);
    void attach(const std::shared_ptr<const PictureRing> &ring);
    void detach();

    xcb_connection_t *m_connection;
    xcb_window_t m_window;
    xcb_gcontext_t m_gc;
    // The ring last attached, held so that a new ring never passes for it, and its segment: none
    // when the server refused it.
    std::shared_ptr<const PictureRing> m_ring;
    xcb_shm_seg_t m_segment = 0;
    // The answer to a request sent after the last put, so it comes once the put has been read.
    std::optional<xcb_get_input_focus_cookie_t> m_lastPutRead;
};

} // namespace mci
