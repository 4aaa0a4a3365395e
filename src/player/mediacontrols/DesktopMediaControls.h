#pragma once

#include <QObject>
#include <QTimer>
#include <QVariantMap>

class MprisPlayerAdaptor;
class QDBusConnection;
class TForm;
class TMediaPlayer;

// The player window on the desktop's media controls and media keys: the program as an MPRIS 2
// media player on the session bus, its transport bar as the player. The desktop is told of every
// change of the bar, so that its controls follow without asking.
class DesktopMediaControls : public QObject
{
    Q_OBJECT

public:
    // Puts the window's transport bar on the session bus when there is one; without one nothing
    // happens. The desktop entry is the launcher entry's id, by which the desktop finds the
    // program's name and icon.
    static void publish(TForm *window, TMediaPlayer *player, const QString &desktopEntry);

    // Owned by the transport bar; publish() puts it on the bus.
    DesktopMediaControls(TForm *window, TMediaPlayer *player, const QString &desktopEntry);

Q_SIGNALS:
    // Properties of an interface that have changed, with their new values, as the bus's
    // PropertiesChanged signal carries them.
    void propertiesChanged(const QString &interfaceName, const QVariantMap &changed);

private:
    // Where the player is on the bus, and the name it takes there; a second instance of the program
    // appends ".instance" and its process id to the name.
    static inline const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
    static inline const QString busName = QStringLiteral("org.mpris.MediaPlayer2.zamrel");

    // Registers the player and takes its name; false when the bus refuses either.
    bool registerOn(QDBusConnection &bus);
    void tellChanges();

    MprisPlayerAdaptor *m_player;
    // The bar's state as the desktop was last told it.
    QVariantMap m_told;
    // Gathers the changes of one command, so that each is told once, after the command.
    QTimer m_changes;
};
