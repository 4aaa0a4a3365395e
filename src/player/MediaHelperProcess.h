#pragma once

#include "MediaChannel.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace mci {

class HelperOutput;

// The media helper's process (zamrel-media-helper): started in namespaces of its own where the
// kernel allows them (HelperNamespaces), with its three channels to the player, a cleared environment
// and its output passed on to the player's (HelperOutput); watched until it ends, and described to the
// user when it ends unasked. What it says on its channels is the proxy's (RemoteMediaDevice).
class MediaHelperProcess : public QObject
{
    Q_OBJECT

public:
    // How long the helper may take to end by itself once its channel is closed.
    static constexpr int EndMs = 10000;

    // The player's ends of one helper's channels: its requests and replies, its sound streams and its
    // picture streams.
    struct Channels
    {
        MediaChannel control;
        MediaChannel sound;
        MediaChannel pictures;
    };

    // No helper is ever started for an empty program.
    MediaHelperProcess(const QString &program, const QStringList &arguments, QObject *parent = nullptr);
    ~MediaHelperProcess() override;

    // The helper where the player is installed, beside the program (ZAMREL_MEDIA_HELPER, relative
    // to the executable's folder).
    static QString installed();

    // There is a program and none of it runs.
    bool canStart() const;
    bool isRunning() const;
    // The player's ends of the next helper's channels; the helper gets the other ends when it starts.
    Channels openChannels();
    // Starts the helper with the channels opened last.
    void start();
    // The helper's process id, 0 when none runs (or while bwrap has yet to start it).
    qint64 processId() const;

    // Notices a helper that ended while the player was busy elsewhere.
    void checkEnded();
    // Gives the helper EndMs to end by itself, then kills it.
    void end();
    // Kills the helper and waits for its end.
    void kill();

    // bwrap ended with its own status of failure and said why: when the helper had yet to say anything,
    // the kernel refused the namespaces.
    bool bwrapFailed() const;
    // Starts every later helper without namespaces, for the reason that bwrap gave.
    void startWithoutNamespaces();
    // What the namespaces would add to the sandbox of a helper that runs without them.
    QStringList namespaceGaps() const;

    // The user's words for the helper's end while during ("opening "clip.avi""): it could not be
    // started, or how it ended.
    QString endWhile(const QString &during) const;

Q_SIGNALS:
    // The helper has ended, or could not be started.
    void ended();

private:
    QString endOfHelper() const;

    QProcess m_process;                    // the helper, or bwrap that starts it in its namespaces
    QString m_program;
    QStringList m_arguments;
    bool m_inNamespaces = false;           // the running helper
    std::unique_ptr<HelperOutput> m_output; // passes on its standard output and error
    MediaChannel m_helpersControl;         // the helper's ends of the channels, until it has them
    MediaChannel m_helpersSound;
    MediaChannel m_helpersPictures;
};

} // namespace mci
