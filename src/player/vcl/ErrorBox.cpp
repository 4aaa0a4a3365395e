#include "ErrorBox.h"

#include <QMessageBox>

QString ErrorBox::textFor(const QString &message)
{
    // A character is compared, not a byte: a Slovak letter at the end counts as one letter.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ErrorBox::show(const QString &caption, const QString &message, QWidget *owner)
{
    QMessageBox box(QMessageBox::Critical, caption, textFor(message), QMessageBox::Ok, owner);
    // A file's name or the media layer's message is shown as written, even where it looks like markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
