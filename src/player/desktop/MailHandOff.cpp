#include "MailHandOff.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <utility>

namespace {

// How long the look-up of a mail program may take before the run counts as having none.
constexpr int LookupTimeoutMs = 5000;

// A helper that talks to no one: no input, and its output is not the program's to show.
QProcess *quietProcess(QObject *owner)
{
    auto *process = new QProcess(owner);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    return process;
}

} // namespace

MailHandOff::MailHandOff(QObject *parent)
    : QObject(parent)
{
}

MailHandOff *MailHandOff::instance()
{
    static QPointer<MailHandOff> handOff;
    if (!handOff)
        handOff = new MailHandOff(QCoreApplication::instance());
    return handOff;
}

void MailHandOff::compose(const QUrl &message, QObject *requester, const std::function<void()> &failed)
{
    const Request request{message, requester, failed};
    switch (m_lookup) {
    case Lookup::NotDone:
        m_waiting.append(request);
        startLookup();
        break;
    case Lookup::Running:
        m_waiting.append(request);
        break;
    case Lookup::Found:
        start(request);
        break;
    case Lookup::Missing:
        reportFailure(request);
        break;
    }
}

void MailHandOff::startLookup()
{
    m_lookup = Lookup::Running;
    m_xdgEmail = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (m_xdgEmail.isEmpty() || xdgMime.isEmpty()) {
        finishLookup(false);
        return;
    }

    // Without a mailto handler xdg-email would fall back to any web browser it can find, which
    // composes nothing; the handler xdg-mime names is what makes a mail program configured.
    QProcess *query = quietProcess(this);
    connect(query, &QProcess::finished, this, [this, query](int exitCode, QProcess::ExitStatus status) {
        const bool found = status == QProcess::NormalExit && exitCode == 0
                           && !query->readAllStandardOutput().trimmed().isEmpty();
        query->deleteLater();
        finishLookup(found);
    });
    connect(query, &QProcess::errorOccurred, this, [this, query](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        query->deleteLater();
        finishLookup(false);
    });
    query->start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")});
    // xdg-mime may ask a desktop's services that never answer; the mail commands must not wait
    // on them. The process is reaped and deleted when it has ended, like one that answered.
    QTimer::singleShot(LookupTimeoutMs, query, [this, query] {
        finishLookup(false);
        query->kill();
    });
}

void MailHandOff::finishLookup(bool found)
{
    // Only the first outcome counts: a look-up ended for taking too long ends once more.
    if (m_lookup != Lookup::Running)
        return;
    m_lookup = found ? Lookup::Found : Lookup::Missing;
    const QList<Request> waiting = std::exchange(m_waiting, {});
    for (const Request &request : waiting) {
        if (found)
            start(request);
        else
            reportFailure(request);
    }
}

void MailHandOff::start(const Request &request)
{
    if (!request.requester)
        return;
    // The process belongs to the requester, so it ends with the window that asked. Ending
    // xdg-email then leaves a mail program it has started running: that is a process of its own.
    QProcess *mailer = quietProcess(request.requester);
    mailer->setStandardOutputFile(QProcess::nullDevice());
    connect(mailer, &QProcess::finished, request.requester, [mailer, request](int exitCode, QProcess::ExitStatus status) {
        mailer->deleteLater();
        // xdg-email's statuses 1 to 5: bad arguments, a missing file, no method to reach a mail
        // program, the mail program failed, no permission. A crash counts the same.
        if (status != QProcess::NormalExit || exitCode != 0)
            reportFailure(request);
    });
    connect(mailer, &QProcess::errorOccurred, request.requester, [mailer, request](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        mailer->deleteLater();
        reportFailure(request);
    });
    mailer->start(m_xdgEmail, {request.message.toString(QUrl::FullyEncoded)});
}

void MailHandOff::reportFailure(const Request &request)
{
    // From the event loop, not from inside the request or a process's signal: the report may
    // run a modal box.
    if (request.requester)
        QTimer::singleShot(0, request.requester, request.failed);
}
