#pragma once

#include "core/observe/Observable.h"
#include "core/text/String.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zkc {
class JSONObject;
class JSONDictionary;
} // namespace zkc

namespace qd {

// The interface's own small defaults, apart from the settings: the chosen
// TeX distribution's folder of programs ("texbin"), the last preferences
// pane, whether the quick guide was shown and the dialogues the user asked
// not to see again. Kept in "userdefaults.json" of the support folder as one
// JSON object, written like the settings: whole, atomically, private to the
// user (0600), on the path's queue; an unreadable file is set aside as
// "<path>.bad-<seconds since 1970>". Observers hear of every change on the
// thread that made it.
class UserDefaults {
public:
    static UserDefaults &shared();
    static std::shared_ptr<UserDefaults> createWithPath(const zkc::String &path);
    static zkc::String defaultsFileName() { return zkc::String("userdefaults.json"); }
    ~UserDefaults();

    // Values by key; the fallback when absent or of another kind.
    zkc::String stringForKey(const zkc::String &key, const zkc::String &fallback = zkc::String()) const;
    bool boolForKey(const zkc::String &key, bool fallback = false) const;
    int64_t integerForKey(const zkc::String &key, int64_t fallback = 0) const;
    void setString(const zkc::String &key, const zkc::String &value);
    void setBool(const zkc::String &key, bool value);
    void setInteger(const zkc::String &key, int64_t value);
    void removeKey(const zkc::String &key);
    // A list of strings (elements of other kinds are skipped).
    std::vector<zkc::String> stringArrayForKey(const zkc::String &key) const;
    void setStringArray(const zkc::String &key, const std::vector<zkc::String> &values);

    // "texbin": the folder of the TeX programs chosen by the user, or empty.
    zkc::String texbin() const { return stringForKey(zkc::String("texbin")); }
    void setTexbin(const zkc::String &folder) { setString(zkc::String("texbin"), folder); }
    // "dialogues_not_to_show": names of the dialogues the user turned off.
    bool shouldShowDialogue(const zkc::String &name) const;
    void setShouldShowDialogue(const zkc::String &name, bool show);

    std::shared_ptr<zkc::BaseObservable<>> observable() const { return _observable; }
    void waitForPendingWrites();

    UserDefaults() = default;

private:
    void load();
    void set(const zkc::String &key, const std::shared_ptr<zkc::JSONObject> &value);
    std::shared_ptr<zkc::JSONObject> object(const zkc::String &key) const;
    void write();

    zkc::String _path;
    mutable std::mutex _mutex;
    std::shared_ptr<zkc::JSONDictionary> _values;
    std::mutex _writeMutex;
    std::shared_ptr<zkc::BaseObservable<>> _observable = std::make_shared<zkc::BaseObservable<>>();
};

} // namespace qd
