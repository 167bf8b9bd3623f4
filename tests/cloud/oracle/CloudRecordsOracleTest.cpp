#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdlib.h>

#include "../CloudTestSupport.h"
#include "cloud/Account.h"
#include "cloud/Mutation.h"
#include "cloud/Project.h"
#include "support/MissingOracle.h"
#include "support/Command.h"

using namespace qdw;

namespace {

using zktest::commandOutput;

std::string hex(const std::string &text)
{
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Random values and the lines python checks them by.
class Corpus {
public:
    explicit Corpus(unsigned seed) : random(seed) {}

    int64_t integer()
    {
        switch (random() % 5) {
        case 0: return INT64_MAX;
        case 1: return INT64_MIN;
        case 2: return 0;
        default: return static_cast<int64_t>(random()) * (random() % 2 ? 1 : -1) * 1000003;
        }
    }
    std::string text()
    {
        static const char *const pieces[] = {"a",  "Z",  " ",    "\"",       "\\",           "/",
                                             "\n", "\t", "\x01", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                             "::", "{}", "\x7f"};
        std::string out;
        for (int i = random() % 8; i > 0; --i) {
            out += pieces[random() % (sizeof pieces / sizeof *pieces)];
        }
        return out;
    }
    bool flag() { return random() % 2; }

    void expectInt(const std::string &path, int64_t value) { add(path, "int", std::to_string(value)); }
    void expectStr(const std::string &path, const zkc::String &value) { add(path, "str", hex(value.stdString())); }
    void expectBool(const std::string &path, bool value) { add(path, "bool", value ? "true" : "false"); }
    void expectKeys(const std::string &path, const std::string &keys) { add(path, "keys", keys); }

    void beginRecord(int number) { record = number; }
    std::string lines;
    std::mt19937 random;

private:
    void add(const std::string &path, const char *kind, const std::string &value)
    {
        lines += std::to_string(record) + "\t" + path + "\t" + kind + "\t" + value + "\n";
    }
    int record = 0;
};

std::string at(const std::string &prefix, const std::string &key)
{
    return prefix.empty() ? key : prefix + "/" + key;
}

std::shared_ptr<File> randomFile(Corpus &c, const std::string &path)
{
    auto file = std::make_shared<File>();
    file->id = c.integer();
    file->project = c.integer();
    file->folder = c.integer();
    file->dateCreated = c.integer();
    file->originalId = c.integer();
    file->archived = c.integer();
    file->pubId = zkc::String(c.text());
    file->accessKey = zkc::String(c.text());
    file->name = zkc::String(c.text());
    file->asset = zkc::String(c.text());
    file->root = c.flag();
    file->fileType = static_cast<EFileType>(c.random() % 3);
    c.expectKeys(path,
                 "id,pub_id,project,folder,file_type,date_created,archived,original_id,access_key,name,asset,root");
    for (auto [key, value] : {std::pair{"id", file->id},
                              {"project", file->project},
                              {"folder", file->folder},
                              {"date_created", file->dateCreated},
                              {"original_id", file->originalId},
                              {"archived", file->archived}}) {
        c.expectInt(at(path, key), value);
    }
    c.expectStr(at(path, "pub_id"), file->pubId);
    c.expectStr(at(path, "access_key"), file->accessKey);
    c.expectStr(at(path, "name"), file->name);
    c.expectStr(at(path, "asset"), file->asset);
    c.expectBool(at(path, "root"), file->root);
    c.expectStr(at(path, "file_type"), fileTypeName(file->fileType));
    return file;
}

std::shared_ptr<Folder> randomFolder(Corpus &c, const std::string &path, int depth)
{
    auto folder = std::make_shared<Folder>();
    folder->id = c.integer();
    folder->project = c.integer();
    folder->parent = c.integer();
    folder->dateCreated = c.integer();
    folder->archived = c.integer();
    folder->pubId = zkc::String(c.text());
    folder->name = zkc::String(c.text());
    c.expectKeys(path, "id,pub_id,project,parent,date_created,archived,name,files,folders");
    for (auto [key, value] : {std::pair{"id", folder->id},
                              {"project", folder->project},
                              {"parent", folder->parent},
                              {"date_created", folder->dateCreated},
                              {"archived", folder->archived}}) {
        c.expectInt(at(path, key), value);
    }
    c.expectStr(at(path, "pub_id"), folder->pubId);
    c.expectStr(at(path, "name"), folder->name);
    for (int i = 0, n = c.random() % 3; i < n; ++i) {
        folder->files.push_back(randomFile(c, at(path, "files/" + std::to_string(i))));
    }
    for (int i = 0, n = depth > 0 ? c.random() % 3 : 0; i < n; ++i) {
        folder->folders.push_back(randomFolder(c, at(path, "folders/" + std::to_string(i)), depth - 1));
    }
    return folder;
}

std::shared_ptr<Project> randomProject(Corpus &c)
{
    auto project = std::make_shared<Project>();
    project->id = c.integer();
    project->owner = c.integer();
    project->dateCreated = c.integer();
    project->archived = c.integer();
    project->pubId = zkc::String(c.text());
    project->title = zkc::String(c.text());
    project->description = zkc::String(c.text());
    project->isPublic = c.flag();
    project->projectType = static_cast<EProjectType>(c.random() % 2);
    project->projectStatus = static_cast<EProjectStatus>(c.random() % 3);
    project->rootFolder = randomFolder(c, "contents", 3);
    c.expectKeys("", "id,pub_id,owner,date_created,title,description,project_type,type,project_status,status,"
                     "is_public,archived,contents,collaborations,recent_events");
    for (auto [key, value] : {std::pair{"id", project->id},
                              {"owner", project->owner},
                              {"date_created", project->dateCreated},
                              {"archived", project->archived}}) {
        c.expectInt(key, value);
    }
    c.expectStr("pub_id", project->pubId);
    c.expectStr("title", project->title);
    c.expectStr("description", project->description);
    c.expectBool("is_public", project->isPublic);
    const char *type = project->projectType == EProjectType::viewable ? "viewable" : "typesettable";
    c.expectStr("project_type", type);
    c.expectStr("type", type);
    c.expectStr("project_status", projectStatusName(project->projectStatus));
    c.expectStr("status", projectStatusName(project->projectStatus));
    for (int i = 0, n = c.random() % 3; i < n; ++i) {
        auto collaboration = std::make_shared<Collaboration>();
        collaboration->id = c.integer();
        collaboration->project = c.integer();
        collaboration->collaboratorId = c.integer();
        collaboration->pubId = zkc::String(c.text());
        collaboration->collaboratorUsername = zkc::String(c.text());
        collaboration->collaboratorEmail = zkc::String(c.text());
        std::string path = "collaborations/" + std::to_string(i);
        c.expectKeys(path, "id,pub_id,project,collaborator_id,collaborator_username,collaborator_email");
        c.expectInt(at(path, "collaborator_id"), collaboration->collaboratorId);
        c.expectStr(at(path, "collaborator_email"), collaboration->collaboratorEmail);
        project->collaborations.push_back(collaboration);
    }
    for (int i = 0, n = c.random() % 3; i < n; ++i) {
        auto event = std::make_shared<Event>();
        event->eventType = zkc::String(c.text());
        event->date = c.integer();
        event->objectPubId = zkc::String(c.text());
        std::string path = "recent_events/" + std::to_string(i);
        c.expectKeys(path, "event_type,object_type,date,event_id,event_pub_id,object_id,object_pub_id,description");
        c.expectStr(at(path, "event_type"), event->eventType);
        c.expectInt(at(path, "date"), event->date);
        c.expectStr(at(path, "object_pub_id"), event->objectPubId);
        project->recentEvents.push_back(event);
    }
    return project;
}

std::shared_ptr<zkc::JSONSerialisable> randomAccountRecord(Corpus &c, std::shared_ptr<Model> &keep)
{
    switch (c.random() % 3) {
    case 0: {
        auto user = std::make_shared<User>();
        user->id = c.integer();
        user->email = zkc::String(c.text());
        user->receivesWindowsBetas = c.flag();
        c.expectKeys("", "id,date_created,pub_id,username,email,title,firstname,lastname,institution,location,"
                         "position,url,title_is_public,name_is_public,institution_is_public,location_is_public,"
                         "position_is_public,url_is_public,receives_osx_betas,receives_ios_betas,"
                         "receives_windows_betas");
        c.expectInt("id", user->id);
        c.expectStr("email", user->email);
        c.expectBool("receives_windows_betas", user->receivesWindowsBetas);
        keep = user;
        return user;
    }
    case 1: {
        auto plan = std::make_shared<Plan>();
        plan->title = zkc::String(c.text());
        plan->costInDollarCents = c.integer();
        plan->quota = std::make_shared<Quota>();
        plan->quota->validTo = c.integer();
        c.expectKeys("", "type,title,cost_in_dollar_cents,quota");
        c.expectKeys("quota", "private_projects,collaborators,valid_from,valid_to");
        c.expectStr("title", plan->title);
        c.expectInt("cost_in_dollar_cents", plan->costInDollarCents);
        c.expectInt("quota/valid_to", plan->quota->validTo);
        keep = plan;
        return plan;
    }
    default: {
        auto subscription = std::make_shared<Subscription>();
        subscription->lastPaymentFailureDate = c.integer();
        subscription->cardLastFourDigits = zkc::String(c.text());
        c.expectKeys("", "id,holder,card_expiry_month,card_expiry_year,start_date,earliest_cancellation_date,"
                         "next_payment_date,last_payment_failure_date,card_brand,card_last_four_digits,"
                         "card_owner_name,plan");
        c.expectInt("last_payment_failure_date", subscription->lastPaymentFailureDate);
        c.expectStr("card_last_four_digits", subscription->cardLastFourDigits);
        keep = subscription;
        return subscription;
    }
    }
}

std::shared_ptr<Mutation> randomMutation(Corpus &c)
{
    auto mutation = std::make_shared<Mutation>();
    mutation->endpoint = 7 + c.random() % 4;
    mutation->verb = static_cast<Mutation::EVerb>(c.random() % 4);
    mutation->objectType = zkc::String(c.text());
    mutation->objectPubId = zkc::String(c.text());
    mutation->parentType = zkc::String(c.text());
    mutation->parentPubId = zkc::String(c.text());
    std::string keys;
    for (int i = 0, n = c.random() % 4; i < n; ++i) {
        std::string key = "k" + std::to_string(i);
        keys += (keys.empty() ? "" : ",") + key;
        std::string path = "request_parameters/" + key;
        switch (c.random() % 3) {
        case 0: {
            int64_t value = c.integer();
            mutation->addParameter(zkc::String(key), std::make_shared<zkc::JSONNumber>(value));
            c.expectInt(path, value);
            break;
        }
        case 1: {
            zkc::String value(c.text());
            mutation->addParameter(zkc::String(key), std::make_shared<zkc::JSONString>(value));
            c.expectStr(path, value);
            break;
        }
        default: {
            bool value = c.flag();
            mutation->addParameter(zkc::String(key), std::make_shared<zkc::JSONBoolean>(value));
            c.expectBool(path, value);
        }
        }
    }
    for (int i = 0, n = c.random() % 3; i < n; ++i) {
        mutation->updatedFields.push_back(zkc::String(c.text()));
        c.expectStr("updated_fields/" + std::to_string(i), mutation->updatedFields.back());
    }
    c.expectKeys("", "verb,type,object_type,object_pub_id,parent_type,parent_pub_id,request_parameters,updated_fields");
    c.expectKeys("request_parameters", keys);
    c.expectStr("verb", endpointName(mutation->endpoint));
    c.expectStr("type", Mutation::verbString(mutation->verb));
    c.expectStr("object_pub_id", mutation->objectPubId);
    c.expectStr("parent_pub_id", mutation->parentPubId);
    return mutation;
}

TEST(CloudRecordsOracle, PythonFindsEveryWrittenValue)
{
    if (commandOutput("command -v python3").empty()) {
        ZK_MISSING_ORACLE() << "python3 is not installed";
    }
    char pattern[] = "/tmp/qdw-records-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    std::string folder = pattern;
    Corpus corpus(20261214);
    const int records = 300;
    for (int number = 0; number < records; ++number) {
        corpus.beginRecord(number);
        std::shared_ptr<Model> keep;
        std::shared_ptr<zkc::JSONSerialisable> record;
        switch (number % 4) {
        case 0: record = randomProject(corpus); break;
        case 1: record = randomAccountRecord(corpus, keep); break;
        case 2: record = randomMutation(corpus); break;
        default: record = randomFolder(corpus, "", 4);
        }
        zkc::String text = record->jsonString();
        ASSERT_FALSE(text.isEmpty());
        std::ofstream(folder + "/record-" + std::to_string(number) + ".json") << text.stdString();
    }
    std::ofstream(folder + "/expected.tsv") << corpus.lines;
    size_t values = std::count(corpus.lines.begin(), corpus.lines.end(), '\n');

    int status = -1;
    std::string output = commandOutput(
        "python3 '" + std::string(ZK_SOURCE_DIR) + "/tests/cloud/oracle/check_records.py' '" + folder + "'", &status);
    std::filesystem::remove_all(folder);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("checked " + std::to_string(records) + " records, " + std::to_string(values) + " values"),
              std::string::npos)
        << output;
}

} // namespace
