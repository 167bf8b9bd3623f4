#include "engine/output/OutputContext.h"

#include "core/base/Data.h"
#include "core/base/GeometryIO.h"

namespace zkt {

namespace {

template <typename T>
bool writeRaw(zkc::Writer &writer, T value)
{
    return writer.writeBytes(&value, sizeof value);
}
template <typename T>
bool readRaw(zkc::Reader &reader, T &value)
{
    return reader.readBytes(&value, sizeof value);
}

} // namespace

zkc::String OutputContext::PageRevision::description() const
{
    return zkc::String("PageRevision(") + zkc::String(static_cast<long long>(first)) + zkc::String(", ") +
           zkc::String(static_cast<long long>(second)) + zkc::String(")");
}

std::shared_ptr<zkc::BaseError<>> SyncRect::serialiseTo(zkc::Writer &writer) const
{
    if (!writeRaw(writer, left))
        return zkc::makeError("SyncRect::serialiseTo: unable to write left");
    if (!writeRaw(writer, base))
        return zkc::makeError("SyncRect::serialiseTo: unable to write base");
    if (!writeRaw(writer, width))
        return zkc::makeError("SyncRect::serialiseTo: unable to write width");
    if (!writeRaw(writer, height))
        return zkc::makeError("SyncRect::serialiseTo: unable to write height");
    if (!writeRaw(writer, fileId))
        return zkc::makeError("SyncRect::serialiseTo: unable to write fileId");
    if (!writeRaw(writer, lineNumber))
        return zkc::makeError("SyncRect::serialiseTo: unable to write lineNumber");
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> SyncRect::initWithReader(zkc::Reader &reader)
{
    if (!readRaw(reader, left))
        return zkc::makeError("SyncRect::initWithReader: unable to read left");
    if (!readRaw(reader, base))
        return zkc::makeError("SyncRect::initWithReader: unable to read base");
    if (!readRaw(reader, width))
        return zkc::makeError("SyncRect::initWithReader: unable to read width");
    if (!readRaw(reader, height))
        return zkc::makeError("SyncRect::initWithReader: unable to read height");
    if (!readRaw(reader, fileId))
        return zkc::makeError("SyncRect::initWithReader: unable to read fileId");
    if (!readRaw(reader, lineNumber))
        return zkc::makeError("SyncRect::initWithReader: unable to read lineNumber");
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> GotoRect::serialiseTo(zkc::Writer &writer) const
{
    if (auto e = pageRect.serialiseTo(writer))
        return zkc::makeError("GotoRect::serialiseTo: unable to serialise the page rect", e);
    auto data = targetIdentifier.utf8Data();
    if (auto e = data->serialiseTo(writer))
        return zkc::makeError("GotoRect::serialiseTo: unable to serialise the target identifier", e);
    if (!writeRaw(writer, static_cast<int64_t>(type)))
        return zkc::makeError("GotoRect::serialiseTo: unable to write type");
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> GotoRect::initWithReader(zkc::Reader &reader)
{
    if (auto e = pageRect.initWithReader(reader))
        return zkc::makeError("GotoRect::initWithReader: unable to deserialise the page rect", e);
    zkc::Data data;
    if (auto e = data.initWithReader(reader))
        return zkc::makeError("GotoRect::initWithReader: unable to deserialise the target identifier", e);
    auto [text, decoded] = zkc::String::decodeData(data, 0);
    if (!decoded)
        return zkc::makeError("GotoRect::initWithReader: unable to deserialise the target identifier");
    targetIdentifier = text;
    int64_t value = 0;
    if (!readRaw(reader, value))
        return zkc::makeError("GotoRect::initWithReader: unable to read type integer");
    if (value != 0 && value != 1)
        return zkc::makeError("GotoRect::initWithReader: bad value for type integer");
    type = static_cast<Type>(value);
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> NamedDestination::serialiseTo(zkc::Writer &writer) const
{
    if (auto e = pageLocation.serialiseTo(writer))
        return zkc::makeError("NamedDestination::serialiseTo: unable to serialise the page location", e);
    auto data = targetName.utf8Data();
    if (auto e = data->serialiseTo(writer))
        return zkc::makeError("NamedDestination::serialiseTo: unable to serialise the target name", e);
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> NamedDestination::initWithReader(zkc::Reader &reader)
{
    if (auto e = pageLocation.initWithReader(reader))
        return zkc::makeError("NamedDestination::initWithReader: unable to deserialise the page location", e);
    zkc::Data data;
    if (auto e = data.initWithReader(reader))
        return zkc::makeError("NamedDestination::initWithReader: unable to deserialise the target name", e);
    auto [text, decoded] = zkc::String::decodeData(data, 0);
    if (!decoded)
        return zkc::makeError("NamedDestination::initWithReader: unable to deserialise the target name");
    targetName = text;
    return nullptr;
}

} // namespace zkt
