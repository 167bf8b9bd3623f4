#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/json/JSONText.h"
#include "core/json/Serialiser.h"

using namespace zkc;

namespace {

std::string freshFolder(const std::string &name)
{
    std::string folder =
        std::string(ZK_BINARY_DIR) + "/test-output/SerialiserTest/" + name + "-" + std::to_string(getpid());
    std::string command = "rm -rf '" + folder + "' && mkdir -p '" + folder + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return folder;
}

bool exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

std::string contents(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A model that announces its changes; `level` defaults to 5.
class Preferences : public JSONSerialisable {
public:
    std::shared_ptr<JSONObject> serialise() override
    {
        JSONDictionary::Map members;
        members[String("zoom_level")] = std::make_shared<JSONNumber>(level);
        return std::make_shared<JSONDictionary>(std::move(members));
    }
    std::shared_ptr<BaseError<>> initWithJSONRepresentation(std::shared_ptr<JSONObject> json) override
    {
        std::shared_ptr<BaseError<>> error;
        int64_t value = jsonIntegerForKey(json, "zoom_level", error);
        if (error) {
            return makeError("Preferences::initWithJSONRepresentation: zoom_level", error);
        }
        level = value;
        return nullptr;
    }

    void setLevel(int64_t value)
    {
        level = value;
        changes->notifyObservers();
    }

    int64_t level = 5;
    std::shared_ptr<BaseObservable<>> changes = std::make_shared<BaseObservable<>>();
};

} // namespace

TEST(SerialiserTest, BehaviourTexts)
{
    EXPECT_EQ(Serialiser::descriptionOfBehaviour(Serialiser::MayCreateMissingFile), String("May Create Missing File"));
    EXPECT_EQ(Serialiser::descriptionOfBehaviour(Serialiser::RequireExistingFile), String("Require Existing File"));
    EXPECT_EQ(Serialiser::descriptionOfBehaviour(7), String("Require Existing File"));
}

TEST(SerialiserTest, MissingFileIsCreatedAtTheFirstChange)
{
    std::string folder = freshFolder("create");
    std::string file = folder + "/prefs.json";
    auto preferences = std::make_shared<Preferences>();
    auto serialiser = std::make_shared<Serialiser>();
    EXPECT_EQ(
        serialiser->init(String(file.c_str()), preferences, preferences->changes, Serialiser::MayCreateMissingFile),
        nullptr);
    EXPECT_EQ(preferences->level, 5);
    EXPECT_FALSE(exists(file));
    preferences->setLevel(8);
    ASSERT_TRUE(exists(file));
    auto tree = parseJSONObjectFromString(String(contents(file).c_str()));
    std::shared_ptr<BaseError<>> error;
    EXPECT_EQ(jsonIntegerForKey(tree, "zoom_level", error), 8);

    // A second serialiser loads what the first saved.
    auto reloaded = std::make_shared<Preferences>();
    auto other = std::make_shared<Serialiser>();
    EXPECT_EQ(other->init(String(file.c_str()), reloaded, nullptr, Serialiser::RequireExistingFile), nullptr);
    EXPECT_EQ(reloaded->level, 8);
}

TEST(SerialiserTest, RequiredFileMissingIsAnErrorAndNothingIsSaved)
{
    std::string folder = freshFolder("require");
    std::string file = folder + "/prefs.json";
    auto preferences = std::make_shared<Preferences>();
    auto serialiser = std::make_shared<Serialiser>();
    auto error =
        serialiser->init(String(file.c_str()), preferences, preferences->changes, Serialiser::RequireExistingFile);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message,
              String("Could not create a reader for serialised path (") + String(file.c_str()) + String(")."));
    preferences->setLevel(9);
    EXPECT_FALSE(exists(file));
}

TEST(SerialiserTest, UnreadableContentKeepsTheDefaults)
{
    std::string folder = freshFolder("invalid");
    for (const std::string &content : {std::string("not json {"), std::string(""), std::string("\xFF\xFE{}")}) {
        std::string file = folder + "/prefs.json";
        writeBytes(file, content);
        auto preferences = std::make_shared<Preferences>();
        auto serialiser = std::make_shared<Serialiser>();
        EXPECT_EQ(
            serialiser->init(String(file.c_str()), preferences, preferences->changes, Serialiser::RequireExistingFile),
            nullptr);
        EXPECT_EQ(preferences->level, 5);
        EXPECT_EQ(contents(file), content);
        preferences->setLevel(6);
        EXPECT_NE(contents(file), content); // the next save replaces it
    }
}

TEST(SerialiserTest, ModelThatRefusesItsJSONIsAnErrorWithoutRegistration)
{
    std::string folder = freshFolder("refused");
    std::string file = folder + "/prefs.json";
    writeBytes(file, "{\"zoom_level\": \"high\"}");
    auto preferences = std::make_shared<Preferences>();
    auto serialiser = std::make_shared<Serialiser>();
    auto error =
        serialiser->init(String(file.c_str()), preferences, preferences->changes, Serialiser::MayCreateMissingFile);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->message.hasPrefix(
        "Failed to init the object from its JSON (Preferences::initWithJSONRepresentation: zoom_level"))
        << error->message.stdString();
    EXPECT_TRUE(error->message.hasSuffix(")."));
    preferences->setLevel(7);
    EXPECT_EQ(contents(file), "{\"zoom_level\": \"high\"}");
}

TEST(SerialiserTest, DestroyedSerialiserSavesNothing)
{
    std::string folder = freshFolder("destroyed");
    std::string file = folder + "/prefs.json";
    auto preferences = std::make_shared<Preferences>();
    auto serialiser = std::make_shared<Serialiser>();
    ASSERT_EQ(
        serialiser->init(String(file.c_str()), preferences, preferences->changes, Serialiser::MayCreateMissingFile),
        nullptr);
    serialiser.reset();
    preferences->setLevel(3);
    EXPECT_FALSE(exists(file));
}
