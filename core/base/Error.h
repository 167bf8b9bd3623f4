#pragma once

#include "core/text/String.h"

#include <memory>

namespace zkc {

// Anything that can describe itself in a log message.
class ILoggable {
public:
    virtual ~ILoggable() = default;
    virtual String description() const = 0;
};

// Errors are values passed as std::shared_ptr<BaseError<...>>; an empty pointer
// means success. BaseError<> carries a message only, BaseError<E> also a code
// of the enumeration E. The description of an error is exactly its message.
template <typename... E>
class BaseError;

template <>
class BaseError<> : public ILoggable {
public:
    explicit BaseError(const String &message) : message(message) {}

    String description() const override { return message; }

    const String message;
};

template <typename E>
class BaseError<E> : public ILoggable {
public:
    BaseError(const String &message, E code) : message(message), code(code) {}

    String description() const override { return message; }

    const String message;
    const E code;
};

std::shared_ptr<BaseError<>> makeError(const String &message);

// The new message is message + ": " + the underlying error's message; only that
// text survives of the underlying error.
std::shared_ptr<BaseError<>> makeError(const String &message, const std::shared_ptr<BaseError<>> &underlying);

} // namespace zkc
