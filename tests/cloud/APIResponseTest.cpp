#include <gtest/gtest.h>

#include "CloudTestSupport.h"
#include "cloud/APIClient.h"
#include "cloud/Credentials.h"
#include "cloud/Mutation.h"

using namespace qdw;
using namespace qdw::testing;

namespace {

std::shared_ptr<APIResponseData> readData(const std::string &json, ErrorPtr *error = nullptr)
{
    auto data = std::make_shared<APIResponseData>();
    auto failure = data->initWithJSONRepresentation(parse(json));
    if (error) {
        *error = failure;
    }
    return data;
}

TEST(CloudAPIResponses, EndpointsAndErrorNames)
{
    EXPECT_EQ(endpointForName("signin"), endpointSignin);
    EXPECT_EQ(endpointForName("Signin"), endpointNone);
    EXPECT_EQ(endpointName(11).stdString(), "");
    EXPECT_EQ(APIRequest::requestForEndpoint(zkc::HTTPRequest::kGET, 11)->path().stdString(), "");
    EXPECT_EQ(APIError::codeForName("file_update_failed"), fileUpdateFailed);
    EXPECT_EQ(fileUpdateFailed, 12);
    EXPECT_EQ(APIError::codeForName("collaborator_update_failed"), 11);
    EXPECT_EQ(APIError::nameForCode(11).stdString(), "collaborator_update_failed");
    EXPECT_EQ(APIError::create("no_access", "Forbidden")->description().stdString(), "Forbidden (Code no_access)");
    EXPECT_EQ(APIError::create("nonsense", "M")->code, unknownError);
    // The service's own name for an error this client has no code for is
    // what the user reads; a name that is not plain is not repeated.
    struct Named {
        const char *type;
        const char *description;
    } named[] = {
        {"auth_failed", "M (Code auth_failed)"},
        {"bad_authentication", "M (Code bad_authentication)"},
        {"", "M (Code unknown_error)"},
        {"two words", "M (Code unknown_error)"},
        {"line\nbreak", "M (Code unknown_error)"},
        {"x/../y", "M (Code unknown_error)"},
    };
    for (const auto &c : named)
        EXPECT_EQ(APIError::create(c.type, "M")->description().stdString(), c.description) << c.type;
    EXPECT_EQ(APIError::create(std::string(65, 'a'), "M")->description().stdString(), "M (Code unknown_error)");
}

TEST(CloudAPIResponses, DataAndItsReaders)
{
    ErrorPtr error;
    auto data = readData(R"({"session": "s1", "mutation": null, "objects": {}})", &error);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(data->sessionKey.stdString(), "s1");
    EXPECT_EQ(data->sessionId, 0);
    EXPECT_FALSE(data->mutation);
    readData(R"({"session_key": "k"})", &error);
    EXPECT_EQ(message(error), "JSON data does not contain key 'objects'.");
    readData(R"({"objects": [1]})", &error);
    EXPECT_EQ(message(error), "Objects data is not a dictionary: 5");
    readData(R"({"mutation": {"verb": "files"}, "objects": {}})", &error);
    EXPECT_EQ(message(error), "Failed to retrieve a valid mutation object from response data: JSON data does not "
                              "contain key 'type'.");

    const std::string project = R"({"id": 1, "pub_id": "P", "owner": 2, "date_created": 3, "title": "T",
      "description": "", "project_type": "typesettable", "project_status": "draft", "is_public": false,
      "archived": 0, "contents": {"id": 1, "pub_id": "R", "project": 1, "parent": 0, "date_created": 0,
      "archived": 0, "name": "", "files": [], "folders": []}, "collaborations": []})";
    data = readData(R"({"objects": {"projects": [)" + project + "," + project + "]}}");
    EXPECT_EQ(data->projects().first.size(), 2u);
    data = readData(R"({"objects": {"projects": [)" + project + R"(, {"id": 2}]}})");
    auto [none, projectError] = data->projects();
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(message(projectError).rfind("Failed to retrieve a valid project object from its data: ", 0), 0u);
    EXPECT_EQ(message(readData(R"({"objects": {"projects": {}}})")->projects().second),
              "Failed to parse projects data as an array.");
    EXPECT_EQ(message(readData(R"({"objects": {}})")->user().second), "No user found in response data.");
    EXPECT_EQ(message(readData(R"({"objects": {}})")->subscription().second),
              "No subscription found in response data.");
    EXPECT_EQ(message(readData(R"({"objects": {"plan": {"type": "x"}}})")->plan().second),
              "Failed to retrieve a valid plan object from its data: JSON data does not contain key 'title'.");
}

TEST(CloudAPIResponses, FailedAnswersWithoutData)
{
    auto response = std::make_shared<APIResponse>();
    ASSERT_EQ(response->initWithJSONRepresentation(
                  parse(R"({"status": "error", "type": "no_access", "description": "d", "message": "Forbidden"})")),
              nullptr);
    EXPECT_FALSE(response->data);
    EXPECT_EQ(response->error()->code, noAccess);
    auto ok = std::make_shared<APIResponse>();
    EXPECT_EQ(message(ok->initWithJSONRepresentation(parse(
                  R"({"status": "ok", "type": "", "description": "", "message": "", "data": {"session_key": "k"}})"))),
              "Successful response does not contain valid data object: 'JSON data does not contain key 'objects'.'.");
    EXPECT_EQ(message(ok->initWithJSONRepresentation(parse(R"({"status": "ok"})"))),
              "JSON data does not contain key 'type'.");
}

TEST(CloudCredentials, JsonForms)
{
    auto [credentials, error] = Credentials::create("", "", "U", "p", 3, "k");
    EXPECT_FALSE(credentials);
    EXPECT_EQ(message(error), "Username and email may not be blank.");
    Credentials partial;
    partial.password = "kept";
    EXPECT_TRUE(partial.init("", "", "U", "p", 3, "k"));
    EXPECT_EQ(partial.password.stdString(), "kept");

    auto full = std::make_shared<Credentials>();
    ASSERT_EQ(full->initWithJSONRepresentation(parse(
                  R"({"username": "\u00e5sa", "email": "e", "pub_id": "U", "password": "", "session_id": "k7"})")),
              nullptr);
    EXPECT_EQ(full->sessionKey.stdString(), "k7");
    EXPECT_EQ(full->sessionId, 0);
    EXPECT_EQ(full->username.stdString(), "\xc3\xa5sa");
    EXPECT_FALSE(full->isPseudo());
    auto pseudo = std::make_shared<Credentials>();
    EXPECT_EQ(message(pseudo->initWithPseudoJSON(parse(R"({"username": "a"})"))),
              "JSON data does not contain key 'email'.");
    ASSERT_EQ(pseudo->initWithPseudoJSON(full->pseudoJSON()), nullptr);
    EXPECT_TRUE(pseudo->isPseudo());
    EXPECT_EQ(std::static_pointer_cast<zkc::JSONDictionary>(full->pseudoJSON())->dictionary.size(), 3u);

    EXPECT_EQ(message(Authenticator::create("com.other.app", "/tmp").second),
              std::string("Keychain identifier must start with '") + kKeychainIdentifierPrefix +
                  "'; given 'com.other.app'");
    EXPECT_EQ(message(Authenticator::create(defaultKeychainIdentifier("marqel"), "").second),
              "Authenticator's cache directory is blank.");
    EXPECT_EQ(defaultKeychainIdentifier("marqel.debug").stdString(), "org.marqel.debug.webapp.app");
    EXPECT_EQ(defaultKeychainIdentifier().stdString().rfind(kKeychainIdentifierPrefix, 0), 0u);
}

} // namespace
