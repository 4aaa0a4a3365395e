#pragma once

#include <exception>

// The silent error: it ends a command like any other, but the application's error box ignores it.
class EAbort : public std::exception
{
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};
