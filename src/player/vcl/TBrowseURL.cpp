#include "TBrowseURL.h"

#include "TApplication.h"

#include <QDesktopServices>

TBrowseURL::TBrowseURL(QObject *parent)
    : QAction(parent)
{
    setEnabled(false);
    connect(this, &QAction::triggered, this, [this] { TApplication::instance()->runCommand([this] { execute(); }); });
}

void TBrowseURL::setURL(const QString &url)
{
    m_url = url;
    setEnabled(!m_url.isEmpty());
}

QUrl TBrowseURL::address() const
{
    const QUrl given(m_url, QUrl::StrictMode);
    const QString scheme = given.scheme().toLower();
    if (given.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        return given.host().isEmpty() ? QUrl() : given;

    // xdg-open takes a bare host name for a file path, so the host gets a scheme of its own. The
    // host is set as a host, so a stored text with a path, a query or spaces is refused, not pasted.
    QUrl address;
    address.setScheme(QStringLiteral("https"));
    address.setHost(m_url, QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty())
        return QUrl();
    return address;
}

void TBrowseURL::execute()
{
    const QUrl target = address();
    if (target.isValid())
        QDesktopServices::openUrl(target);
}
