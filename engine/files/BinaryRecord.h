#pragma once

// Little-endian integers and UTF-8 texts in the binary records that the engine
// writes into its saved state. Every helper returns false (or an error) when
// the underlying reader or writer falls short.

#include "core/base/Data.h"
#include "core/base/Error.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "core/text/String.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zkt {

template <typename T>
bool writeLittleEndian(zkc::Writer &writer, T value)
{
    uint8_t bytes[sizeof(T)];
    auto raw = static_cast<uint64_t>(value);
    for (size_t i = 0; i < sizeof(T); i++)
        bytes[i] = static_cast<uint8_t>(raw >> (8 * i));
    return writer.writeBytes(bytes, sizeof(T));
}

template <typename T>
bool readLittleEndian(zkc::Reader &reader, T &value)
{
    uint8_t bytes[sizeof(T)];
    if (!reader.readBytes(bytes, sizeof(T)))
        return false;
    uint64_t raw = 0;
    for (size_t i = 0; i < sizeof(T); i++)
        raw |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    value = static_cast<T>(raw);
    return true;
}

// A text travels as the record of a zkc::Data holding its UTF-8 bytes.
std::shared_ptr<zkc::BaseError<>> writeTextRecord(zkc::Writer &writer, const zkc::String &text);
std::shared_ptr<zkc::BaseError<>> readTextRecord(zkc::Reader &reader, zkc::String &text);

// Reads count raw bytes in bounded steps, so that a corrupt length in a record
// ends in a failed read instead of one huge allocation.
bool readByteRun(zkc::Reader &reader, uint64_t count, std::string &bytes);

} // namespace zkt
