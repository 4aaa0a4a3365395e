/*
 * Answers the bus from the transport bar's live state and turns its requests into button clicks.
 * Status, metadata and position go through openDevice(), so a missing or closed device reads as
 * Stopped, empty metadata and position 0. Requests are only queued for the event loop, and the
 * mode tests in Pause and PlayPause run there too. The track's file and number are the only state
 * kept here, renewed at each stateChanged.
 */
#include "MprisPlayerAdaptor.h"

#include "TMediaPlayer.h"

#include <QFileInfo>
#include <QUrl>

MprisPlayerAdaptor::MprisPlayerAdaptor(QObject *controls, TMediaPlayer *player)
    : QDBusAbstractAdaptor(controls), m_player(player)
{
    connect(m_player, &TMediaPlayer::stateChanged, this, [this] { followOpenFile(); });
    // A file that was open before the connection was made has sent its signal already, so it is
    // picked up here.
    followOpenFile();
}

mci::MediaDevice *MprisPlayerAdaptor::openDevice() const
{
    mci::MediaDevice *device = m_player->device();
    return device && device->isOpen() ? device : nullptr;
}

mci::Mode MprisPlayerAdaptor::mode() const
{
    mci::MediaDevice *device = openDevice();
    return device ? device->mode() : mci::Mode::NotReady;
}

// Closing clears the name but keeps the number. Opening a file, closing it and opening it again
// therefore gives tracks 1 and 2, as long as stateChanged is sent while it is closed; the same
// name seen twice in a row stays one track.
void MprisPlayerAdaptor::followOpenFile()
{
    const QString file = openDevice() ? m_player->fileName() : QString();
    if (file == m_trackFile)
        return;
    m_trackFile = file;
    if (!file.isEmpty())
        ++m_trackNumber;
}

QString MprisPlayerAdaptor::playbackStatus() const
{
    switch (mode()) {
    case mci::Mode::Playing: return QStringLiteral("Playing");
    case mci::Mode::Paused: return QStringLiteral("Paused");
    default: return QStringLiteral("Stopped");
    }
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    mci::MediaDevice *device = openDevice();
    if (!device)
        return {};
    QVariantMap metadata{
        {QStringLiteral("mpris:trackid"),
         QVariant::fromValue(QDBusObjectPath(QStringLiteral("/example/zamrel/player/track/%1").arg(m_trackNumber)))},
        {QStringLiteral("xesam:url"), QUrl::fromLocalFile(m_trackFile).toString(QUrl::FullyEncoded)},
        {QStringLiteral("xesam:title"), QFileInfo(m_trackFile).fileName()},
    };
    // Milliseconds become the bus's microseconds, so 2500 is told as 2500000. A length of 0 or
    // less counts as unknown and is left out.
    const qint64 lengthMs = device->length();
    if (lengthMs > 0)
        metadata.insert(QStringLiteral("mpris:length"), qlonglong(lengthMs * 1000));
    return metadata;
}

qlonglong MprisPlayerAdaptor::position() const
{
    mci::MediaDevice *device = openDevice();
    return device ? device->position() * 1000 : 0;
}

// The desktop greys its play-pause control by this, so it stays true while a file plays and only
// Pause is enabled, as the interface asks.
bool MprisPlayerAdaptor::canPlay() const
{
    return m_player->canClick(TMediaPlayer::btPlay) || m_player->canClick(TMediaPlayer::btPause);
}

bool MprisPlayerAdaptor::canPause() const
{
    return m_player->canClick(TMediaPlayer::btPause);
}

QVariantMap MprisPlayerAdaptor::changingProperties() const
{
    return {
        {QStringLiteral("PlaybackStatus"), playbackStatus()},
        {QStringLiteral("Metadata"), metadata()},
        {QStringLiteral("CanPlay"), canPlay()},
        {QStringLiteral("CanPause"), canPause()},
    };
}

// The caller has its answer at once and the button is pressed from the event loop, as a click is:
// an error box that the command shows must not hold the answer back.
void MprisPlayerAdaptor::pressWhenIdle(std::function<void()> press)
{
    // The player is the context of the call: a press still queued when the player is destroyed is
    // dropped.
    QMetaObject::invokeMethod(m_player, std::move(press), Qt::QueuedConnection);
}

void MprisPlayerAdaptor::Play()
{
    pressWhenIdle([this] { m_player->click(TMediaPlayer::btPlay); });
}

void MprisPlayerAdaptor::Pause()
{
    // The mode is read when the press runs, not when the request arrives, so the second of two
    // quick requests sees what the first one left.
    pressWhenIdle([this] {
        if (mode() == mci::Mode::Playing)
            m_player->click(TMediaPlayer::btPause);
    });
}

void MprisPlayerAdaptor::PlayPause()
{
    pressWhenIdle([this] {
        // Any mode but Playing presses Play, so a paused file is answered with Play and not with
        // the Pause button.
        m_player->click(mode() == mci::Mode::Playing ? TMediaPlayer::btPause : TMediaPlayer::btPlay);
    });
}

void MprisPlayerAdaptor::Stop()
{
    pressWhenIdle([this] { m_player->click(TMediaPlayer::btStop); });
}
