#include "engine/tex/driver/GraphicsOptions.h"

#include <memory>

#include "core/text/Regex.h"

namespace zkt {

std::map<std::string, std::string> parseKeyValueOptions(const std::string &text)
{
    std::map<std::string, std::string> result;
    std::shared_ptr<zkc::BaseError<>> error;
    // Never destroyed: a typesetting job on another thread may still read
    // options at exit.
    static const std::shared_ptr<zkc::Regex> &pattern = *new std::shared_ptr<zkc::Regex>(
        zkc::Regex::compile(zkc::String(R"re(([\w\.\-\,]+)"?(\s?=\s?(?:([^"=\s]+)|"([^"]+)"))?)re"), error));
    if (!pattern)
        return result;
    zkc::String subject(text);
    unsigned long long at = 0, end = subject.length();
    while (at < end) {
        std::vector<zkc::Range> m = zkc::searchRegex(subject, *pattern, zkc::Range((long long)at, end - at));
        if (m.size() < 5 || m[0].length == 0)
            break;
        std::string key = subject.substringWithRange(m[1]).stdString();
        if (m[2].length > 0) {
            std::string value;
            if (m[3].length > 0)
                value = subject.substringWithRange(m[3]).stdString();
            else if (m[4].length > 0)
                value = subject.substringWithRange(m[4]).stdString();
            result[key] = value;
        } else {
            bool plain = true;
            for (char c : key)
                if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                    plain = false;
            if (plain)
                result[key] = std::string();
        }
        at = (unsigned long long)m[0].location + m[0].length;
    }
    return result;
}

} // namespace zkt
