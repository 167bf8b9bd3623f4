#pragma once

#include <memory>
#include <string>

namespace zkc {
class Data;
}

namespace zkt {

// Where the font managers read font files from: a whole file by its name
// ("cmr10.tfm", "aer10.vf", or a path with folders). Empty when there is no
// such file. Stands in for the engine's search paths until they exist.
class FontFileSource {
public:
    virtual ~FontFileSource() = default;
    virtual std::shared_ptr<zkc::Data> dataForFontFile(const std::string &fileName) = 0;
};

} // namespace zkt
