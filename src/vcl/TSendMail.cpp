#include "TSendMail.h"

#include "MailHandOff.h"
#include "TApplication.h"

#include <QMessageBox>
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
    // The class library's own box: English, centred on the screen (no owner window), modal to
    // the whole program.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("Error sending mail"),
                    QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
