#pragma once

#include "app/document/DocumentModel.h"
#include "app/parser/FolderSubfileProvider.h"
#include "app/parser/LatexParser.h"
#include "app/parser/ParseResults.h"
#include "app/parser/Parser.h"
#include "app/workspace/WorkspaceController.h"

#include <memory>
#include <string>
#include <vector>

namespace qd::testing {

// A project that resolves nothing and notes every request.
class RecordingWorkspace : public WorkspaceController {
public:
    struct Request {
        std::string name;
        std::string folder;
        bool relative = false;
        long long kind = -1;
    };
    std::vector<Request> requests;

    std::shared_ptr<EditorController> editorController() override { return nullptr; }
    std::shared_ptr<ParserSubfileScope> tryCreateSubfileScope(const zkc::String &name, const zkc::String &folder,
                                                              bool relative,
                                                              const std::shared_ptr<DocumentModelLocation> &,
                                                              EQDDocumentIncludeFileType kind,
                                                              const std::shared_ptr<ParserSubfile> &) override
    {
        requests.push_back({name.stdString(), folder.stdString(), relative, (long long)kind});
        return nullptr;
    }
};

// One parse of a LaTeX text in a document with a path, its includes asked
// of the given project.
struct ProjectParse {
    std::shared_ptr<DocumentModel> model;
    std::shared_ptr<LatexParser> parser;
    std::shared_ptr<ParseResults> results;
};

inline ProjectParse parseInProject(const std::string &text, const std::shared_ptr<WorkspaceController> &workspace,
                                   const std::string &path = "/project/main.tex")
{
    ProjectParse parsed;
    parsed.model = DocumentModel::make(zkc::String(text));
    auto document = DocumentCommon::make(zkc::String(path));
    if (workspace) {
        document->addWorkspaceController(workspace);
    }
    parsed.model->setDocumentCommon(document);
    parsed.parser = std::make_shared<LatexParser>();
    parsed.parser->initWithDocumentModel(parsed.model, false);
    parsed.parser->rootScope();
    parsed.results = std::make_shared<ParseResults>();
    parsed.results->init();
    parsed.parser->updateScopeTraits(parsed.results);
    return parsed;
}

} // namespace qd::testing
