#pragma once

#include "app/parser/CommandTemplates.h"

namespace qd {

// The actions that give the command templates their meaning, by family.
namespace templateactions {

using Traits = ParserCommandTemplate::TraitsAction;
using Autocomplete = ParserCommandTemplate::AutocompleteAction;
using Results = ParserCommandTemplate::ResultsAction;
using IncludeFile = ParserCommandTemplate::IncludeFileAction;

// A traits action that records one trait code.
Traits setsTrait(long long code);

// Graphics folders, the index style file, further glossaries.
Traits graphicsPathTraits();
Traits istFilenameTraits();
Traits newGlossaryTraits();
Traits useTikzLibraryTraits();

// Index, glossary and further-bibliography runs.
Traits indexTraits();
Traits printIndexTraits();
Traits makeIndexTraits();
Traits newIndexTraits();
Traits glossariesTraits();
Traits newCitesTraits();
Traits noIndexGlossariesTraits();

// Packages and classes.
Traits packageAndClassTraits();
Traits tcbUseLibraryTraits();
Traits nomenclatureTraits();
Traits sweaveTraits();

// Include-file actions.
IncludeFile subfileIncludes();
IncludeFile inputIncludes();
IncludeFile cvSectionIncludes();
IncludeFile photoIncludes();
IncludeFile importIncludes();
IncludeFile loadProblemIncludes(size_t fileArgument);

// Labels, title, abstract, bibliography items.
Traits titleTraits();
Autocomplete labelCompletion();
Results labelMarker();
Results abstractMarker();
Autocomplete bibitemCompletion();
Results bibitemMarker();

// Definitions.
Autocomplete defLetCompletion();
Autocomplete mathOperatorCompletion();
Autocomplete newCommandCompletion();
Autocomplete newEnvironmentCompletion();

// Bibliographies.
Traits bibliographyTraits();
IncludeFile bibliographyIncludes();
Results bibliographyMarker();

} // namespace templateactions

// The highest argument count of \newcommand that gets placeholders (LaTeX's own limit).
constexpr long long maximumDefinitionArguments = 9;

// The note that tells where a command was defined: "Defined in: <file>\n\n",
// empty when the command's document has no path.
zkc::String definedInNote(const std::shared_ptr<ParserCommand> &command);

} // namespace qd
