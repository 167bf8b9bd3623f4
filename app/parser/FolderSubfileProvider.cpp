#include "app/parser/FolderSubfileProvider.h"

#include "app/parser/FileKinds.h"
#include "app/parser/ParseResults.h"
#include "app/parser/Parser.h"
#include "app/parser/ParserScope.h"
#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Path.h"

#include <filesystem>

namespace qd {

namespace {

zkc::String standardized(const zkc::String &path)
{
    return zkc::Path::fromString(path).standardizedPath().representation();
}

zkc::String joined(const zkc::String &folder, const zkc::String &name)
{
    if (name.isAbsolutePath() || folder.isEmpty()) {
        return name;
    }
    return folder.stringByAppendingPathComponent(name);
}

zkc::String canonical(const zkc::String &path)
{
    std::error_code error;
    auto made = std::filesystem::weakly_canonical(std::filesystem::path(path.stdString()), error);
    return error ? zkc::String() : zkc::String(made.string());
}

} // namespace

EQDDocumentModelKind documentModelKindForPath(const zkc::String &path)
{
    zkc::String extension = path.pathExtension();
    if (bibFileExtensions().count(extension)) {
        return EQDDocumentModelKind::Bibtex;
    }
    if (markdownFileExtensions().count(extension)) {
        return EQDDocumentModelKind::Markdown;
    }
    if (rnwFileExtensions().count(extension)) {
        return EQDDocumentModelKind::WovenLatex;
    }
    if (texFileExtensions().count(extension) || extension.isEmpty()) {
        return EQDDocumentModelKind::Latex;
    }
    return otherTextFileExtensions().count(extension) ? EQDDocumentModelKind::PlainText : EQDDocumentModelKind::Latex;
}

std::shared_ptr<FolderSubfileProvider> FolderSubfileProvider::make(const zkc::String &projectFolder)
{
    auto provider = std::make_shared<FolderSubfileProvider>();
    provider->_root = standardized(projectFolder);
    provider->_canonicalRoot = canonical(provider->_root);
    return provider;
}

FolderSubfileProvider::~FolderSubfileProvider()
{
    close();
}

void FolderSubfileProvider::close()
{
    std::map<zkc::String, std::shared_ptr<ParserSubfile>> subfiles;
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        subfiles.swap(_subfiles);
    }
    for (const auto &[path, subfile] : subfiles) {
        if (auto model = subfile->documentModel()) {
            model->setParseResults(nullptr);
            model->setParserSubfileOverride(nullptr);
        }
        subfile->setDocumentModel(nullptr);
    }
}

void FolderSubfileProvider::setGraphicsFolders(const std::vector<zkc::String> &folders)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _graphicsFolders = folders;
}

bool FolderSubfileProvider::_insideProject(const zkc::String &path) const
{
    if (_canonicalRoot.isEmpty()) {
        return false;
    }
    zkc::String real = canonical(path);
    zkc::String prefix =
        _canonicalRoot.hasSuffix(zkc::String("/")) ? _canonicalRoot : _canonicalRoot + zkc::String("/");
    return !real.isEmpty() && real.hasPrefix(prefix);
}

zkc::String FolderSubfileProvider::resolve(const zkc::String &name, const zkc::String &folder, bool relative,
                                           EQDDocumentIncludeFileType kind, const zkc::String &includingPath) const
{
    if (name.isEmpty() || name.indexOfCodepoint(0) != (unsigned long long)-1) {
        return zkc::String();
    }
    zkc::String base = _root;
    if (relative && !includingPath.isEmpty()) {
        base = includingPath.stringByDeletingLastPathComponent();
    }
    std::vector<zkc::String> bases = {joined(base, folder)};
    if (kind == EQDDocumentIncludeFileTypeImage) {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        for (const auto &graphicsFolder : _graphicsFolders) {
            bases.push_back(joined(_root, graphicsFolder));
        }
    }
    std::vector<zkc::String> extensions = extensionsForIncludeFileType(kind);
    for (const auto &from : bases) {
        zkc::String stem = standardized(joined(from, name));
        std::vector<zkc::String> candidates;
        for (const auto &extension : extensions) {
            candidates.push_back(stem + zkc::String(".") + extension);
        }
        candidates.push_back(stem);
        for (const auto &candidate : candidates) {
            if (zkc::isFileAtPath(candidate) && _insideProject(candidate)) {
                return candidate;
            }
        }
    }
    return zkc::String();
}

std::shared_ptr<ParserSubfile> FolderSubfileProvider::subfileForPath(const zkc::String &path)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    auto &slot = _subfiles[path];
    if (!slot) {
        slot = ParserSubfile::make(path);
    }
    return slot;
}

std::shared_ptr<DocumentModel> FolderSubfileProvider::openDocument(const zkc::String &path)
{
    zkc::String full = standardized(joined(_root, path));
    if (!zkc::isFileAtPath(full) || !_insideProject(full)) {
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _openDocumentLocked(full, subfileForPath(full));
}

std::shared_ptr<DocumentModel> FolderSubfileProvider::_openDocumentLocked(const zkc::String &path,
                                                                          const std::shared_ptr<ParserSubfile> &subfile)
{
    if (auto open = subfile->documentModel()) {
        return open;
    }
    zkc::ReadRefusal why = zkc::ReadRefusal::none;
    auto data = zkc::readDataFromPath(path, UINT64_MAX, &why);
    if (!data) {
        if (why == zkc::ReadRefusal::notRegular) {
            zkc::logNotRegularFileOnce(path);
        }
        return nullptr;
    }
    zkc::String text(std::string(reinterpret_cast<const char *>(data->bytes()), data->length()));
    auto model = DocumentModel::make(text, documentModelKindForPath(path));
    auto document = DocumentCommon::make(path);
    document->addWorkspaceController(shared_from_this());
    model->setDocumentCommon(document);
    model->setParserSubfileOverride(subfile);
    subfile->setDocumentModel(model);
    // Set up before the parse, so that a document that includes this one
    // back finds it open and does not open it again.
    reparseModel(model);
    return model;
}

std::shared_ptr<ParserSubfileScope>
FolderSubfileProvider::tryCreateSubfileScope(const zkc::String &name, const zkc::String &folder, bool relative,
                                             const std::shared_ptr<DocumentModelLocation> &location,
                                             EQDDocumentIncludeFileType kind,
                                             const std::shared_ptr<ParserSubfile> &parent)
{
    zkc::String path = resolve(name, folder, relative, kind, parent ? parent->path() : zkc::String());
    if (path.isEmpty()) {
        return nullptr;
    }
    std::shared_ptr<ParserSubfile> subfile;
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        subfile = subfileForPath(path);
        if (isTextIncludeFileType(kind) && kind != EQDDocumentIncludeFileTypeNone) {
            _openDocumentLocked(path, subfile);
        }
    }
    auto scope = std::make_shared<ParserSubfileScope>();
    scope->safeInit(location, subfile);
    return scope;
}

} // namespace qd
