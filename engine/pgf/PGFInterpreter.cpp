#include "engine/pgf/PGFInterpreter.h"

#include "engine/files/BinaryRecord.h"

namespace zkt {

std::shared_ptr<zkc::BaseError<>> PGFInterpreter::serialiseTo(zkc::Writer &writer) const
{
    if (!writeLittleEndian<int32_t>(writer, _openPictures))
        return zkc::makeError("PGFInterpreter::serialiseTo: failed to write the open picture count");
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> PGFInterpreter::restoreFrom(zkc::Reader &reader)
{
    int32_t openPictures = 0;
    if (!readLittleEndian(reader, openPictures))
        return zkc::makeError("PGFInterpreter::restoreFrom: failed to read the open picture count");
    if (openPictures < 0)
        return zkc::makeError("PGFInterpreter::restoreFrom: the open picture count is negative");
    _openPictures = openPictures;
    return nullptr;
}

} // namespace zkt
