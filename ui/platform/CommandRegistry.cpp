#include "ui/platform/CommandRegistry.h"

namespace pf {

std::map<std::string, CommandRegistry::Counts> &CommandRegistry::counts()
{
    // Never destroyed: responders of static lifetime unregister at exit.
    static auto *all = new std::map<std::string, Counts>();
    return *all;
}

bool CommandRegistry::isRegistered(const std::string &name)
{
    auto found = counts().find(name);
    return found != counts().end() && found->second.all > 0;
}

void CommandRegistry::add(const std::string &name, unsigned context)
{
    Counts &entry = counts()[name];
    ++entry.all;
    if (context) {
        ++entry.byContext[context];
    }
}

void CommandRegistry::remove(const std::string &name, unsigned context)
{
    auto found = counts().find(name);
    if (found == counts().end()) {
        return;
    }
    --found->second.all;
    if (context) {
        --found->second.byContext[context];
    }
    if (found->second.all <= 0) {
        counts().erase(found);
    }
}

} // namespace pf
