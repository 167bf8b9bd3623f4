#include "app/typeset/TypesetDigests.h"

#include "app/core/Settings.h"
#include "core/base/Data.h"
#include "core/base/Digest.h"
#include "core/base/File.h"

#include <string>

namespace qd {

zkc::String missingFileMarker()
{
    return "com.marqel.typeset.file-does-not-exist";
}

zkc::String fileDigest(const zkc::String &path)
{
    auto [digest, error] = zkc::sha512HexOfFile(path);
    if (error || digest.isEmpty()) {
        return missingFileMarker();
    }
    return digest;
}

zkc::String auxFileDigest(const zkc::String &path, bool pathsPointUpwards)
{
    std::vector<std::pair<zkc::String, zkc::String>> replacements;
    if (pathsPointUpwards) {
        replacements = {{"\\bibdata{../", "\\bibdata{"}, {"\\bibstyle{../", "\\bibstyle{"}};
    }
    return fileDigestWithReplacements(path, replacements);
}

zkc::String fileDigestWithReplacements(const zkc::String &path,
                                       const std::vector<std::pair<zkc::String, zkc::String>> &replacements)
{
    if (path.isEmpty()) {
        return missingFileMarker();
    }
    auto data = zkc::readDataFromPath(path);
    if (!data) {
        return missingFileMarker();
    }
    if (!replacements.empty()) {
        std::string bytes(reinterpret_cast<const char *>(data->bytes()), data->length());
        uint32_t encoding = Settings::shared().extendedEncoding();
        for (const auto &pair : replacements) {
            auto from = pair.first.dataInCFStringEncoding(encoding);
            auto to = pair.second.dataInCFStringEncoding(encoding);
            if (!from || !to || from->length() == 0) {
                continue;
            }
            std::string needle(reinterpret_cast<const char *>(from->bytes()), from->length());
            std::string replacement(reinterpret_cast<const char *>(to->bytes()), to->length());
            // Each search starts over from the first place a replacement can
            // have made a new occurrence: the same result as searching from
            // the start each time.
            size_t position = bytes.find(needle);
            while (position != std::string::npos) {
                bytes.replace(position, needle.size(), replacement);
                size_t resume = position >= needle.size() - 1 ? position - (needle.size() - 1) : 0;
                position = bytes.find(needle, resume);
            }
        }
        data = std::make_shared<zkc::Data>(bytes.data(), bytes.size());
    }
    auto [digest, error] = zkc::sha512HexOfData(data);
    if (error || digest.isEmpty()) {
        return missingFileMarker();
    }
    return digest;
}

} // namespace qd
