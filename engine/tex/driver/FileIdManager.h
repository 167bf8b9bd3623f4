#pragma once

#include "core/text/String.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace zkt {

// The process-wide numbering of source files by the name under which the
// engine opened them: ids from 1 in order of first use, never reused. Id 0
// means no file. Safe to use from several threads.
class FileIdManager {
public:
    static std::shared_ptr<FileIdManager> shared();

    // The id of name, registering it when it is new.
    int32_t idForPath(const zkc::String &name);
    // The name registered under id, or the empty string.
    zkc::String pathForId(int32_t id);

private:
    std::map<zkc::String, int32_t> _ids;
    std::mutex _mutex;
};

} // namespace zkt
