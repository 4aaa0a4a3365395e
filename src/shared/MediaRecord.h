#pragma once

#include "UniqueFd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDataStream>
#include <QIODevice>

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// How a message of the player and its media helper becomes one record of their channel and back:
// its kind, then its fields as QDataStream writes them. The messages of one direction of a
// conversation are the alternatives of a variant, each with its kind pinned as Kind, which must be its
// index there: moving a message in its variant fails to build instead of changing the wire. A message
// that goes with a descriptor holds it as a UniqueFd named by Descriptor (it must come) or
// OptionalDescriptor (it may); the channel carries it beside the record.
//
// Each conversation's source writes the fields of its messages (fields(stream, message), one overload
// for writing and one for reading) and defines encode and decode for its two directions, which its
// header declares, with the templates of Coding.
namespace mci::MediaRecord {

constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_4;

template<typename Variant, std::size_t... Index>
constexpr bool kindsArePinned(std::index_sequence<Index...>)
{
    return ((std::variant_alternative_t<Index, Variant>::Kind == Index) && ...);
}

// Whether every message of the direction has the kind of its place in the variant.
template<typename Variant>
constexpr bool kindsArePinned()
{
    return kindsArePinned<Variant>(std::make_index_sequence<std::variant_size_v<Variant>>());
}

template<typename Message, typename = void>
struct RequiresDescriptor : std::false_type {};
template<typename Message>
struct RequiresDescriptor<Message, std::void_t<decltype(Message::Descriptor)>> : std::true_type {};
template<typename Message, typename = void>
struct MayCarryDescriptor : RequiresDescriptor<Message> {};
template<typename Message>
struct MayCarryDescriptor<Message, std::void_t<decltype(Message::OptionalDescriptor)>> : std::true_type {};

// The descriptor that the message holds, or null for a kind that never carries one.
template<typename Message>
UniqueFd *descriptorOf(Message &message)
{
    if constexpr (RequiresDescriptor<Message>::value)
        return &(message.*Message::Descriptor);
    else if constexpr (MayCarryDescriptor<Message>::value)
        return &(message.*Message::OptionalDescriptor);
    else
        return nullptr;
}

// An enumeration's value as one byte; one out of its range leaves the stream failed.
template<typename Enum>
void readEnum(QDataStream &in, Enum &value, Enum last)
{
    quint8 raw = 0;
    in >> raw;
    if (raw > quint8(last))
        in.setStatus(QDataStream::ReadCorruptData);
    value = Enum(raw);
}

// The record of a message, without its descriptor; defined for each direction of a conversation.
template<typename Variant>
QByteArray encode(const Variant &message);
// Nothing when the record is not one whole message of the direction: an unknown kind, a field
// missing or out of range, or bytes left over.
template<typename Variant>
std::optional<Variant> decode(QByteArrayView record);

// The definitions, for the conversations' sources.
namespace Coding {

template<typename Variant, std::size_t Index = 0>
std::optional<Variant> readAlternative(QDataStream &in, std::size_t kind)
{
    if constexpr (Index == std::variant_size_v<Variant>) {
        return std::nullopt;
    } else {
        if (kind != Index)
            return readAlternative<Variant, Index + 1>(in, kind);
        std::variant_alternative_t<Index, Variant> message;
        fields(in, message);
        return Variant(std::move(message));
    }
}

template<typename Variant>
QByteArray encode(const Variant &message)
{
    static_assert(kindsArePinned<Variant>(), "a message's kind is its place in its variant");
    QByteArray record;
    QDataStream out(&record, QIODevice::WriteOnly);
    out.setVersion(StreamVersion);
    out << quint8(message.index());
    std::visit([&out](const auto &alternative) { fields(out, alternative); }, message);
    return record;
}

template<typename Variant>
std::optional<Variant> decode(QByteArrayView record)
{
    static_assert(kindsArePinned<Variant>(), "a message's kind is its place in its variant");
    const QByteArray bytes = QByteArray::fromRawData(record.data(), record.size());
    QDataStream in(bytes);
    in.setVersion(StreamVersion);
    quint8 kind = 0;
    in >> kind;
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    std::optional<Variant> message = readAlternative<Variant>(in, kind);
    if (!message || in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return message;
}

} // namespace Coding

} // namespace mci::MediaRecord
