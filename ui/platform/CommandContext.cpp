#include "ui/platform/CommandContext.h"

namespace pf {

const char *commandContextName(CommandContext context)
{
    switch (context) {
    case CommandContext::Application:
        return "application";
    case CommandContext::Window:
        return "window";
    case CommandContext::Editor:
        return "editor";
    case CommandContext::Viewer:
        return "viewer";
    case CommandContext::Sidebar:
        return "sidebar";
    case CommandContext::TextField:
        return "text field";
    }
    return "?";
}

} // namespace pf
