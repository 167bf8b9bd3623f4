#include "app/core/QuickGuide.h"

#include "core/json/JSONObject.h"

namespace qd {

std::shared_ptr<zkc::JSONObject> QuickGuide::Article::serialise()
{
    zkc::JSONDictionary::Map members;
    members[zkc::String("slug")] = std::make_shared<zkc::JSONString>(slug);
    members[zkc::String("title")] = std::make_shared<zkc::JSONString>(title);
    members[zkc::String("url")] = std::make_shared<zkc::JSONString>(url);
    return std::make_shared<zkc::JSONDictionary>(std::move(members));
}

std::shared_ptr<zkc::BaseError<>> QuickGuide::Article::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    std::shared_ptr<zkc::BaseError<>> error;
    for (auto [key, member] : {std::pair{"slug", &slug}, std::pair{"title", &title}, std::pair{"url", &url}}) {
        zkc::String value = zkc::jsonStringForKey(json, zkc::String(key), error);
        if (error) {
            return error;
        }
        *member = value;
    }
    return nullptr;
}

int32_t QuickGuide::platformForName(const zkc::String &name)
{
    if (name == "ios") {
        return 1;
    }
    if (name == "windows") {
        return 2;
    }
    return 0;
}

zkc::String QuickGuide::nameForPlatform(int32_t code)
{
    switch (code) {
    case 1: return zkc::String("ios");
    case 2: return zkc::String("windows");
    default: return zkc::String("macos");
    }
}

std::shared_ptr<zkc::JSONObject> QuickGuide::serialise()
{
    zkc::JSONArray::Vector list;
    for (const auto &article : articles) {
        if (article) {
            list.push_back(article->serialise());
        }
    }
    zkc::JSONDictionary::Map members;
    members[zkc::String("platform")] = std::make_shared<zkc::JSONString>(nameForPlatform(platform));
    members[zkc::String("articles")] = std::make_shared<zkc::JSONArray>(std::move(list));
    return std::make_shared<zkc::JSONDictionary>(std::move(members));
}

std::shared_ptr<zkc::BaseError<>> QuickGuide::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    std::shared_ptr<zkc::BaseError<>> error;
    zkc::String name = zkc::jsonStringForKey(json, zkc::String("platform"), error);
    if (error) {
        return error;
    }
    platform = platformForName(name);
    auto list = zkc::jsonObjectForKey(json, zkc::String("articles"), error);
    if (error) {
        return error;
    }
    if (!list || list->type() != zkc::JSONTypeArray) {
        return zkc::makeError(zkc::String("Articles data is of bad type: ") + zkc::String(list ? list->type() : -1));
    }
    articles.clear();
    for (const auto &element : static_cast<zkc::JSONArray &>(*list).array) {
        auto article = std::make_shared<Article>();
        if (auto articleError = article->initWithJSONRepresentation(element)) {
            return zkc::makeError(zkc::String("Failed to retrieve a valid article object from its data: ") +
                                  articleError->message);
        }
        articles.push_back(article);
    }
    return nullptr;
}

} // namespace qd
