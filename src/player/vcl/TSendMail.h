#pragma once

#include <QAction>

// The mail command: asks the user's mail program for a new message to one recipient, the address
// that the command's button shows, with no subject, attachment or body. Always enabled. When the
// mail program cannot be reached or reports an error, the command shows "Error sending mail".
class TSendMail : public QAction
{
    Q_OBJECT

public:
    explicit TSendMail(QObject *parent = nullptr);

    QString recipient() const { return m_recipient; }
    void setRecipient(const QString &recipient) { m_recipient = recipient; }

    // Starts the request and returns at once; a failure is shown when it is known.
    void execute();

private:
    static void showFailure();

    QString m_recipient;
};
