#include "core/base/Error.h"

namespace zkc {

std::shared_ptr<BaseError<>> makeError(const String &message)
{
    return std::make_shared<BaseError<>>(message);
}

std::shared_ptr<BaseError<>> makeError(const String &message, const std::shared_ptr<BaseError<>> &underlying)
{
    String joined = message;
    if (underlying) {
        joined.append(String(": "));
        joined.append(underlying->message);
    } else {
        joined.append(String(": (null error passed to makeError(,))"));
    }
    return std::make_shared<BaseError<>>(joined);
}

} // namespace zkc
