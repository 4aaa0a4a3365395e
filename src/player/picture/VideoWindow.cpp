#include "VideoWindow.h"

#include <QCloseEvent>
#include <QPainter>

namespace mci {

VideoWindow::VideoWindow(const QSize &displaySize, const QString &title) : m_displaySize(displaySize)
{
    setWindowTitle(title);
    // The picture covers the window, and the bars are painted with it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The player window alone decides when the program ends.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(displaySize);
}

void VideoWindow::showPicture(Picture picture)
{
    const bool first = m_picture.image.isNull();
    std::swap(m_picture, picture);
    if (!picture.image.isNull())
        Q_EMIT released(picture.slot);
    if (first)
        show();
    update();
}

void VideoWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_picture.image.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    const QSize fitted = m_displaySize.scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    if (target != rect()) {
        const QRegion bars = QRegion(rect()).subtracted(target);
        for (const QRect &bar : bars)
            painter.fillRect(bar, Qt::black);
    }
    // At the picture's own size this is a plain copy of the slot's rows to the window.
    painter.drawImage(target, m_picture.image);
}

// Closing hides the window and says so: the helper ends the play, and the window goes with its
// stream.
void VideoWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    Q_EMIT closed();
}

} // namespace mci
