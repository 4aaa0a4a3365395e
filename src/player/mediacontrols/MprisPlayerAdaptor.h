#pragma once

#include "MediaDevice.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QVariantMap>

#include <functional>

class TMediaPlayer;

// The transport bar as the desktop's media controls and media keys see it (MPRIS 2's player
// interface). Play, Pause, PlayPause and Stop press the bar's buttons, so that each does what a
// click would do at that moment, nothing where the button is disabled; the states read back are the
// bar's. The program plays one file at a time from its start: no seeking, no next or previous file,
// no rate or volume of its own.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double Rate READ normalRate)
    Q_PROPERTY(double MinimumRate READ normalRate)
    Q_PROPERTY(double MaximumRate READ normalRate)
    Q_PROPERTY(double Volume READ fullVolume)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanControl READ canControl)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)

public:
    MprisPlayerAdaptor(QObject *controls, TMediaPlayer *player);

    QString playbackStatus() const;
    // The open file: its track id, address and name, and its length once known.
    QVariantMap metadata() const;
    // Microseconds from the start.
    qlonglong position() const;
    double normalRate() const { return 1.0; }
    double fullVolume() const { return 1.0; }
    bool canPlay() const;
    bool canPause() const;
    bool canControl() const { return true; }
    bool canSeek() const { return false; }
    bool canGoNext() const { return false; }
    bool canGoPrevious() const { return false; }

    // The properties that change as the transport bar does, by their names on the bus; the others
    // are fixed, and the position is read when asked for, as the desktop expects.
    QVariantMap changingProperties() const;

public Q_SLOTS:
    void Play();
    // Pauses a playing file; unlike the Pause button, it does not resume a paused one.
    void Pause();
    void PlayPause();
    void Stop();
    // What the program does not do: these change nothing.
    void Next() {}
    void Previous() {}
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath &, qlonglong) {}
    void OpenUri(const QString &) {}

private:
    mci::MediaDevice *openDevice() const;
    mci::Mode mode() const;
    void followOpenFile();
    void pressWhenIdle(std::function<void()> press);

    TMediaPlayer *m_player;
    // Each file opened is a track of its own: the one open now and its number.
    QString m_trackFile;
    int m_trackNumber = 0;
};
