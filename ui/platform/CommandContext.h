#pragma once

// Where a command's performer serves: the part of the application that has
// to be in front or hold the keyboard for it to answer. A performer names
// its context when it registers a command; the menu model names the
// contexts in which each of its items is enabled.

#include <QFlags>

namespace pf {

enum class CommandContext : unsigned {
    Application = 1 << 0, // anywhere, with or without a window
    Window = 1 << 1,      // a window (or its controller) in front
    Editor = 1 << 2,      // the source editor holds the keyboard
    Viewer = 1 << 3,      // the PDF's pages hold the keyboard
    Sidebar = 1 << 4,     // the project window's sidebar and its panes
    TextField = 1 << 5,   // a plain text field holds the keyboard (search fields, forms)
};
Q_DECLARE_FLAGS(CommandContexts, CommandContext)
Q_DECLARE_OPERATORS_FOR_FLAGS(CommandContexts)

} // namespace pf
