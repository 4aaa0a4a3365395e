#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

// The user's mail program, reached through xdg-email from xdg-utils and never through a shell.
// Whether a mail program is configured is looked up once per run, on the first request; when the
// look-up finds none, or finds no answer within a few seconds, every request of the run fails.
class MailHandOff : public QObject
{
    Q_OBJECT

public:
    static MailHandOff *instance();

    // Asks the mail program to open its compose window on `message`, a mailto address. Never waits:
    // xdg-email may not return before the mail program exits. `failed` runs later from the event
    // loop, in the context of `requester`, when the mail program cannot be reached or reports an error.
    void compose(const QUrl &message, QObject *requester, const std::function<void()> &failed);

private:
    enum class Lookup { NotDone, Running, Found, Missing };
    struct Request
    {
        QUrl message;
        QPointer<QObject> requester;
        std::function<void()> failed;
    };

    explicit MailHandOff(QObject *parent);
    void startLookup();
    void finishLookup(bool found);
    void start(const Request &request);
    static void reportFailure(const Request &request);

    Lookup m_lookup = Lookup::NotDone;
    QString m_xdgEmail;
    QList<Request> m_waiting;
};
