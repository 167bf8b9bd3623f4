#include "collab/commit/Commit.h"

#include "core/base/Log.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "core/json/JSONObject.h"

#include <cmath>
#include <limits>

namespace qdc {

using zkc::makeError;
using zkc::String;

namespace {

int64_t integerOfNumber(const zkc::JSONNumber &number)
{
    if (number.isInteger())
        return number.integerValue;
    double value = std::trunc(number.doubleValue);
    if (!(value == value))
        return 0;
    if (value >= 9.2233720368547758e18)
        return std::numeric_limits<int64_t>::max();
    if (value <= -9.2233720368547758e18)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

} // namespace

Commit Commit::replacing(int64_t index, const String &replaced, const String &replacement)
{
    Commit commit;
    commit.replacementIndex = index;
    commit.replacedString = replaced;
    commit.replacementString = replacement;
    return commit;
}

std::shared_ptr<zkc::BaseError<>> Commit::serialiseTo(zkc::Writer &writer) const
{
    if (auto e = firmRevision.serialiseTo(writer))
        return makeError("Commit::serialiseTo: unable to serialise revision number", e);
    if (auto e = firmParentRevision.serialiseTo(writer))
        return makeError("Commit::serialiseTo: unable to serialise parent revision number", e);
    if (auto e = provisionalRevision.serialiseTo(writer))
        return makeError("Commit::serialiseTo: unable to serialise provisional revision number", e);
    if (auto e = provisionalParentRevision.serialiseTo(writer))
        return makeError("Commit::serialiseTo: unable to serialise provisional parent revision number", e);
    if (auto e = zkc::writeValueBytes<int64_t>(replacementIndex, writer))
        return makeError("Commit::serialiseTo: unable to serialise replacement index", e);
    if (auto e = zkc::writePrefixedString(replacedString, writer))
        return makeError("Commit::serialiseTo: unable to serialise replaced string", e);
    if (auto e = zkc::writePrefixedString(replacementString, writer))
        return makeError("Commit::serialiseTo: unable to serialise replacement string", e);
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> Commit::deserialiseFrom(zkc::Reader &reader)
{
    if (auto e = firmRevision.deserialiseFrom(reader))
        return makeError("Commit::deserialiseFrom: unable to deserialise revision number", e);
    if (auto e = firmParentRevision.deserialiseFrom(reader))
        return makeError("Commit::deserialiseFrom: unable to deserialise parent revision number", e);
    if (auto e = provisionalRevision.deserialiseFrom(reader))
        return makeError("Commit::deserialiseFrom: unable to deserialise provisional revision number", e);
    if (auto e = provisionalParentRevision.deserialiseFrom(reader))
        return makeError("Commit::deserialiseFrom: unable to deserialise provisional parent revision number", e);
    auto [index, indexError] = zkc::readValueBytes<int64_t>(reader);
    if (indexError)
        return makeError("Commit::deserialiseFrom: unable to deserialise replacement index", indexError);
    replacementIndex = index;
    auto [replaced, replacedError] = zkc::readPrefixedString(reader);
    if (replacedError)
        return makeError("Commit::deserialiseFrom: unable to deserialise replaced string", replacedError);
    replacedString = replaced;
    auto [replacement, replacementError] = zkc::readPrefixedString(reader);
    if (replacementError)
        return makeError("Commit::deserialiseFrom: unable to deserialise replacement string", replacementError);
    replacementString = replacement;
    return nullptr;
}

std::shared_ptr<zkc::JSONObject> Commit::serialise()
{
    auto dictionary = std::make_shared<zkc::JSONDictionary>();
    auto &d = dictionary->dictionary;
    d[String("date")] = std::make_shared<zkc::JSONNumber>(date);
    d[String("replacement_index")] = std::make_shared<zkc::JSONNumber>(replacementIndex);
    d[String("replacement_string")] = std::make_shared<zkc::JSONString>(replacementString);
    d[String("replaced_string")] = std::make_shared<zkc::JSONString>(replacedString);
    d[String("firm_revision")] = std::make_shared<zkc::JSONString>(String(firmRevision.stringValue()));
    d[String("firm_parent_revision")] = std::make_shared<zkc::JSONString>(String(firmParentRevision.stringValue()));
    d[String("provisional_revision")] = std::make_shared<zkc::JSONString>(String(provisionalRevision.stringValue()));
    d[String("provisional_parent_revision")] =
        std::make_shared<zkc::JSONString>(String(provisionalParentRevision.stringValue()));
    return dictionary;
}

std::shared_ptr<zkc::BaseError<>> Commit::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    auto dictionary = std::dynamic_pointer_cast<zkc::JSONDictionary>(json);
    if (!dictionary)
        return makeError("JSON data does not contain valid commit dictionary.");
    const auto &d = dictionary->dictionary;
    auto member = [&](const char *key, int type) -> std::shared_ptr<zkc::JSONObject> {
        auto found = d.find(String(key));
        if (found == d.end() || !found->second || found->second->type() != type)
            return nullptr;
        return found->second;
    };
    auto index = std::dynamic_pointer_cast<zkc::JSONNumber>(member("replacement_index", zkc::JSONTypeNumber));
    auto replacement = std::dynamic_pointer_cast<zkc::JSONString>(member("replacement_string", zkc::JSONTypeString));
    auto replaced = std::dynamic_pointer_cast<zkc::JSONString>(member("replaced_string", zkc::JSONTypeString));
    auto firm = std::dynamic_pointer_cast<zkc::JSONString>(member("firm_revision", zkc::JSONTypeString));
    auto firmParent = std::dynamic_pointer_cast<zkc::JSONString>(member("firm_parent_revision", zkc::JSONTypeString));
    auto provisional = std::dynamic_pointer_cast<zkc::JSONString>(member("provisional_revision", zkc::JSONTypeString));
    auto provisionalParent =
        std::dynamic_pointer_cast<zkc::JSONString>(member("provisional_parent_revision", zkc::JSONTypeString));
    if (!index || !replacement || !replaced || !firm || !firmParent || !provisional || !provisionalParent)
        return makeError("JSON data does not contain valid date.");
    auto dateNumber = std::dynamic_pointer_cast<zkc::JSONNumber>(member("date", zkc::JSONTypeNumber));
    date = dateNumber ? integerOfNumber(*dateNumber) : 0;
    replacedString = replaced->string;
    replacementString = replacement->string;
    firmRevision = CommitNumber(firm->string.stdString());
    firmParentRevision = CommitNumber(firmParent->string.stdString());
    provisionalRevision = CommitNumber(provisional->string.stdString());
    provisionalParentRevision = CommitNumber(provisionalParent->string.stdString());
    replacementIndex = integerOfNumber(*index);
    return nullptr;
}

void Commit::applyTo(String &text) const
{
    if (isNoOp())
        return;
    unsigned long long length = text.length();
    unsigned long long location = replacementIndex < 0 ? 0 : static_cast<unsigned long long>(replacementIndex);
    unsigned long long count = replacedString.length();
    if (replacementIndex < 0 || location > length || count > length - location) {
        // The caller checks chains before applying; never write outside the text.
        zkc::error("Commit::applyTo: replaced range lies outside the text of length ", length, ": ", description());
        if (location > length)
            location = length;
        if (count > length - location)
            count = length - location;
    }
    text.replaceCodepointsInRange(location, count, replacementString);
}

bool Commit::isChildOf(const Commit &other) const
{
    if (!provisionalParentRevision.isNull() &&
        (provisionalParentRevision == other.provisionalRevision || provisionalParentRevision == other.firmRevision))
        return true;
    return !firmParentRevision.isNull() && firmParentRevision == other.firmRevision;
}

bool Commit::operator!=(const Commit &other) const
{
    return replacementIndex != other.replacementIndex || replacedString != other.replacedString ||
           firmParentRevision != other.firmParentRevision || firmRevision != other.firmRevision ||
           replacementString != other.replacementString || provisionalRevision != other.provisionalRevision ||
           provisionalParentRevision != other.provisionalParentRevision;
}

String Commit::description() const
{
    String text("(pr = ");
    text.append(provisionalRevision.description());
    text.append(String(", pp = "));
    text.append(provisionalParentRevision.description());
    text.append(String(", fr = "));
    text.append(firmRevision.description());
    text.append(String(", fp = "));
    text.append(firmParentRevision.description());
    text.append(String(" | "));
    text.append(String(static_cast<long long>(replacementIndex)));
    text.append(String(", \""));
    text.append(replacedString);
    text.append(String("\" -> \""));
    text.append(replacementString);
    text.append(String("\")"));
    return text;
}

} // namespace qdc
