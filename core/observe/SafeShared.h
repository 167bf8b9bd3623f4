#pragma once

#include <memory>
#include <typeinfo>
#include <utility>

#include "core/base/Error.h"
#include "core/base/Log.h"
#include "core/base/Panic.h"

namespace zkc {

// Makes a T through its create(arguments..., error); an object that cannot be
// made stops the process.
template <typename T, typename... Arguments>
std::shared_ptr<T> makeSafeShared(Arguments &&...arguments)
{
    std::shared_ptr<BaseError<>> error;
    auto made = T::create(std::forward<Arguments>(arguments)..., error);
    if (error) {
        zkc::error("Failed to create instance of ", typeid(T).name(), ": ", error->message);
        panic(error);
    }
    return made;
}

} // namespace zkc
