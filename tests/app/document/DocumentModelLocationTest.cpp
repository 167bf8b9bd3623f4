#include "app/document/DocumentModel.h"
#include "app/document/DocumentModelKinds.h"
#include "app/parser/Markers.h"
#include "core/json/JSONObject.h"
#include "tests/app/AppTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

using namespace qd;

namespace {

std::shared_ptr<DocumentModel> newModel(const zkc::String &text, const char *path = nullptr)
{
    auto model = documentModelForExtension(zkc::String("tex"));
    model->safeInit();
    if (path) {
        model->setDocumentCommon(DocumentCommon::make(zkc::String(path)));
    }
    model->setText(text);
    return model;
}

bool holds(const std::shared_ptr<DocumentModel> &model, const DocumentModelLocation *location)
{
    auto all = model->registeredLocations();
    return std::find(all.begin(), all.end(), location) != all.end();
}

std::shared_ptr<zkc::JSONObject> savedLocation(long long location, unsigned long long length, const char *path)
{
    auto json = std::make_shared<zkc::JSONDictionary>();
    json->dictionary[zkc::String("range")] = zkc::Range(location, length).jsonRepresentation();
    json->dictionary[zkc::String("model_path")] = std::make_shared<zkc::JSONString>(zkc::String(path));
    return json;
}

} // namespace

TEST(DocumentModelLocation, FollowsEdits)
{
    struct Case {
        zkc::Range edit;
        unsigned long long inserted;
        zkc::Range expected;
    } cases[] = {
        {{10, 0}, 3, {13, 5}}, {{15, 0}, 3, {10, 5}}, {{12, 0}, 3, {10, 8}}, {{5, 3}, 0, {7, 5}}, {{12, 6}, 0, {10, 2}},
        {{8, 4}, 0, {8, 3}},   {{20, 0}, 1, {10, 5}}, {{0, 30}, 0, {0, 0}},  {{9, 7}, 2, {9, 2}},
    };
    std::string text(30, 'a');
    for (const Case &c : cases) {
        auto model = newModel(zkc::String(text));
        auto location = DocumentModelLocation::create(model, 10, 5);
        auto tracking = DocumentModelTrackingLocation::make(model);
        model->replaceCharactersInRange(c.edit, zkc::String(std::string(c.inserted, 'b')));
        EXPECT_EQ(location->range(), c.expected) << c.edit.location << "," << c.edit.length << "+" << c.inserted;
        EXPECT_EQ(tracking->range(), zkc::Range(0, model->length()));
        EXPECT_FALSE(tracking->followsEdits());
    }
}

TEST(DocumentModelLocation, TextLinesAndEquality)
{
    auto model = newModel(zkc::String("first\nsecond"), "/tmp/doc/main.tex");
    auto location = DocumentModelLocation::create(model, 0, 5);
    EXPECT_EQ(location->text(), zkc::String("first"));
    EXPECT_EQ(location->lineNumber(), 1);
    EXPECT_EQ(location->description(), zkc::String("main.tex: 1"));
    EXPECT_EQ(DocumentModelLocation::create(model, 7, 1)->lineNumber(), 2);
    auto other = newModel(zkc::String("first\nsecond"));
    EXPECT_FALSE(location->isEqual(*DocumentModelLocation::create(other, 0, 5)));
    EXPECT_TRUE(location->isEqual(*DocumentModelLocation::create(model, 0, 5)));

    location->setJumpRangeFunction([] { return std::make_pair(zkc::Range(6, 6), true); });
    EXPECT_EQ(location->jumpRange(), zkc::Range(6, 6));
    location->setJumpRangeFunction([] { return std::make_pair(zkc::Range(6, 60), true); });
    EXPECT_EQ(location->jumpRange(), zkc::Range(0, 0));
    location->setJumpRangeFunction([] { return std::make_pair(zkc::Range(-1, 0), true); });
    EXPECT_EQ(location->jumpRange(), zkc::Range(0, 5));
}

