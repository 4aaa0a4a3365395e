#pragma once

#include <QStringList>
#include <QTemporaryDir>

// A private desktop for the hand-off tests. It has XDG directories of its own, and in them the
// recording stand-ins registered as the web browser and, when asked for, as the mail program: a
// .desktop file each and a mimeapps.list. The real xdg-open and xdg-email find them there, as
// they would find a real browser or mail program. No desktop environment is named, so xdg-utils
// take their generic way, which is the same on every Debian machine.
class StandInDesktop
{
public:
    enum MailProgram { NoMailProgram, RecordingMailProgram };

    explicit StandInDesktop(MailProgram mailProgram);

    // An empty string when the desktop is ready, otherwise what went wrong.
    QString problem() const { return m_problem; }

    // The calls each stand-in has had so far, one line of arguments a call.
    QStringList browserCalls() const;
    QStringList mailCalls() const;

    // The exit status the mail program gives from its next call on.
    void setMailProgramStatus(int status);

private:
    bool writeFile(const QString &path, const QByteArray &contents);
    bool registerStandIn(const QString &desktopFile, const QString &log, const QStringList &schemes);
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QString m_problem;
};
