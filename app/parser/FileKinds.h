#pragma once

#include "core/text/String.h"

#include <set>
#include <vector>

namespace qd {

// The kind of a file that a document includes.
enum EQDDocumentIncludeFileType : long long {
    EQDDocumentIncludeFileTypeTeX = 0,
    EQDDocumentIncludeFileTypeBibliography = 1,
    EQDDocumentIncludeFileTypeBibliographyAlternate = 2,
    EQDDocumentIncludeFileTypePackage = 3,
    EQDDocumentIncludeFileTypeClass = 4,
    EQDDocumentIncludeFileTypeBibliographyStyle = 5,
    EQDDocumentIncludeFileTypeLetterOption = 6,
    EQDDocumentIncludeFileTypeGlossaryEntries = 7,
    EQDDocumentIncludeFileTypeImage = 8,
    EQDDocumentIncludeFileTypeNone = 9,
};

// Extension sets (without the dot), compared exactly and case-sensitively.
const std::set<zkc::String> &imageFileExtensions();
const std::set<zkc::String> &bibFileExtensions();
const std::set<zkc::String> &texFileExtensions();
const std::set<zkc::String> &markdownFileExtensions();
const std::set<zkc::String> &otherTextFileExtensions();
const std::set<zkc::String> &rFileExtensions();
const std::set<zkc::String> &rnwFileExtensions();
// The image extensions in the order an image named without one is looked for.
const std::vector<zkc::String> &imageFileExtensionList();

// Sectioning levels: 1 paragraph ... 6 part; 0 none, 7 the document root.
zkc::String sectionCommandForLevel(long long level);
// Display names of the structure item types 0 to 13.
zkc::String structureTypeName(long long type);

// The include kind of a file extension (lower-cased first); none for an
// empty or unlisted one.
EQDDocumentIncludeFileType includeFileTypeForExtension(const zkc::String &extension);
// The extensions tried for a name of the kind.
std::vector<zkc::String> extensionsForIncludeFileType(long long type);
// True for the kinds whose files are text the editor opens (not images, not none).
bool isTextIncludeFileType(long long type);

} // namespace qd
