#pragma once

// The commands that live responders answer now, and in which contexts: kept
// by Responder::registerAction and its destructor, read when an item asks
// whether to be enabled (a name nobody registered is disabled without a walk
// along the responder chain) and by the tests' check that every menu item
// has a performer where it is enabled (tests/ui/support). Main thread only,
// as the responders are.

#include <map>
#include <string>

#include "ui/platform/CommandContext.h"

namespace pf {

class CommandRegistry {
public:
    // Whether any live responder registered the name (with a context or not).
    static bool isRegistered(const std::string &name);

private:
    friend class Responder;
    friend class CommandRegistryProbe;
    // `context` 0: a registration that names none.
    static void add(const std::string &name, unsigned context);
    static void remove(const std::string &name, unsigned context);

    struct Counts {
        int all = 0;
        std::map<unsigned, int> byContext;
    };
    static std::map<std::string, Counts> &counts();
};

} // namespace pf
