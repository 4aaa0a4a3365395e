/*
 * Exports two adaptors on one session-bus object and turns the bar's state changes into
 * PropertiesChanged signals. publish() builds the object, registers it and only then connects the
 * signal that sends to the bus. Each stateChanged of the player starts a zero-length timer; when
 * it fires, the current properties are compared with those last told and just the differences go
 * out.
 */
#include "DesktopMediaControls.h"

#include "MprisPlayerAdaptor.h"
#include "MprisRootAdaptor.h"
#include "TApplication.h"
#include "TMediaPlayer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

void DesktopMediaControls::publish(TForm *window, TMediaPlayer *player, const QString &desktopEntry)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    auto *controls = new DesktopMediaControls(window, player, desktopEntry);
    if (!controls->registerOn(bus)) {
        delete controls;
        return;
    }
    // Qt's adaptors leave this signal of the properties' interface to the program.
    connect(controls, &DesktopMediaControls::propertiesChanged, controls,
            [bus](const QString &interfaceName, const QVariantMap &changed) {
                QDBusMessage signal = QDBusMessage::createSignal(
                    objectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
                // The last argument names properties that changed without their value being sent;
                // it stays empty because each change here carries its new value.
                signal << interfaceName << changed << QStringList();
                bus.send(signal);
            });
}

DesktopMediaControls::DesktopMediaControls(TForm *window, TMediaPlayer *player, const QString &desktopEntry)
    : QObject(player)
    , m_player(new MprisPlayerAdaptor(this, player))
{
    // No pointer is kept: the adaptor is a child of this object, which deletes it and through
    // which registerObject finds it.
    new MprisRootAdaptor(this, window, TApplication::instance()->title(), desktopEntry);
    m_told = m_player->changingProperties();
    m_changes.setSingleShot(true);
    m_changes.setInterval(0);
    connect(&m_changes, &QTimer::timeout, this, &DesktopMediaControls::tellChanges);
    connect(player, &TMediaPlayer::stateChanged, &m_changes, qOverload<>(&QTimer::start));
}

bool DesktopMediaControls::registerOn(QDBusConnection &bus)
{
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportAdaptors))
        return false;
    // The second name is tried only when the first is refused; process 4711 would ask for
    // org.mpris.MediaPlayer2.zamrel.instance4711.
    if (bus.registerService(busName)
        || bus.registerService(busName + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid())))
        return true;
    // Without a name the object is withdrawn again, so that a refusal leaves nothing exported.
    bus.unregisterObject(objectPath);
    return false;
}

void DesktopMediaControls::tellChanges()
{
    const QVariantMap now = m_player->changingProperties();
    QVariantMap changed;
    for (auto property = now.cbegin(); property != now.cend(); ++property) {
        if (m_told.value(property.key()) != property.value())
            changed.insert(property.key(), property.value());
    }
    m_told = now;
    if (!changed.isEmpty())
        Q_EMIT propertiesChanged(QStringLiteral("org.mpris.MediaPlayer2.Player"), changed);
}
