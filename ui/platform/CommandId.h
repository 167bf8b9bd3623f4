#pragma once

// A command's id: the name its menu items, tool buttons and shortcuts send
// and its performers register (the application's ids: ui/platform/Commands.h).
// A typed constant in place of a string literal, so that a misspelt id does
// not compile; it converts to the name wherever the responder chain takes one.

#include <string>
#include <string_view>

namespace pf {

class CommandId {
public:
    explicit constexpr CommandId(const char *name) : _name(name) {}

    constexpr const char *name() const { return _name; }
    operator std::string() const { return std::string(_name); }

    friend bool operator==(const std::string &name, CommandId id) { return name == id._name; }
    friend constexpr bool operator==(CommandId a, CommandId b)
    {
        return std::string_view(a._name) == std::string_view(b._name);
    }

private:
    const char *_name;
};

} // namespace pf
