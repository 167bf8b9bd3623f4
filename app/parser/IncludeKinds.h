#pragma once

#include "app/parser/FileKinds.h"
#include "core/text/String.h"

#include <cstdint>
#include <set>

namespace qd {

// Which command names name a file of which include kind. Five kinds have a
// class of names that the completion definitions can widen: "include" (0),
// "bibliography" (1, and 2 reads the same class), "usepackage" (3),
// "documentclass" (4) and "includegraphics" (8); kinds 5 to 7 have one fixed
// name each, kind 9 none.

// A new set holding the names of the kind (0 to 9; any other value gives an
// empty set).
std::set<zkc::String> includeCommandNamesForFileType(long long kind);
// The lowest kind from 0 to 8 whose names hold the command name, else 9.
EQDDocumentIncludeFileType includeFileTypeForCommand(const zkc::String &name);
// The union of the names of every kind, taken once, on the first call.
std::set<zkc::String> allIncludeCommandNames();

// Declares `form` a form of `command`: it joins the class that holds
// `command` (a base name or a form declared before). False when no class
// holds `command`, or `form` is empty.
bool declareIncludeCommandForm(const zkc::String &command, const zkc::String &form);

} // namespace qd
