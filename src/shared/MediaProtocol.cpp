/*
 * Writes a device state's open flag, capability flags and last error to a stream and reads them
 * back. Both operators must keep one order and the same types, since the bytes record neither.
 */
#include "MediaProtocol.h"

namespace mci {

QDataStream &operator<<(QDataStream &stream, const MediaProtocol::DeviceState &state)
{
    const Capabilities &can = state.capabilities;
    return stream << state.isOpen << can.canPlay << can.canRecord << can.canEject << can.showsVideo << can.canStep
                  << qint32(state.lastError);
}

QDataStream &operator>>(QDataStream &stream, MediaProtocol::DeviceState &state)
{
    Capabilities &can = state.capabilities;
    qint32 lastError = 0;
    stream >> state.isOpen >> can.canPlay >> can.canRecord >> can.canEject >> can.showsVideo >> can.canStep >> lastError;
    state.lastError = lastError;
    return stream;
}

} // namespace mci
