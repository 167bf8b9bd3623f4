#pragma once

#include "core/base/Error.h"
#include "core/json/JSONFile.h"
#include "core/text/String.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qd {

// The index of the quick guide's help articles, as the web server sends it:
// {"platform": "macos" | "ios" | "windows", "articles": [{"slug", "title", "url"}, ...]}.
class QuickGuide : public zkc::JSONSerialisable {
public:
    // One help article.
    class Article : public zkc::JSONSerialisable {
    public:
        Article() = default;

        std::shared_ptr<zkc::JSONObject> serialise() override;
        // Reads "slug", "title" and "url" in this order; the first that is
        // missing or not a string ends the reading with its error.
        std::shared_ptr<zkc::BaseError<>> initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;

        zkc::String slug;
        zkc::String title;
        zkc::String url; // below the web server's base address
    };

    // 0 "macos", 1 "ios", 2 "windows"; any other name (compared exactly) 0.
    static int32_t platformForName(const zkc::String &name);
    // The name of a platform code; "macos" for codes outside the table.
    static zkc::String nameForPlatform(int32_t platform);

    std::shared_ptr<zkc::JSONObject> serialise() override;
    // Reads "platform", then the array "articles" element by element; the
    // first element that fails ends the reading, the articles before it kept.
    std::shared_ptr<zkc::BaseError<>> initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;

    int32_t platform = 0;
    std::vector<std::shared_ptr<Article>> articles;
};

} // namespace qd
