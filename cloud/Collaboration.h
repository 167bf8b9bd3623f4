#pragma once

// The sharing of a project with another user, and one event of a project's
// history.

#include <cstdint>

#include "cloud/Model.h"

namespace qdw {

class Collaboration : public Model {
public:
    Collaboration() = default;

    std::shared_ptr<zkc::JSONObject> serialise() override;
    // Takes the collaborator's id from "collaborator_id" or else "collaborator";
    // a missing user name or e-mail address is logged and left empty.
    ErrorPtr initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;

    int64_t id = 0;
    int64_t project = 0;
    int64_t collaboratorId = 0;
    zkc::String pubId;
    zkc::String collaboratorUsername;
    zkc::String collaboratorEmail;
};

class Event : public Model {
public:
    Event() = default;

    std::shared_ptr<zkc::JSONObject> serialise() override;
    ErrorPtr initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;

    // The text under which the project views show the event's kind.
    zkc::String label() const;

    zkc::String eventType;
    zkc::String objectType;
    int64_t date = 0;
    int64_t eventId = 0;
    zkc::String eventPubId;
    int64_t objectId = 0;
    zkc::String objectPubId;
    zkc::String description;
};

} // namespace qdw
