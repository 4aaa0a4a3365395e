#pragma once

#include <QAction>
#include <QUrl>

// The web-link command: opens the program's website in the user's browser through the desktop's
// URL opener. The address is kept as the window definition gives it, a bare host name; only an
// http or https address ever leaves the program. Enabled while the address is not empty.
class TBrowseURL : public QAction
{
    Q_OBJECT

public:
    explicit TBrowseURL(QObject *parent = nullptr);

    QString url() const { return m_url; }
    void setURL(const QString &url);

    // The address handed to the browser: a bare host name becomes an https address; an http or
    // https address is kept; anything else gives an empty QUrl and nothing is opened.
    QUrl address() const;

    // Hands the address to the desktop; what the desktop makes of it is not examined.
    void execute();

private:
    QString m_url;
};
