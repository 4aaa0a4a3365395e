#pragma once

#include "Picture.h"

#include <QWidget>

namespace mci {

// The top-level window of one of the helper's video streams: a window of the program's own, sized
// to the picture, that paints the latest picture from the stream's ring as it lies there. It is
// scaled only when the window is not the picture's size, and keeps its aspect with black bars.
class VideoWindow : public QWidget
{
    Q_OBJECT

public:
    explicit VideoWindow(const QSize &displaySize, const QString &title);

    // Shows the picture in place of the one before, which is given back; the window opens with the
    // stream's first picture.
    void showPicture(Picture picture);

Q_SIGNALS:
    // The window no longer reads the slot.
    void released(quint32 slot);
    // The user closed the window.
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QSize m_displaySize;
    Picture m_picture;
};

} // namespace mci
