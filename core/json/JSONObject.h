#pragma once

// The in-memory form of a JSON document: a tree of nodes held by shared
// pointers. An empty pointer means "no value"; JSON null is a JSONNull node.

#include <cstdint>
#include <map>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/base/Error.h"
#include "core/text/String.h"

namespace zkc {

enum JSONType : int {
    JSONTypeNumber = 0,
    JSONTypeString = 1,
    JSONTypeNull = 2,
    JSONTypeBoolean = 3,
    JSONTypeDictionary = 4,
    JSONTypeArray = 5,
};

class JSONObject {
public:
    virtual int type() const = 0;
    virtual ~JSONObject() = default;
};

class JSONNumber : public JSONObject {
public:
    enum Kind : int32_t { Integer = 0, Double = 1 };

    explicit JSONNumber(double value) : doubleValue(value), kind(Double) {}
    // Any integer type (but bool) makes an integer node.
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
    explicit JSONNumber(T value) : integerValue(static_cast<int64_t>(value)), kind(Integer)
    {}

    int type() const override { return JSONTypeNumber; }
    bool isInteger() const { return kind == Integer; }
    // The value as a double, whichever field holds it.
    double asDouble() const { return kind == Double ? doubleValue : static_cast<double>(integerValue); }

    double doubleValue = 0;
    int64_t integerValue = 0;
    int32_t kind;
};

class JSONString : public JSONObject {
public:
    explicit JSONString(const String &value) : string(value) {}
    int type() const override { return JSONTypeString; }

    String string;
};

class JSONNull : public JSONObject {
public:
    int type() const override { return JSONTypeNull; }
};

class JSONBoolean : public JSONObject {
public:
    explicit JSONBoolean(bool v) : value(v) {}
    int type() const override { return JSONTypeBoolean; }

    bool value;
};

class JSONDictionary : public JSONObject {
public:
    using Map = std::map<String, std::shared_ptr<JSONObject>>;

    JSONDictionary() = default;
    explicit JSONDictionary(const Map &members) : dictionary(members) {}
    explicit JSONDictionary(Map &&members) : dictionary(std::move(members)) {}
    int type() const override { return JSONTypeDictionary; }

    Map dictionary;
};

class JSONArray : public JSONObject {
public:
    using Vector = std::vector<std::shared_ptr<JSONObject>>;

    JSONArray() = default;
    explicit JSONArray(const Vector &elements) : array(elements) {}
    explicit JSONArray(Vector &&elements) : array(std::move(elements)) {}
    int type() const override { return JSONTypeArray; }

    Vector array;
};

// Typed getters. Each sets `error` to a new error and returns the default value
// (false, 0, the empty string, an empty pointer) on failure, and clears it on
// success.
String jsonStringValue(const std::shared_ptr<JSONObject> &node, std::shared_ptr<BaseError<>> &error);
double jsonNumberValue(const std::shared_ptr<JSONObject> &node, std::shared_ptr<BaseError<>> &error);
bool jsonBoolForKey(const std::shared_ptr<JSONObject> &dictionary, const String &key,
                    std::shared_ptr<BaseError<>> &error);
int64_t jsonIntegerForKey(const std::shared_ptr<JSONObject> &dictionary, const String &key,
                          std::shared_ptr<BaseError<>> &error);
double jsonDoubleForKey(const std::shared_ptr<JSONObject> &dictionary, const String &key,
                        std::shared_ptr<BaseError<>> &error);
String jsonStringForKey(const std::shared_ptr<JSONObject> &dictionary, const String &key,
                        std::shared_ptr<BaseError<>> &error);
std::shared_ptr<JSONObject> jsonObjectForKey(const std::shared_ptr<JSONObject> &dictionary, const String &key,
                                             std::shared_ptr<BaseError<>> &error);

} // namespace zkc
