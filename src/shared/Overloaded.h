#pragma once

namespace mci {

// Lambdas joined into one visitor, for std::visit over a conversation's messages: a message without
// its lambda fails to build.
template<typename... Handlers>
struct Overloaded : Handlers...
{
    using Handlers::operator()...;
};
template<typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

} // namespace mci
