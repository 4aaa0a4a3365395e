#include "EMCIDeviceError.h"

#include <QTextBoundaryFinder>

EMCIDeviceError::EMCIDeviceError(const QString &message)
    : std::runtime_error(cut(message).toStdString())
    , m_message(cut(message))
{
}

QString EMCIDeviceError::cut(const QString &message)
{
    if (message.size() <= MaxMessageLength)
        return message;
    // Never inside a surrogate pair, nor between a letter and the accent that follows it.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, message);
    characters.setPosition(MaxMessageLength);
    if (!characters.isAtBoundary())
        characters.toPreviousBoundary();
    return message.left(characters.position());
}
