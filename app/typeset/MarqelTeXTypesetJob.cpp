#include "app/typeset/MarqelTeXTypesetJob.h"

#include "app/typeset/TypesetDigests.h"
#include "app/typeset/Typesetter.h"
#include "core/base/Data.h"
#include "core/base/Log.h"
#include "core/base/Path.h"
#include "engine/bibliography/bibtex/Bibtex.h"
#include "engine/bibliography/makeindex/Indexer.h"
#include "engine/files/FileSystemProxy.h"
#include "engine/tex/driver/ZKTex.h"

namespace qd {

std::shared_ptr<MarqelTeXTypesetJob> MarqelTeXTypesetJob::create(const std::shared_ptr<ITypesetFileSet> &fileSet,
                                                                 const std::shared_ptr<TypesetConfig> &config,
                                                                 const std::shared_ptr<MarqelTeXToolbox> &toolbox,
                                                                 const std::shared_ptr<zkt::TexJob> &texJob)
{
    auto job = std::make_shared<MarqelTeXTypesetJob>();
    job->init(fileSet, config, toolbox, texJob);
    return job;
}

void MarqelTeXTypesetJob::init(const std::shared_ptr<ITypesetFileSet> &fileSet,
                               const std::shared_ptr<TypesetConfig> &config,
                               const std::shared_ptr<MarqelTeXToolbox> &toolbox,
                               const std::shared_ptr<zkt::TexJob> &texJob)
{
    LocalTypesetJob::init(fileSet, config);
    _toolbox = toolbox;
    _texJob = texJob;
}

uint64_t MarqelTeXTypesetJob::threadStackSize() const
{
    return Typesetter::engineJobStackSize;
}

std::shared_ptr<zkt::Tex> MarqelTeXTypesetJob::tex() const
{
    return _toolbox ? _toolbox->engine : nullptr;
}

std::shared_ptr<zkt::Bibtex> MarqelTeXTypesetJob::bibtex() const
{
    return _toolbox ? _toolbox->bibtex : nullptr;
}

std::shared_ptr<zkt::Indexer> MarqelTeXTypesetJob::indexer() const
{
    return _toolbox ? _toolbox->indexer : nullptr;
}

std::shared_ptr<zkt::FileSystemProxy> MarqelTeXTypesetJob::fileSystemProxy() const
{
    auto engine = tex();
    auto paths = engine ? engine->searchPaths() : nullptr;
    return paths ? paths->fileSystemProxy() : nullptr;
}

namespace {

// The path relative to the typeset file's folder, as the engine names the
// file, or empty.
zkc::String relativeToFolder(const zkc::String &path, const zkc::String &typesetFilePath)
{
    zkc::String relative = path;
    zkc::String folder = typesetFilePath.stringByDeletingLastPathComponent();
    if (!folder.isEmpty() && relative.hasPrefix(folder))
        relative = relative.substringFromIndex(folder.length());
    if (relative.hasPrefix("/"))
        relative = relative.substringFromIndex(1);
    return relative;
}

} // namespace

std::shared_ptr<zkc::Data> MarqelTeXTypesetJob::fileContentsForHash(const zkc::String &path) const
{
    if (path.isEmpty())
        return nullptr;
    auto proxy = fileSystemProxy();
    if (!proxy) {
        zkc::error("MarqelTeXBaseOperation::contentsAtPathExtendedEncoding: fs proxy was nil");
        return nullptr;
    }
    zkc::String relative = relativeToFolder(path, typesetFilePath());
    if (!relative.isEmpty())
        if (auto data = proxy->contentsOfFile(zkc::Path(relative)))
            return data;
    return proxy->contentsOfFile(zkc::Path(path));
}

std::optional<zkc::Data> MarqelTeXTypesetJob::fileDigestForHash(const zkc::String &path) const
{
    auto proxy = path.isEmpty() ? nullptr : fileSystemProxy();
    if (!proxy)
        return std::nullopt;
    zkc::String relative = relativeToFolder(path, typesetFilePath());
    if (!relative.isEmpty())
        if (auto digest = proxy->sha512OfFile(zkc::Path(relative)))
            return digest;
    return proxy->sha512OfFile(zkc::Path(path));
}

bool MarqelTeXTypesetJob::fileExistsForHash(const zkc::String &path) const
{
    auto proxy = path.isEmpty() ? nullptr : fileSystemProxy();
    if (!proxy)
        return false;
    zkc::String relative = relativeToFolder(path, typesetFilePath());
    return (!relative.isEmpty() && proxy->fileOpens(zkc::Path(relative))) || proxy->fileOpens(zkc::Path(path));
}

zkc::String MarqelTeXTypesetJob::fileHash(const zkc::String &path)
{
    // Streamed: an \input of a file of many gigabytes is never held whole.
    auto digest = fileDigestForHash(path);
    if (!digest)
        return missingFileMarker();
    return zkc::String("qdt.") + zkc::String(digest->hexString()).lowercaseString();
}

} // namespace qd