TEST(DocumentModelLocation, ParkedLocationsMoveToTheLiveModel)
{
    const char *path = "/tmp/doc/parked-chapter.tex";
    auto first = std::make_shared<DocumentModelLocation>();
    auto second = std::make_shared<DocumentModelLocation>();
    auto tooLong = std::make_shared<DocumentModelLocation>();
    ASSERT_EQ(first->initWithJSONRepresentation(savedLocation(4, 2, path)), nullptr);
    ASSERT_EQ(second->initWithJSONRepresentation(savedLocation(4, 2, path)), nullptr);
    ASSERT_EQ(tooLong->initWithJSONRepresentation(savedLocation(4, 200, path)), nullptr);
    auto parked = first->documentModel();
    ASSERT_TRUE(parked);
    EXPECT_TRUE(parked->isParked());
    EXPECT_EQ(second->documentModel(), parked);
    EXPECT_EQ(parked->path(), zkc::String(path));
    EXPECT_EQ(first->range(), zkc::Range(4, 2));

    // Saved JSON of a parked location names its path.
    auto json = std::dynamic_pointer_cast<zkc::JSONDictionary>(first->jsonRepresentation());
    ASSERT_TRUE(json);
    EXPECT_EQ(std::dynamic_pointer_cast<zkc::JSONString>(json->dictionary[zkc::String("model_path")])->string,
              zkc::String(path));

    auto live = newModel(zkc::String("0123456789"), path);
    int ran = 0;
    bool ranWithoutLocks = false;
    first->whenModelAvailable([&] {
        ++ran;
        // Running under the model's mutex would deadlock here.
        ranWithoutLocks = !live->registeredLocations().empty();
    });
    EXPECT_EQ(ran, 0);
    DocumentModelLocationPark::shared()->unparkModel(zkc::String(path), live);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(ranWithoutLocks);
    EXPECT_EQ(first->modelIdentifier(), live->uniqueID());
    EXPECT_EQ(second->modelIdentifier(), live->uniqueID());
    EXPECT_EQ(first->range(), zkc::Range(4, 2));
    EXPECT_EQ(tooLong->range(), zkc::Range(0, 0));
    EXPECT_TRUE(holds(live, first.get()));
    // The park forgot the path: a new request makes a new parking model.
    EXPECT_NE(DocumentModelLocationPark::shared()->modelForPath(zkc::String(path)), parked);
    DocumentModelLocationPark::shared()->unparkModel(zkc::String(path), live);

    // A live location runs its action at once; the adopted one follows edits.
    first->whenModelAvailable([&] { ++ran; });
    EXPECT_EQ(ran, 2);
    live->replaceCharactersInRange(zkc::Range(0, 0), zkc::String("ab"));
    EXPECT_EQ(first->range(), zkc::Range(6, 2));
}

TEST(DocumentModelLocation, BadSavedLocations)
{
    auto location = std::make_shared<DocumentModelLocation>();
    auto noRange = std::make_shared<zkc::JSONDictionary>();
    noRange->dictionary[zkc::String("model_path")] = std::make_shared<zkc::JSONString>(zkc::String("/x"));
    auto numberPath = savedLocation(0, 0, "/x");
    std::dynamic_pointer_cast<zkc::JSONDictionary>(numberPath)->dictionary[zkc::String("model_path")] =
        std::make_shared<zkc::JSONNumber>((int64_t)3);
    auto badRange = savedLocation(0, 0, "/x");
    std::dynamic_pointer_cast<zkc::JSONDictionary>(badRange)->dictionary[zkc::String("range")] =
        std::make_shared<zkc::JSONString>(zkc::String("no"));
    struct Case {
        std::shared_ptr<zkc::JSONObject> json;
        const char *message;
    } cases[] = {
        {std::make_shared<zkc::JSONString>(zkc::String("x")), "passed object was not a dictionary"},
        {noRange, "dictionary did not contain a range"},
        {badRange, "error when deserialising range"},
        {numberPath, "model path was not a string"},
    };
    for (const Case &c : cases) {
        auto error = location->initWithJSONRepresentation(c.json);
        ASSERT_TRUE(error) << c.message;
        EXPECT_NE(error->message.stdString().find(c.message), std::string::npos) << error->message.stdString();
        EXPECT_EQ(location->modelIdentifier(), 0u);
    }
}

