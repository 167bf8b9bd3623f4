#include "engine/files/BinaryRecord.h"

#include <algorithm>

namespace zkt {

std::shared_ptr<zkc::BaseError<>> writeTextRecord(zkc::Writer &writer, const zkc::String &text)
{
    std::string utf8 = text.stdString();
    zkc::Data data(utf8.data(), utf8.size());
    return data.serialiseTo(writer);
}

std::shared_ptr<zkc::BaseError<>> readTextRecord(zkc::Reader &reader, zkc::String &text)
{
    zkc::Data data;
    if (auto error = data.initWithReader(reader))
        return error;
    text = zkc::String(std::string(reinterpret_cast<const char *>(data.bytes()), data.length()));
    return nullptr;
}

bool readByteRun(zkc::Reader &reader, uint64_t count, std::string &bytes)
{
    constexpr uint64_t step = 65536;
    bytes.clear();
    uint8_t chunk[step];
    while (count > 0) {
        uint64_t n = std::min(count, step);
        if (!reader.readBytes(chunk, static_cast<size_t>(n)))
            return false;
        bytes.append(reinterpret_cast<const char *>(chunk), static_cast<size_t>(n));
        count -= n;
    }
    return true;
}

} // namespace zkt
