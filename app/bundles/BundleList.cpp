#include "app/bundles/BundleList.h"

#include "app/core/Settings.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/Resources.h"
#include "core/json/JSONObject.h"
#include "core/text/CharacterSet.h"

#include <algorithm>

namespace qd {

bool BundleList::parse(zkc::Reader &source)
{
    zkc::BufferedReader reader(source);
    auto [hash, hasHash] = reader.readTrimmedLine();
    if (!hasHash || hash.length() != 40)
        return false;
    _hash = hash;
    for (;;) {
        auto [identifier, more] = reader.readTrimmedLine();
        if (!more)
            break;
        zkc::String lines[6];
        for (auto &line : lines) {
            bool read = false;
            std::tie(line, read) = reader.readTrimmedLine();
            if (!read)
                return false;
        }
        if (identifier.isEmpty() || lines[0].isEmpty() || lines[1].isEmpty() || lines[2].length() != 40 ||
            lines[3].isEmpty() || lines[4].isEmpty())
            return false;
        auto bundle = std::make_shared<BundleListBundle>();
        bundle->identifier = identifier;
        bundle->title = lines[0];
        bundle->summary = lines[1];
        bundle->hash = lines[2];
        bundle->isOptional = lines[3].boolValue();
        bundle->byteSize = lines[4].longValue();
        for (const auto &need :
             lines[5].componentsSeparatedByCharactersInSet(zkc::CharacterSet::whitespaceAndNewlines()))
            if (!need.isEmpty())
                bundle->neededBundleIdentifiers.push_back(need);
        _bundles.push_back(bundle);
    }
    std::stable_sort(_bundles.begin(), _bundles.end(), [](const auto &a, const auto &b) {
        if (a->isOptional != b->isOptional)
            return !a->isOptional;
        return a->title < b->title;
    });
    return true;
}

const BundleList &BundleList::shared()
{
    static const BundleList *list = [] {
        auto *made = new BundleList();
        zkc::String path = zkc::pathForResourceFile(zkc::String("BundleList.txt"));
        std::shared_ptr<zkc::Data> text = path.isEmpty() ? nullptr : zkc::readDataFromPath(path);
        zkc::DataReader reader;
        if (!text || !reader.init(text) || !made->parse(reader)) {
            zkc::error("The shipped bundle list could not be read: ", path);
            *made = BundleList();
        }
        return made;
    }();
    return *list;
}

std::shared_ptr<BundleListChoices> BundleListChoices::current()
{
    static std::shared_ptr<BundleListChoices> *choices = [] {
        auto made = std::make_shared<BundleListChoices>(BundleList::shared());
        if (auto stored = Settings::shared().bundleChoicesJSON()) {
            auto reading = std::make_shared<BundleListChoices>(BundleList::shared());
            if (auto error = reading->initWithJSONRepresentation(stored))
                zkc::error("The stored bundle choices could not be read: ", error->description());
            else
                made = reading;
        }
        std::weak_ptr<BundleListChoices> weak = made;
        static std::shared_ptr<zkc::Deferred> token = made->addObserverBlock([weak] {
            if (auto alive = weak.lock())
                Settings::shared().setBundleChoicesJSON(alive->serialise());
        });
        return new std::shared_ptr<BundleListChoices>(made);
    }();
    return *choices;
}

std::shared_ptr<BundleListBundle> BundleList::bundleWithIdentifier(const zkc::String &identifier) const
{
    for (const auto &bundle : _bundles)
        if (bundle->identifier == identifier)
            return bundle;
    return nullptr;
}

void BundleListChoices::chooseBundle(const std::shared_ptr<BundleListBundle> &bundle)
{
    if (bundle)
        _chosen.insert(bundle->identifier);
    _reportChange();
}

void BundleListChoices::unchooseBundle(const std::shared_ptr<BundleListBundle> &bundle)
{
    if (bundle)
        _chosen.erase(bundle->identifier);
    _reportChange();
}

void BundleListChoices::_reportChange()
{
    notifyObservers();
}

bool BundleListChoices::isBundleChosen(const std::shared_ptr<BundleListBundle> &bundle) const
{
    if (!bundle)
        return false;
    std::set<const BundleListBundle *> visiting;
    return _isChosen(*bundle, visiting);
}

// A bundle met again while its own question is open counts as not chosen
// through that path, so a cycle of needs ends.
bool BundleListChoices::_isChosen(const BundleListBundle &bundle, std::set<const BundleListBundle *> &visiting) const
{
    if (!bundle.isOptional || _chosen.count(bundle.identifier))
        return true;
    if (!visiting.insert(&bundle).second)
        return false;
    bool chosen = false;
    for (const auto &other : _list.bundles()) {
        const auto &needs = other->neededBundleIdentifiers;
        if (std::find(needs.begin(), needs.end(), bundle.identifier) != needs.end() && _isChosen(*other, visiting)) {
            chosen = true;
            break;
        }
    }
    visiting.erase(&bundle);
    return chosen;
}

std::shared_ptr<zkc::JSONObject> BundleListChoices::serialise()
{
    auto array = std::make_shared<zkc::JSONArray>();
    for (const auto &identifier : _chosen)
        array->array.push_back(std::make_shared<zkc::JSONString>(identifier));
    auto dictionary = std::make_shared<zkc::JSONDictionary>();
    dictionary->dictionary[zkc::String("chosen_bundle_ids")] = array;
    return dictionary;
}

std::shared_ptr<zkc::BaseError<>> BundleListChoices::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    if (!json || json->type() != zkc::JSONTypeDictionary)
        return zkc::makeError("JSON data does not contain a valid dictionary.");
    const auto &members = static_cast<zkc::JSONDictionary &>(*json).dictionary;
    auto found = members.find(zkc::String("chosen_bundle_ids"));
    if (found == members.end())
        return zkc::makeError("JSON data does not contain valid data (1).");
    if (!found->second || found->second->type() != zkc::JSONTypeArray)
        return zkc::makeError("JSON data does not contain valid data (2).");
    _chosen.clear();
    for (const auto &element : static_cast<zkc::JSONArray &>(*found->second).array) {
        if (!element || element->type() != zkc::JSONTypeString)
            return zkc::makeError("Bundle list could not be parsed fully.");
        _chosen.insert(static_cast<zkc::JSONString &>(*element).string);
    }
    return nullptr;
}

} // namespace qd
