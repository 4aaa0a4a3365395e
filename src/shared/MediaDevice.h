#pragma once

#include "MediaFile.h"

#include <QObject>
#include <QString>

namespace mci {

// What a device reports as its current mode.
enum class Mode { NotReady, Stopped, Playing, Recording, Seeking, Paused, Open };

// Why a play that asked for a completion notice ended.
enum class Notice { Successful, Superseded, Aborted, Failure };

struct Capabilities
{
    bool canPlay = false;
    bool canRecord = false;
    bool canEject = false;
    bool showsVideo = false;
    bool canStep = false;
};

// One media device: the file that is open and the commands the transport bar gives it.
// The transport bar knows nothing else of the media layer; tests drive it with a fake device.
//
// Every call runs on the GUI thread. Commands without an open device throw EMCIDeviceError
// "No MCI device open". Transport commands return the media layer's error code (0 for success),
// which is also kept as lastError(); so are the codes of mode(), position() and length().
class MediaDevice : public QObject
{
    Q_OBJECT

public:
    // How long open() waits by default for the file to become ready to play.
    static constexpr int DefaultOpenDeadlineMs = 10000;

    using QObject::QObject;

    // Closes any open file, then opens the one that file holds (or throws its refusal) and waits (with a
    // deadline) until it is ready to play; fileName is the name it was opened by, for the messages.
    // Throws EMCIDeviceError with the media layer's message on failure; no file is open then.
    virtual void open(const QString &fileName, MediaFile file) = 0;
    // Opens the file by its name first, as the player does: what is no regular file is refused there.
    void open(const QString &fileName) { open(fileName, MediaFile::open(fileName)); }
    // Starts on the file ahead of an open() of it, as far as that goes with nothing heard or shown and
    // the open file untouched; another file, or none, drops what was started. Whatever goes wrong is
    // left for open() to report. The default starts nothing.
    virtual void prepare(const QString &fileName, MediaFile file) { Q_UNUSED(fileName) Q_UNUSED(file) }
    void prepare(const QString &fileName) { prepare(fileName, MediaFile::open(fileName)); }
    // Stops playback, removes any video window and releases the file. Does nothing when none is open.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual Capabilities capabilities() const = 0;

    // Plays from the current position to the end without waiting; notified() reports how it ended.
    // The player's device throws EMCIDeviceError when the file's name no longer leads to the file that
    // was opened (deleted or replaced since); the helper's has the file only, not its name.
    virtual int play() = 0;
    virtual int pause() = 0;
    // Continues a paused play; its completion is reported like play()'s, and so is a file gone.
    virtual int resume() = 0;
    // Stops and keeps the position where playback stopped.
    virtual int stop() = 0;
    virtual int seekToStart() = 0;

    virtual Mode mode() = 0;
    virtual qint64 position() = 0; // milliseconds
    virtual qint64 length() = 0;   // milliseconds
    virtual int lastError() const = 0;

Q_SIGNALS:
    // A play or resume has ended. Always delivered through the GUI thread's event loop, never
    // from inside a command, and never for a file that has since been closed.
    void notified(mci::Notice notice);
    // The media layer failed under the open file, which is closed now. Delivered like notified(), after
    // the failure notice of a play that was under way; `reason` is the message for the user, empty
    // when the command under way threw it already.
    void fileLost(const QString &reason);
};

} // namespace mci
