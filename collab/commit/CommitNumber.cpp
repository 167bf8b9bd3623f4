#include "collab/commit/CommitNumber.h"

#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "core/json/JSONFile.h"

#include <vector>

namespace qdc {

namespace {

// Unsigned decimal up to the first non-digit; an empty field gives 0.
uint64_t decimalPrefix(const std::string &field)
{
    uint64_t value = 0;
    for (char c : field) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

} // namespace

CommitNumber::CommitNumber(const std::string &text)
{
    if (text.empty())
        return;
    std::string rest = text;
    provisional = rest.back() == 'p';
    if (provisional)
        rest.pop_back();
    std::vector<std::string> fields;
    std::string field;
    for (char c : rest) {
        if (c == '-') {
            fields.push_back(field);
            field.clear();
        } else {
            field.push_back(c);
        }
    }
    if (!field.empty())
        fields.push_back(field);
    if (fields.size() != 3)
        return;
    revisionNumber = decimalPrefix(fields[0]);
    commitHash = static_cast<uint32_t>(decimalPrefix(fields[1]));
    docHash = static_cast<uint32_t>(decimalPrefix(fields[2]));
}

std::shared_ptr<zkc::BaseError<>> CommitNumber::serialiseTo(zkc::Writer &writer) const
{
    if (auto e = zkc::writeValueBytes<uint64_t>(revisionNumber, writer))
        return zkc::makeError("CommitNumber::serialiseTo: unable to write revision number", e);
    if (auto e = zkc::writeValueBytes<uint32_t>(docHash, writer))
        return zkc::makeError("CommitNumber::serialiseTo: unable to write doc hash", e);
    if (auto e = zkc::writeValueBytes<uint32_t>(commitHash, writer))
        return zkc::makeError("CommitNumber::serialiseTo: unable to write commit hash", e);
    if (auto e = zkc::writeValueBytes<uint8_t>(provisional ? 1 : 0, writer))
        return zkc::makeError("CommitNumber::serialiseTo: unable to write provisional flag", e);
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> CommitNumber::deserialiseFrom(zkc::Reader &reader)
{
    auto [revision, e1] = zkc::readValueBytes<uint64_t>(reader);
    if (e1)
        return zkc::makeError("CommitNumber::deserialiseFrom: unable to read revision number", e1);
    revisionNumber = revision;
    auto [document, e2] = zkc::readValueBytes<uint32_t>(reader);
    if (e2)
        return zkc::makeError("CommitNumber::deserialiseFrom: unable to read doc hash", e2);
    docHash = document;
    auto [commit, e3] = zkc::readValueBytes<uint32_t>(reader);
    if (e3)
        return zkc::makeError("CommitNumber::deserialiseFrom: unable to read commit hash", e3);
    commitHash = commit;
    auto [flag, e4] = zkc::readValueBytes<uint8_t>(reader);
    if (e4)
        return zkc::makeError("CommitNumber::deserialiseFrom: unable to read provisional flag", e4);
    // Only 0 and 1 are ever written; any other byte is read as set.
    provisional = flag != 0;
    return nullptr;
}

std::string CommitNumber::stringValue() const
{
    std::string text =
        std::to_string(revisionNumber) + "-" + std::to_string(commitHash) + "-" + std::to_string(docHash);
    if (provisional)
        text += "p";
    return text;
}

zkc::String CommitNumber::description() const
{
    std::string text = "<<" + std::to_string(revisionNumber) + "," + std::to_string(commitHash) + "," +
                       std::to_string(docHash) + (provisional ? " (p)" : "") + ">>";
    return zkc::String(text);
}

} // namespace qdc
