#pragma once

#include "MediaChannel.h"
#include "PictureStreamProtocol.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <map>

namespace mci {

class PictureReceiver;
class VideoWindow;
struct Picture;

// The player's end of the media helper's pictures: each video stream that the helper's video sink
// opens on the picture channel is shown in a top-level window of the program's own (VideoWindow),
// which stays through a change of the pictures' size or orientation and goes when the stream ends. The channel is
// served on a thread of the output's own (PictureReceiver), which checks every figure from the helper;
// the windows live on this object's thread, the GUI's.
class PictureOutput : public QObject
{
public:
    // Told on the GUI thread when the helper broke the rules of the picture channel; the output has
    // stopped serving it by then, and its windows are gone.
    using Violation = std::function<void(const QString &what)>;

    PictureOutput(MediaChannel channel, Violation onViolation, QObject *parent = nullptr);
    // Closes the windows and the channel.
    ~PictureOutput() override;

    // The windows' title, for those open and those to come.
    void setTitle(const QString &title);

private:
    void openWindow(quint64 stream, const QSize &displaySize);
    void resizeWindow(quint64 stream, const QSize &displaySize);
    void turnWindow(quint64 stream, PictureStreamProtocol::PictureOrientation orientation);
    void showPicture(quint64 stream, const Picture &picture);
    void closeWindow(quint64 stream);
    void reportViolation(const QString &what);

    QThread m_thread;
    PictureReceiver *m_receiver = nullptr;
    std::map<quint64, VideoWindow *> m_windows;
    QString m_title;
    Violation m_onViolation;
};

} // namespace mci
