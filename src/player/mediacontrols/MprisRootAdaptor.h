#pragma once

#include <QDBusAbstractAdaptor>
#include <QStringList>

class TForm;

// The desktop's view of the program as a media player (MPRIS 2's root interface): its name and
// launcher entry, and the two things the desktop may ask of the program as a whole: to bring the
// player window to the front and to end.
class MprisRootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    // The program opens files only through its own dialog, so it claims no addresses or file types.
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    MprisRootAdaptor(QObject *controls, TForm *window, const QString &identity, const QString &desktopEntry);

    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return m_identity; }
    QString desktopEntry() const { return m_desktopEntry; }
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public Q_SLOTS:
    // Brings the player window to the front as the window lookup shows a window.
    void Raise();
    // Ends the program as the Koniec commands do, by closing the player window.
    void Quit();

private:
    TForm *m_window;
    QString m_identity;
    QString m_desktopEntry;
};
