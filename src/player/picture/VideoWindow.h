#pragma once

#include "Picture.h"

#include <QTransform>
#include <QWidget>

#include <memory>

namespace mci {

class X11PicturePresenter;

// The top-level window of one of the helper's video streams: a window of the program's own, sized
// to the picture as it stands (made smaller to fit its screen, or larger to be seen and grabbed),
// that paints the latest picture from the stream's ring, turned as the stream says. It is scaled
// only when the window is not the picture's size, and keeps its aspect with black bars.
//
// At the picture's own size on X11, for a picture that stands as it lies, the picture goes from its slot to the window through the X server
// (X11PicturePresenter) rather than being painted: Qt would copy every picture into the window's
// backing store first. Qt still paints the window when it is first shown, brought back into view,
// resized or scaled, with the same pixels.
class VideoWindow : public QWidget
{
    Q_OBJECT

public:
    explicit VideoWindow(const QSize &displaySize, const QString &title);
    ~VideoWindow() override;

    // Shows the picture in place of the one before, which is given back; the window opens with the
    // stream's first picture.
    void showPicture(Picture picture);
    // The pictures from now on are shown at this size: the window takes it unless the user has
    // resized the window.
    void setDisplaySize(const QSize &displaySize);
    // The pictures from now on stand turned so about their centre (quarter turns and mirrors only):
    // the window takes their turned size unless the user has resized the window.
    void setTurn(const QTransform &turn);

Q_SIGNALS:
    // The window no longer reads the ring's slot.
    void released(const std::shared_ptr<const mci::PictureRing> &ring, quint32 slot);
    // The user closed the window.
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool presentsDirectly() const;
    QSize turnedDisplaySize() const;
    void fitToDisplay();
    QSize windowSizeFor(const QSize &displaySize) const;

    QSize m_displaySize; // of the pictures as they lie
    QTransform m_turn;
    QSize m_givenSize; // the window's size as the program last set it
    Picture m_picture;
    // None where the platform or the server cannot take the pictures as they lie.
    std::unique_ptr<X11PicturePresenter> m_presenter;
    bool m_presenterAsked = false;
    // A put shows only on a window that is on the screen: Qt has painted it at this size.
    QSize m_paintedSize;
};

} // namespace mci
