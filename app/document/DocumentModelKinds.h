#pragma once

#include "app/document/DocumentModel.h"

#include <set>
#include <vector>

namespace qd {

// LaTeX sources.
class DocumentModelLatex : public DocumentModel {
public:
    bool isLatexFamily() const override { return true; }
    std::shared_ptr<Parser> createParser(const std::shared_ptr<DocumentModel> &model) override;
    const Factory &factoryFunctor() const override;
    int sourceKind() const override { return 0; }
    // An included .sty, .cls or .ltx file gives its includer no markers.
    bool sharesMarkersWithIncluder() const override;
    bool sharesScopeTraitsWithIncluder() const override { return true; }
    bool typesetsWithProjectSettings() const override { return true; }
    LexerMode startLexerMode() const override { return LexerModeLatex; }
};

// LaTeX with woven R chunks.
class DocumentModelRWovenLatex : public DocumentModelLatex {
public:
    void completeParseResults(const std::shared_ptr<ParseResults> &results) override;
    std::shared_ptr<Parser> createParser(const std::shared_ptr<DocumentModel> &model) override;
    const Factory &factoryFunctor() const override;
    bool sharesMarkersWithIncluder() const override { return true; }
    bool isWovenR() const override { return true; }
};

class DocumentModelMarkdown : public DocumentModel {
public:
    std::shared_ptr<Parser> createParser(const std::shared_ptr<DocumentModel> &model) override;
    bool typesetsThroughTranslation() const override { return true; }
    bool usesFixedTypesetConfig() const override { return true; }
    const Factory &factoryFunctor() const override;
    int sourceKind() const override { return 1; }
    zkc::String typesettableSource() const override;
    LexerMode startLexerMode() const override { return LexerModeMarkdown; }
};

class DocumentModelBibtex : public DocumentModel {
public:
    std::shared_ptr<Parser> createParser(const std::shared_ptr<DocumentModel> &model) override;
    const Factory &factoryFunctor() const override;
    int sourceKind() const override { return 3; }
    LexerMode startLexerMode() const override { return LexerModeBibtex; }
};

class DocumentModelPlainText : public DocumentModel {
public:
    std::shared_ptr<Parser> createParser(const std::shared_ptr<DocumentModel> &model) override;
    bool typesetsThroughTranslation() const override { return true; }
    bool usesFixedTypesetConfig() const override { return true; }
    const Factory &factoryFunctor() const override;
    zkc::String typesettableSource() const override;
};

class DocumentModelR : public DocumentModel {
public:
    const Factory &factoryFunctor() const override;
    zkc::String typesettableSource() const override;
    LexerMode startLexerMode() const override { return LexerModeR; }
};

// Files the editor shows but cannot edit or parse.
class DocumentModelUneditable : public DocumentModel {
public:
    const Factory &factoryFunctor() const override;
    bool canParse() const override { return false; }
};

// One row of the table of source kinds.
struct DocumentModelKind {
    DocumentModel::Factory factory;
    std::set<zkc::String> extensions;
    int includeFileType = 0;
};

// The seven kinds in lookup order: LaTeX, BibTeX, plain text, Markdown, R,
// woven R, base.
const std::vector<DocumentModelKind> &documentModelKinds();
// A new (not yet initialised) model for the extension ("tex", ".TEX"), empty
// when no kind holds it.
std::shared_ptr<DocumentModel> documentModelForExtension(const zkc::String &extension);
// Every extension the editor opens.
std::set<zkc::String> allDocumentModelExtensions();
// "tex", "rnw" and "texw".
bool isLatexFamilyExtension(const zkc::String &extension);
std::shared_ptr<Parser> makeLatexParser(const std::shared_ptr<DocumentModel> &model, int mode);

} // namespace qd
