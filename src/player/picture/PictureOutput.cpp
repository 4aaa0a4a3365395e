#include "PictureOutput.h"

#include "PictureReceiver.h"
#include "VideoWindow.h"

#include <QTransform>

// Threads: the output and its windows live on the GUI thread; the receiver runs on the output's own
// thread, and each side calls the other only through queued calls, so neither holds a lock.

namespace mci {

namespace {

// The turn that stands a picture of the orientation up, about the picture's centre: a quarter turn
// clockwise for each of the orientation's steps past Upright or Mirrored, then the mirror.
QTransform turnOf(PictureStreamProtocol::PictureOrientation orientation)
{
    const int step = int(orientation);
    const QTransform turn = QTransform().rotate(90 * (step % 4));
    return orientation >= PictureStreamProtocol::PictureOrientation::Mirrored ? turn * QTransform::fromScale(-1, 1) : turn;
}

} // namespace

PictureOutput::PictureOutput(MediaChannel channel, Violation onViolation, QObject *parent)
    : QObject(parent), m_onViolation(std::move(onViolation))
{
    // The receiver's handlers run on its thread: they pass everything to this thread, where a call
    // queued to this object is dropped once the object is gone.
    PictureReceiver::Handlers handlers;
    handlers.opened = [this](quint64 stream, const QSize &displaySize) {
        QMetaObject::invokeMethod(this, [this, stream, displaySize] { openWindow(stream, displaySize); }, Qt::QueuedConnection);
    };
    handlers.resized = [this](quint64 stream, const QSize &displaySize) {
        QMetaObject::invokeMethod(this, [this, stream, displaySize] { resizeWindow(stream, displaySize); }, Qt::QueuedConnection);
    };
    handlers.turned = [this](quint64 stream, PictureStreamProtocol::PictureOrientation orientation) {
        QMetaObject::invokeMethod(this, [this, stream, orientation] { turnWindow(stream, orientation); }, Qt::QueuedConnection);
    };
    handlers.pictureArrived = [this](quint64 stream, const Picture &picture) {
        QMetaObject::invokeMethod(this, [this, stream, picture] { showPicture(stream, picture); }, Qt::QueuedConnection);
    };
    handlers.ended = [this](quint64 stream) {
        QMetaObject::invokeMethod(this, [this, stream] { closeWindow(stream); }, Qt::QueuedConnection);
    };
    handlers.violated = [this](const QString &what) {
        QMetaObject::invokeMethod(this, [this, what] { reportViolation(what); }, Qt::QueuedConnection);
    };
    m_receiver = new PictureReceiver(std::move(channel), std::move(handlers));
    m_receiver->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_receiver, &QObject::deleteLater);
    m_thread.setObjectName(QStringLiteral("pictures"));
    m_thread.start();
    QMetaObject::invokeMethod(m_receiver, &PictureReceiver::start, Qt::QueuedConnection);
}

PictureOutput::~PictureOutput()
{
    m_thread.quit();
    m_thread.wait();
    for (const auto &[stream, window] : m_windows)
        delete window;
}

void PictureOutput::setTitle(const QString &title)
{
    m_title = title;
    for (const auto &[stream, window] : m_windows)
        window->setWindowTitle(title);
}

void PictureOutput::openWindow(quint64 stream, const QSize &displaySize)
{
    auto *window = new VideoWindow(displaySize, m_title);
    // Its native window (a millisecond and a half, the program's icon with it) is made now, while the
    // helper decodes the first picture, rather than at that picture, which comes while the file opens.
    window->winId();
    m_windows[stream] = window;
    PictureReceiver *receiver = m_receiver;
    connect(window, &VideoWindow::released, receiver,
            [receiver, stream](const std::shared_ptr<const PictureRing> &ring, quint32 slot) {
                receiver->release(stream, ring, slot);
            });
    connect(window, &VideoWindow::closed, receiver, [receiver, stream] { receiver->tellWindowClosed(stream); });
}

void PictureOutput::resizeWindow(quint64 stream, const QSize &displaySize)
{
    const auto found = m_windows.find(stream);
    if (found != m_windows.end())
        found->second->setDisplaySize(displaySize);
}

void PictureOutput::turnWindow(quint64 stream, PictureStreamProtocol::PictureOrientation orientation)
{
    qCDebug(lcPicture, "stream %llu turned: orientation %d", stream, int(orientation));
    const auto found = m_windows.find(stream);
    if (found != m_windows.end())
        found->second->setTurn(turnOf(orientation));
}

void PictureOutput::showPicture(quint64 stream, const Picture &picture)
{
    const auto found = m_windows.find(stream);
    if (found != m_windows.end())
        found->second->showPicture(picture);
}

void PictureOutput::closeWindow(quint64 stream)
{
    const auto found = m_windows.find(stream);
    if (found == m_windows.end())
        return;
    delete found->second;
    m_windows.erase(found);
}

void PictureOutput::reportViolation(const QString &what)
{
    m_onViolation(what);
}

} // namespace mci
