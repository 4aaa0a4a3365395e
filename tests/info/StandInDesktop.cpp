/*
 * Builds a temporary desktop in the constructor and points this process's environment at it, so
 * that the programs it starts look up their handlers there. Each registration writes a desktop
 * file whose command appends a log path to the recording program, and mimeapps.list then ties the
 * schemes to those files. The call lists are read afresh from the logs each time. The first step
 * that fails in the constructor leaves its reason in m_problem and ends the set-up.
 */
#include "StandInDesktop.h"

#include <QDir>
#include <QFile>

namespace {

QStringList readCalls(const QString &log)
{
    QFile file(log);
    // A log that does not exist yet counts as no calls.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList calls = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Splitting "a\nb\n" gives "a", "b" and an empty piece; an empty log gives just the empty
    // piece, so the list ends up empty.
    calls.removeLast(); // after the last call's line end
    return calls;
}

} // namespace

StandInDesktop::StandInDesktop(MailProgram mailProgram)
{
    if (!m_dir.isValid()) {
        m_problem = QStringLiteral("no temporary folder");
        return;
    }
    const QDir root(m_dir.path());
    for (const char *folder : {"config", "config-dirs", "data/applications", "data-dirs"})
        root.mkpath(QString::fromLatin1(folder));

    // Only this desktop's settings count: the machine's own handlers in /usr/share and /etc/xdg
    // stay out of sight, and nothing names a desktop environment, a browser or a mailer.
    qputenv("XDG_CONFIG_HOME", path(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CONFIG_DIRS", path(QStringLiteral("config-dirs")).toUtf8());
    qputenv("XDG_DATA_HOME", path(QStringLiteral("data")).toUtf8());
    qputenv("XDG_DATA_DIRS", path(QStringLiteral("data-dirs")).toUtf8());
    for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION",
                             "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "LXQT_SESSION_CONFIG",
                             "BROWSER", "DEFAULT_BROWSER", "MAILER"})
        qunsetenv(name);

    // xdg-open splits a desktop file's Exec line at spaces, so the stand-in runs from this folder.
    const QString standIn = path(QStringLiteral("record-hand-off"));
    if (!QFile::copy(QStringLiteral(ZAMREL_STAND_IN), standIn)
        || !QFile::setPermissions(standIn, QFile::ReadOwner | QFile::ExeOwner)) {
        m_problem = QStringLiteral("cannot copy the stand-in to ") + standIn;
        return;
    }

    QByteArray defaults = "[Default Applications]\n";
    if (!registerStandIn(QStringLiteral("recordingbrowser.desktop"), QStringLiteral("browser.log"),
                         {QStringLiteral("http"), QStringLiteral("https")}))
        return;
    defaults += "x-scheme-handler/http=recordingbrowser.desktop\n"
                "x-scheme-handler/https=recordingbrowser.desktop\n";
    // Without a mail program, no default for mailto is written at all.
    if (mailProgram == RecordingMailProgram) {
        if (!registerStandIn(QStringLiteral("recordingmail.desktop"), QStringLiteral("mail.log"),
                             {QStringLiteral("mailto")}))
            return;
        defaults += "x-scheme-handler/mailto=recordingmail.desktop\n";
    }
    // Written last, so the defaults name desktop files that are already in place.
    writeFile(path(QStringLiteral("config/mimeapps.list")), defaults);
}

bool StandInDesktop::registerStandIn(const QString &desktopFile, const QString &log, const QStringList &schemes)
{
    QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=Recording stand-in\nNoDisplay=true\n");
    // arg() replaces the numbered places and leaves %u as it is, the desktop file's own mark for
    // the address to open.
    entry += QStringLiteral("Exec=%1 %2 %u\n").arg(path(QStringLiteral("record-hand-off")), path(log));
    entry += QStringLiteral("MimeType=");
    for (const QString &scheme : schemes)
        entry += QStringLiteral("x-scheme-handler/%1;").arg(scheme);
    entry += QLatin1Char('\n');
    return writeFile(path(QStringLiteral("data/applications/") + desktopFile), entry.toUtf8());
}

bool StandInDesktop::writeFile(const QString &filePath, const QByteArray &contents)
{
    QFile file(filePath);
    // A short write counts as a failure too, and the reason goes to problem().
    if (file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size())
        return true;
    m_problem = QStringLiteral("cannot write ") + filePath;
    return false;
}

QStringList StandInDesktop::browserCalls() const
{
    return readCalls(path(QStringLiteral("browser.log")));
}

QStringList StandInDesktop::mailCalls() const
{
    return readCalls(path(QStringLiteral("mail.log")));
}

void StandInDesktop::setMailProgramStatus(int status)
{
    // The number is stored as text beside the mail log and replaces the previous one, so a later
    // call with 0 takes back a 1.
    writeFile(path(QStringLiteral("mail.log.status")), QByteArray::number(status));
}
