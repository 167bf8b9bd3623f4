#include "app/parser/FileKinds.h"

namespace qd {

namespace {
std::set<zkc::String> makeSet(std::initializer_list<const char *> names)
{
    std::set<zkc::String> set;
    for (const char *name : names) {
        set.insert(zkc::String(name));
    }
    return set;
}
} // namespace

const std::set<zkc::String> &imageFileExtensions()
{
    static const std::set<zkc::String> set = makeSet({"bmp", "png", "tif", "tiff", "gif", "jpeg", "jpg", "pdf", "eps"});
    return set;
}

const std::set<zkc::String> &bibFileExtensions()
{
    static const std::set<zkc::String> set = makeSet({"bib", "bibtex"});
    return set;
}

const std::set<zkc::String> &texFileExtensions()
{
    static const std::set<zkc::String> set =
        makeSet({"tex", "tikz", "latex", "ltx", "dtx", "ins", "ldf", "fd", "bst", "lco", "def", "sty", "cls", "texw"});
    return set;
}

const std::set<zkc::String> &markdownFileExtensions()
{
    static const std::set<zkc::String> set = makeSet({"md", "markdown", "mdown", "qdmarkdown"});
    return set;
}

const std::set<zkc::String> &otherTextFileExtensions()
{
    static const std::set<zkc::String> set =
        makeSet({"log", "cfg", "snippet", "qdsnippet", "qdbuild", "ist", "txt", "text", "qdlog", "csv"});
    return set;
}

const std::set<zkc::String> &rFileExtensions()
{
    static const std::set<zkc::String> set = makeSet({"r", "R"});
    return set;
}

const std::set<zkc::String> &rnwFileExtensions()
{
    static const std::set<zkc::String> set = makeSet({"rnw", "rtex"});
    return set;
}

const std::vector<zkc::String> &imageFileExtensionList()
{
    static const std::vector<zkc::String> list = {"bmp", "png", "tif", "tiff", "gif", "jpeg", "jpg", "pdf", "eps"};
    return list;
}

zkc::String sectionCommandForLevel(long long level)
{
    switch (level) {
    case 1: return zkc::String("\\paragraph");
    case 2: return zkc::String("\\subsubsection");
    case 3: return zkc::String("\\subsection");
    case 4: return zkc::String("\\section");
    case 5: return zkc::String("\\chapter");
    case 6: return zkc::String("\\part");
    default: return zkc::String();
    }
}

zkc::String structureTypeName(long long type)
{
    static const char *const names[] = {"Unknown", "Paragraph", "Subsubsection", "Subsection", "Section",
                                        "Chapter", "Part",      "ROOT",          "File",       "Table of Contents Item",
                                        "Figure",  "Table",     "Label",         "Citation"};
    if (type < 0 || type > 13) {
        return zkc::String();
    }
    return zkc::String(names[type]);
}

EQDDocumentIncludeFileType includeFileTypeForExtension(const zkc::String &extension)
{
    zkc::String lowered = extension.lowercaseString();
    if (lowered.isEmpty()) {
        return EQDDocumentIncludeFileTypeNone;
    }
    // The specific TeX-family kinds come before the TeX sources that contain them.
    if (lowered == "sty")
        return EQDDocumentIncludeFileTypePackage;
    if (lowered == "cls")
        return EQDDocumentIncludeFileTypeClass;
    if (lowered == "bst")
        return EQDDocumentIncludeFileTypeBibliographyStyle;
    if (lowered == "lco")
        return EQDDocumentIncludeFileTypeLetterOption;
    if (texFileExtensions().count(lowered))
        return EQDDocumentIncludeFileTypeTeX;
    if (bibFileExtensions().count(lowered))
        return EQDDocumentIncludeFileTypeBibliography;
    if (imageFileExtensions().count(lowered))
        return EQDDocumentIncludeFileTypeImage;
    return EQDDocumentIncludeFileTypeNone;
}

std::vector<zkc::String> extensionsForIncludeFileType(long long type)
{
    switch (type) {
    case 1:
    case 2: return {"bib"};
    case 3: return {"sty"};
    case 4: return {"cls"};
    case 5: return {"bst"};
    case 6: return {"lco"};
    case 8: return imageFileExtensionList();
    case 0:
    case 7:
    case 9: return {"dtx", "ltx", "tex", "tikz", "latex"};
    default: return {};
    }
}

bool isTextIncludeFileType(long long type)
{
    return type >= 0 && type <= 7;
}

} // namespace qd
