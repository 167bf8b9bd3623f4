#include "engine/tex/driver/ImageNames.h"

namespace zkt {

bool isEpsImageName(const std::string &name)
{
    size_t slash = name.rfind('/');
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    std::string extension = name.substr(dot + 1);
    for (char &c : extension)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return extension == "eps";
}

bool imageNameStaysInside(const std::string &name)
{
    if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos)
        return false;
    size_t i = 0;
    while (i <= name.size()) {
        size_t j = name.find('/', i);
        if (j == std::string::npos)
            j = name.size();
        if (j - i == 2 && name.compare(i, 2, "..") == 0)
            return false;
        i = j + 1;
    }
    return true;
}

std::string imageFailureMessage(const std::string &name, const std::string &reason)
{
    return "MarqelTeX: the image \"" + name +
           "\" was not included: " + (reason.empty() ? std::string("it cannot be read") : reason);
}

} // namespace zkt
