#pragma once

// The tests' reading of the command registry: in which contexts the live
// performers of a command registered it, and the contexts' names.

#include <string>

#include "ui/platform/CommandRegistry.h"

namespace pf {

class CommandRegistryProbe {
public:
    static CommandContexts contextsOf(const std::string &name)
    {
        CommandContexts contexts;
        auto found = CommandRegistry::counts().find(name);
        if (found == CommandRegistry::counts().end()) {
            return contexts;
        }
        for (const auto &[context, count] : found->second.byContext) {
            if (count > 0) {
                contexts |= CommandContext(context);
            }
        }
        return contexts;
    }
};

// Every context, in declaration order, and its name for messages.
inline constexpr CommandContext kAllCommandContexts[] = {
    CommandContext::Application, CommandContext::Window,  CommandContext::Editor,
    CommandContext::Viewer,      CommandContext::Sidebar, CommandContext::TextField,
};

inline const char *commandContextName(CommandContext context)
{
    switch (context) {
    case CommandContext::Application: return "application";
    case CommandContext::Window: return "window";
    case CommandContext::Editor: return "editor";
    case CommandContext::Viewer: return "viewer";
    case CommandContext::Sidebar: return "sidebar";
    case CommandContext::TextField: return "text field";
    }
    return "?";
}

} // namespace pf
