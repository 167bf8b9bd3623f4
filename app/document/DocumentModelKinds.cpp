#include "app/document/DocumentModelKinds.h"

#include "app/document/MarkdownLatex.h"
#include "app/parser/BibtexParser.h"
#include "app/parser/FileKinds.h"
#include "app/parser/LatexParser.h"
#include "app/parser/MarkdownParser.h"
#include "app/parser/ParseResults.h"

#include <mutex>

namespace qd {

namespace {

template <typename Model>
DocumentModelKind kindRow(const std::set<zkc::String> &extensions, int includeType)
{
    DocumentModelKind row;
    row.factory = [] { return std::shared_ptr<DocumentModel>(std::make_shared<Model>()); };
    row.extensions = extensions;
    row.includeFileType = includeType;
    return row;
}

enum KindRow { rowLatex = 0, rowBibtex, rowPlainText, rowMarkdown, rowR, rowWovenR, rowBase };

} // namespace

const std::vector<DocumentModelKind> &documentModelKinds()
{
    static const std::vector<DocumentModelKind> *kinds = new std::vector<DocumentModelKind>{
        kindRow<DocumentModelLatex>(texFileExtensions(), 0),
        kindRow<DocumentModelBibtex>(bibFileExtensions(), 1),
        kindRow<DocumentModelPlainText>(otherTextFileExtensions(), 0),
        kindRow<DocumentModelMarkdown>(markdownFileExtensions(), 0),
        kindRow<DocumentModelR>(rFileExtensions(), 0),
        kindRow<DocumentModelRWovenLatex>(rnwFileExtensions(), 0),
        kindRow<DocumentModel>({}, 0),
    };
    return *kinds;
}

namespace {
[[maybe_unused]] const std::vector<DocumentModelKind> &kindsAtStart = documentModelKinds();
}

std::shared_ptr<DocumentModel> documentModelForExtension(const zkc::String &extension)
{
    zkc::String key = extension.lowercaseString();
    if (key.hasPrefix(zkc::String("."))) {
        key = key.substringFromIndex(1);
    }
    if (key.isEmpty()) {
        return nullptr;
    }
    for (const DocumentModelKind &kind : documentModelKinds()) {
        if (kind.extensions.count(key)) {
            return kind.factory();
        }
    }
    return nullptr;
}

std::set<zkc::String> allDocumentModelExtensions()
{
    static std::once_flag once;
    static std::set<zkc::String> *all = nullptr;
    std::call_once(once, [] {
        all = new std::set<zkc::String>();
        for (const DocumentModelKind &kind : documentModelKinds()) {
            all->insert(kind.extensions.begin(), kind.extensions.end());
        }
    });
    return *all;
}

bool isLatexFamilyExtension(const zkc::String &extension)
{
    static const std::set<zkc::String> *family =
        new std::set<zkc::String>{zkc::String("tex"), zkc::String("rnw"), zkc::String("texw")};
    return !extension.isEmpty() && family->count(extension) > 0;
}

std::shared_ptr<Parser> makeLatexParser(const std::shared_ptr<DocumentModel> &model, int mode)
{
    auto parser = std::make_shared<LatexParser>();
    parser->initWithDocumentModel(model, mode == 1);
    return parser;
}

// --- LaTeX ----------------------------------------------------------------------

std::shared_ptr<Parser> DocumentModelLatex::createParser(const std::shared_ptr<DocumentModel> &model)
{
    return makeLatexParser(model, 0);
}

const DocumentModel::Factory &DocumentModelLatex::factoryFunctor() const
{
    return documentModelKinds()[rowLatex].factory;
}

bool DocumentModelLatex::sharesMarkersWithIncluder() const
{
    zkc::String extension = path().pathExtension().lowercaseString();
    if (extension.isEmpty()) {
        return true;
    }
    return isLatexFamilyExtension(extension) || extension == "tikz";
}

void DocumentModelRWovenLatex::completeParseResults(const std::shared_ptr<ParseResults> &results)
{
    DocumentModelLatex::completeParseResults(results);
    if (results && results->scopeTraits()) {
        results->scopeTraits()->setTrait(EQDScopeTraitContainsWovenR);
    }
}

std::shared_ptr<Parser> DocumentModelRWovenLatex::createParser(const std::shared_ptr<DocumentModel> &model)
{
    return makeLatexParser(model, 1);
}

const DocumentModel::Factory &DocumentModelRWovenLatex::factoryFunctor() const
{
    return documentModelKinds()[rowWovenR].factory;
}

// --- Markdown, BibTeX, plain text, R, uneditable ---------------------------------------

std::shared_ptr<Parser> DocumentModelMarkdown::createParser(const std::shared_ptr<DocumentModel> &model)
{
    auto parser = std::make_shared<MarkdownParser>();
    parser->parse(model);
    return parser;
}

const DocumentModel::Factory &DocumentModelMarkdown::factoryFunctor() const
{
    return documentModelKinds()[rowMarkdown].factory;
}

zkc::String DocumentModelMarkdown::typesettableSource() const
{
    return latexFromMarkdown(text());
}

std::shared_ptr<Parser> DocumentModelBibtex::createParser(const std::shared_ptr<DocumentModel> &model)
{
    auto parser = std::make_shared<BibtexParser>();
    parser->parse(model);
    return parser;
}

const DocumentModel::Factory &DocumentModelBibtex::factoryFunctor() const
{
    return documentModelKinds()[rowBibtex].factory;
}

std::shared_ptr<Parser> DocumentModelPlainText::createParser(const std::shared_ptr<DocumentModel> &model)
{
    auto parser = std::make_shared<PlainTextParser>();
    parser->parse(model);
    return parser;
}

const DocumentModel::Factory &DocumentModelPlainText::factoryFunctor() const
{
    return documentModelKinds()[rowPlainText].factory;
}

zkc::String DocumentModelPlainText::typesettableSource() const
{
    zkc::String source("\\documentclass{article}\n\\usepackage[utf8]{inputenc}\n\\begin{document}\n");
    source.append(latexEscapedText());
    source.append(zkc::String("\n\\end{document}"));
    return source;
}

const DocumentModel::Factory &DocumentModelR::factoryFunctor() const
{
    return documentModelKinds()[rowR].factory;
}

zkc::String DocumentModelR::typesettableSource() const
{
    return zkc::String("\\documentclass{article}\\begin{document}You can't typeset R!\\end{document}");
}

const DocumentModel::Factory &DocumentModelUneditable::factoryFunctor() const
{
    return documentModelKinds()[rowBase].factory;
}

} // namespace qd