TEST(DocumentModelLocation, ClosedModelsAndReattachment)
{
    auto model = newModel(zkc::String("text"), "/tmp/doc/closed.tex");
    auto location = DocumentModelLocation::create(model, 1, 2);
    uint64_t identifier = model->uniqueID();
    model.reset();
    EXPECT_EQ(DocumentModelRegistry::shared().modelForIdentifier(identifier), nullptr);
    EXPECT_EQ(location->documentModel(), nullptr);
    EXPECT_EQ(location->text(), zkc::String());
    EXPECT_EQ(location->lineNumber(), 0);
    // Its saved form keeps the path it last knew.
    auto json = std::dynamic_pointer_cast<zkc::JSONDictionary>(location->jsonRepresentation());
    ASSERT_TRUE(json);
    EXPECT_EQ(std::dynamic_pointer_cast<zkc::JSONString>(json->dictionary[zkc::String("model_path")])->string,
              zkc::String("/tmp/doc/closed.tex"));
    location.reset();

    // A marker moved to another document leaves the first one's set.
    auto a = newModel(zkc::String("a"));
    auto b = newModel(zkc::String("b"));
    auto marker = DocumentMarker::make(a, true);
    EXPECT_TRUE(holds(a, marker.get()));
    marker->setDocument(b, false);
    EXPECT_FALSE(holds(a, marker.get()));
    EXPECT_TRUE(holds(b, marker.get()));
    a->replaceCharactersInRange(zkc::Range(0, 0), zkc::String("x"));
    EXPECT_FALSE(a->unregisterLocation(marker.get(), b->uniqueID()));
    EXPECT_TRUE(a->unregisterLocation(marker.get(), a->uniqueID()));
    DocumentModelLocation *gone = marker.get();
    marker.reset();
    EXPECT_FALSE(holds(b, gone));
}

TEST(DocumentModelLocation, LocationsMadeAndDroppedWhileTheModelIsEdited)
{
    auto model = newModel(zkc::String(std::string(1000, 'x')));
    std::atomic<bool> done{false};
    std::thread maker([&] {
        std::mt19937 random(5);
        for (int i = 0; i < 4000; ++i) {
            auto location = DocumentModelLocation::create(model, (long long)(random() % 500), random() % 50);
            if (i % 3 == 0) {
                std::this_thread::yield();
            }
        }
        done = true;
    });
    std::mt19937 random(9);
    while (!done) {
        unsigned long long n = model->length();
        model->replaceCharactersInRange(zkc::Range((long long)(random() % n), 0), zkc::String("y"));
        model->replaceCharactersInRange(zkc::Range((long long)(random() % n), 1), zkc::String());
    }
    maker.join();
    // Only the model's own tracking location is left.
    auto left = model->registeredLocations();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], model->trackingLocation().get());
}

TEST(DocumentModelLocation, AdoptionRunsBothWaysWithoutDeadlock)
{
    auto a = newModel(zkc::String("aaaa"));
    auto b = newModel(zkc::String("bbbb"));
    std::vector<std::shared_ptr<DocumentModelLocation>> kept;
    for (int i = 0; i < 200; ++i) {
        kept.push_back(DocumentModelLocation::create(i % 2 ? a : b, 1, 1));
    }
    std::thread other([&] {
        for (int i = 0; i < 200; ++i) {
            a->adoptLocationsFrom(b);
        }
    });
    for (int i = 0; i < 200; ++i) {
        b->adoptLocationsFrom(a);
    }
    other.join();
    size_t total = a->registeredLocations().size() + b->registeredLocations().size();
    EXPECT_EQ(total, kept.size() + 2); // and the two tracking locations
    for (const auto &location : kept) {
        auto model = location->documentModel();
        ASSERT_TRUE(model);
        EXPECT_TRUE(holds(model, location.get()));
    }
}
