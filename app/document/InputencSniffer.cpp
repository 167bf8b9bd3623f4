#include "app/document/InputencSniffer.h"

#include "core/base/Reader.h"
#include "core/base/SlidingBuffer.h"

#include <cstring>
#include <string>

namespace qd {

zkc::String sniffInputencOption(zkc::Reader &reader)
{
    static const char closing[] = "]{inputenc}";
    static const char opening[] = "\\usepackage[";
    const size_t closingLength = sizeof closing - 1; // 11
    const size_t openingLength = sizeof opening - 1; // 12
    zkc::SlidingBuffer window(43);
    while (!reader.atEnd()) {
        window.push(reader.readByte());
        const size_t size = window.size();
        if (size < 24) {
            continue;
        }
        bool closes = true;
        for (size_t i = 0; i < closingLength && closes; ++i) {
            closes = window[size - closingLength + i] == (uint8_t)closing[i];
        }
        if (!closes) {
            continue;
        }
        const size_t bracket = size - closingLength;
        for (size_t j = bracket; j >= openingLength; --j) {
            bool opens = true;
            for (size_t i = 0; i < openingLength && opens; ++i) {
                opens = window[j - openingLength + i] == (uint8_t)opening[i];
            }
            if (opens) {
                std::u32string option;
                for (size_t k = j; k < bracket; ++k) {
                    option.push_back((char32_t)window[k]);
                }
                return zkc::String::fromCodepoints(option);
            }
        }
    }
    return zkc::String();
}

} // namespace qd
