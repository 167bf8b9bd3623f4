#pragma once

#include <memory>

#include "core/base/Error.h"
#include "core/json/JSONFile.h"
#include "core/observe/Deferred.h"
#include "core/observe/Observable.h"
#include "core/text/String.h"

namespace zkc {

// Ties an object to its JSON file: loads it once, then saves it whenever its
// observable announces a change. Make it with std::make_shared, then init.
class Serialiser : public std::enable_shared_from_this<Serialiser> {
public:
    enum Behaviour : int {
        MayCreateMissingFile = 0,
        RequireExistingFile = 1,
    };

    static String descriptionOfBehaviour(int behaviour);

    // Loads the object from the file (a file that is empty or not JSON leaves
    // the object as it is) and saves it on every notification of
    // `observable` (none: only when asked).
    std::shared_ptr<BaseError<>> init(const String &path, std::shared_ptr<JSONSerialisable> object,
                                      std::shared_ptr<BaseObservable<>> observable, Behaviour behaviour);

    // Writes the object's JSON text to the file now, atomically, on the
    // calling thread; failures leave the old file.
    void save();

private:
    String path;
    std::shared_ptr<JSONSerialisable> object;
    std::shared_ptr<Deferred> observerToken;
};

} // namespace zkc
