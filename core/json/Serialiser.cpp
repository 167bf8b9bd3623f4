#include "core/json/Serialiser.h"

#include <string>

#include "core/base/File.h"
#include "core/base/Reader.h"
#include "core/json/JSONText.h"
#include "core/text/Encoding.h"

namespace zkc {

String Serialiser::descriptionOfBehaviour(int behaviour)
{
    return behaviour == MayCreateMissingFile ? String("May Create Missing File") : String("Require Existing File");
}

namespace {

// The tree of the reader's bytes; empty when they are not UTF-8 JSON.
std::shared_ptr<JSONObject> parseReader(Reader &reader)
{
    std::string bytes;
    while (!reader.atEnd()) {
        bytes.push_back(static_cast<char>(reader.readByte()));
    }
    auto [text, decoded] = decodeBytes(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), 0);
    if (!decoded) {
        return nullptr;
    }
    return parseJSONObjectFromString(text);
}

} // namespace

std::shared_ptr<BaseError<>> Serialiser::init(const String &filePath, std::shared_ptr<JSONSerialisable> objectToKeep,
                                              std::shared_ptr<BaseObservable<>> observable, Behaviour behaviour)
{
    path = filePath;
    object = std::move(objectToKeep);
    if (auto reader = makeFileReader(path)) {
        if (auto tree = parseReader(*reader)) {
            if (auto error = object->initWithJSONRepresentation(tree)) {
                return makeError(String("Failed to init the object from its JSON (") + error->message + String(")."));
            }
        }
    } else if (behaviour != MayCreateMissingFile) {
        return makeError(String("Could not create a reader for serialised path (") + path + String(")."));
    }
    if (observable) {
        std::weak_ptr<Serialiser> weak = shared_from_this();
        observerToken = observable->addObserverBlock([weak] {
            if (auto serialiser = weak.lock()) {
                serialiser->save();
            }
        });
    }
    return nullptr;
}

void Serialiser::save()
{
    if (!object) {
        return;
    }
    String text = object->jsonString();
    if (text.isEmpty()) {
        return;
    }
    writeStringAtomically(text, path);
}

} // namespace zkc
