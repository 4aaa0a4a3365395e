/*
 * Builds a mailto URL that holds just the recipient and hands it over together with a callback
 * that reports failure. Triggering the action goes through the application's runCommand(), whereas
 * a direct call of execute() does not.
 */
#include "TSendMail.h"

#include "CentredMessageBox.h"
#include "MailHandOff.h"
#include "TApplication.h"

#include <QUrl>

TSendMail::TSendMail(QObject *parent)
    : QAction(parent)
{
    connect(this, &QAction::triggered, this, [this] { TApplication::instance()->runCommand([this] { execute(); }); });
}

void TSendMail::execute()
{
    QUrl message;
    message.setScheme(QStringLiteral("mailto"));
    message.setPath(m_recipient);
    MailHandOff::instance()->compose(message, this, &TSendMail::showFailure);
}

void TSendMail::showFailure()
{
    // The class library's own box: English, centred on the screen, modal to the whole program.
    CentredMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("Error sending mail"),
                          QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
