#include "VideoWindow.h"

#include "X11PicturePresenter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace mci {

namespace {

// The shorter side of the smallest window that a user can see and take hold of.
constexpr int SmallestSide = 64;

// What the window manager puts around the program's windows, from one of them on the screen; none
// while there is none.
QMargins frameOfTheProgramsWindows(const QWidget *besides)
{
    for (const QWidget *window : QApplication::topLevelWidgets()) {
        if (window == besides || !window->isVisible() || window->windowType() != Qt::Window)
            continue;
        const QRect frame = window->frameGeometry();
        const QRect inside = window->geometry();
        return QMargins(inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
                        frame.bottom() - inside.bottom());
    }
    return {};
}

} // namespace

VideoWindow::VideoWindow(const QSize &displaySize, const QString &title) : m_displaySize(displaySize)
{
    setWindowTitle(title);
    // The picture covers the window, and the bars are painted with it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The player window alone decides when the program ends.
    setAttribute(Qt::WA_QuitOnClose, false);
    m_givenSize = windowSizeFor(displaySize);
    resize(m_givenSize);
}

void VideoWindow::setDisplaySize(const QSize &displaySize)
{
    m_displaySize = displaySize;
    fitToDisplay();
}

void VideoWindow::setTurn(const QTransform &turn)
{
    m_turn = turn;
    fitToDisplay();
}

QSize VideoWindow::turnedDisplaySize() const
{
    return m_turn.mapRect(QRectF(QPointF(), m_displaySize)).size().toSize();
}

// A window that the user has resized keeps the user's size; the window manager keeps its place.
void VideoWindow::fitToDisplay()
{
    if (size() == m_givenSize) {
        m_givenSize = windowSizeFor(turnedDisplaySize());
        resize(m_givenSize);
    }
    update();
}

// The picture's own size, made smaller to fit the free area of the window's screen with the window
// manager's frame, or larger to be seen at all; its aspect kept either way.
QSize VideoWindow::windowSizeFor(const QSize &displaySize) const
{
    QSize fitted = displaySize;
    if (qMin(fitted.width(), fitted.height()) < SmallestSide)
        fitted = fitted.scaled(SmallestSide, SmallestSide, Qt::KeepAspectRatioByExpanding);
    const QSize room = screen()->availableGeometry().marginsRemoved(frameOfTheProgramsWindows(this)).size();
    if (fitted.width() > room.width() || fitted.height() > room.height())
        fitted = fitted.scaled(room, Qt::KeepAspectRatio);
    return fitted.expandedTo(QSize(1, 1));
}

VideoWindow::~VideoWindow() = default;

void VideoWindow::showPicture(Picture picture)
{
    const bool first = m_picture.image.isNull();
    std::swap(m_picture, picture);
    if (!picture.image.isNull()) {
        // The helper may write the slot again as soon as it is given back.
        if (m_presenter)
            m_presenter->waitUntilRead();
        Q_EMIT released(picture.ring, picture.slot);
    }
    if (first)
        show();
    // The server is asked once the window has been painted, so that the first picture, which comes
    // while the file opens, waits for no answer of the server's.
    if (!m_presenterAsked && size() == m_paintedSize) {
        m_presenterAsked = true;
        m_presenter = X11PicturePresenter::create(winId());
        if (m_presenter)
            windowHandle()->installEventFilter(this);
    }
    if (!presentsDirectly() || !m_presenter->present(m_picture))
        update();
}

bool VideoWindow::presentsDirectly() const
{
    return m_presenter && m_turn.isIdentity() && windowHandle()->isExposed() && size() == m_paintedSize
        && devicePixelRatio() == 1 && size() == m_displaySize && m_picture.image.size() == m_displaySize;
}

void VideoWindow::paintEvent(QPaintEvent *)
{
    m_paintedSize = size();
    QPainter painter(this);
    if (m_picture.image.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    const QSize fitted = turnedDisplaySize().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    if (target != rect()) {
        const QRegion bars = QRegion(rect()).subtracted(target);
        for (const QRect &bar : bars)
            painter.fillRect(bar, Qt::black);
    }
    // Upright at its own size this is a plain copy of the slot's rows to the window; a turned picture
    // is drawn about the target's centre, turned there, at the size that turns into the target's.
    const QSizeF lying = m_turn.mapRect(QRectF(QPointF(), QSizeF(fitted))).size();
    if (lying.toSize() != m_picture.image.size())
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_turn.isIdentity()) {
        painter.drawImage(target, m_picture.image);
        return;
    }
    painter.translate(QRectF(target).center());
    painter.setTransform(m_turn, true);
    painter.drawImage(QRectF(QPointF(-lying.width() / 2, -lying.height() / 2), lying), m_picture.image);
}

// Closing hides the window and says so: the helper ends the play, and the window goes with its
// stream.
void VideoWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    Q_EMIT closed();
}

// Brought back into view, the window would show what Qt last painted into its backing store, an
// older picture than the one last put: Qt paints the one shown now instead.
bool VideoWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose)
        update();
    return QWidget::eventFilter(watched, event);
}

} // namespace mci
