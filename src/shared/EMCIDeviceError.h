#pragma once

#include <QString>
#include <stdexcept>

// The error that the media device and the transport bar raise: an open that failed, or a command
// given while no device is open. Its message is the media layer's own text, meant for the user.
class EMCIDeviceError : public std::runtime_error
{
public:
    // The longest message, in UTF-16 code units: as many characters as the media layer's text
    // holds at most, whichever way characters are counted.
    static constexpr int MaxMessageLength = 4095;

    // A longer message is cut to the longest start that ends where a character ends.
    explicit EMCIDeviceError(const QString &message);
    // A command given while no file is open.
    static EMCIDeviceError noDeviceOpen() { return EMCIDeviceError(QStringLiteral("No MCI device open")); }

    QString message() const { return m_message; }

private:
    static QString cut(const QString &message);

    QString m_message;
};
