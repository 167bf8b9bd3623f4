#include "core/base/Data.h"
#include "core/text/String.h"

namespace zkc {

String::String(const Data &data)
{
    if (data.length() > 0)
        loadDataToUTF8Storage(data.bytes(), data.length());
}

} // namespace zkc
