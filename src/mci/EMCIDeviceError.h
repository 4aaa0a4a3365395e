#pragma once

#include <QString>
#include <stdexcept>

// The error that the media device and the transport bar raise: an open that failed, or a command
// given while no device is open. Its message is the media layer's own text, meant for the user.
class EMCIDeviceError : public std::runtime_error
{
public:
    explicit EMCIDeviceError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}

    QString message() const { return m_message; }

private:
    QString m_message;
};
