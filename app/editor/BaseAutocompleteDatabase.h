#pragma once

#include "core/text/String.h"

#include <memory>
#include <vector>

namespace qd {

class AutocompleteItemContainer;
class AutocompleteLookup;
class SymbolTable;

// The process-wide completion definitions: the user's
// "autocompleted_commands.txt" of the support folder merged with the
// built-in one of the resources (the user's wins). Built once, by its first
// caller, under a static mutex; later callers wait for it.
class BaseAutocompleteDatabase {
public:
    static std::shared_ptr<BaseAutocompleteDatabase> shared();
    // A database read from the given files in order (missing ones skipped).
    static std::shared_ptr<BaseAutocompleteDatabase> createFromPaths(const std::vector<zkc::String> &paths,
                                                                     const std::shared_ptr<AutocompleteLookup> &lookup,
                                                                     const std::shared_ptr<SymbolTable> &symbols);

    std::shared_ptr<AutocompleteItemContainer> container() const { return _container; }

private:
    std::shared_ptr<AutocompleteItemContainer> _container;
};

// Parses a definition text into container with the given priority store and
// symbol table (either may be empty).
void loadAutocompleteDefinitions(AutocompleteItemContainer &container, const zkc::String &contents,
                                 const std::shared_ptr<AutocompleteLookup> &lookup,
                                 const std::shared_ptr<SymbolTable> &symbols);

} // namespace qd
