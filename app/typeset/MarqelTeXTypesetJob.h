#pragma once

#include <optional>

#include "app/typeset/LocalTypesetJob.h"

#include <memory>

namespace zkc {
class Data;
}
namespace zkt {
class Bibtex;
class FileSystemProxy;
class Indexer;
class Tex;
class TexJob;
} // namespace zkt

namespace qd {

// The built-in tools of one typeset channel: the engine, BibTeX and the
// index processor, shared by every engine job of that channel.
struct MarqelTeXToolbox {
    std::shared_ptr<zkt::Tex> engine;
    std::shared_ptr<zkt::Bibtex> bibtex;
    std::shared_ptr<zkt::Indexer> indexer;
};

// The local typeset job whose operations run the built-in engine, BibTeX and
// index processor, all reading and writing through the engine's file system.
class MarqelTeXTypesetJob : public LocalTypesetJob {
public:
    static std::shared_ptr<MarqelTeXTypesetJob> create(const std::shared_ptr<ITypesetFileSet> &fileSet,
                                                       const std::shared_ptr<TypesetConfig> &config,
                                                       const std::shared_ptr<MarqelTeXToolbox> &toolbox,
                                                       const std::shared_ptr<zkt::TexJob> &texJob);

    void init(const std::shared_ptr<ITypesetFileSet> &fileSet, const std::shared_ptr<TypesetConfig> &config,
              const std::shared_ptr<MarqelTeXToolbox> &toolbox, const std::shared_ptr<zkt::TexJob> &texJob);

    // The untitled document's text reaches the engine through its own layer.
    void prepareRootFile() override {}
    // "qdt." and the SHA-512 of the file as the engine sees it, or the
    // missing-file marker.
    zkc::String fileHash(const zkc::String &path) override;
    // The engine keeps every file it writes in its own layer, named as beside
    // the root file: a hidden folder on disk plays no part.
    zkc::String intermediateDirectory() const override { return workingDirectory(); }
    // The engine needs a deep stack whichever planner runs the job.
    uint64_t threadStackSize() const override;

    std::shared_ptr<zkt::TexJob> texJob() const { return _texJob; }
    std::shared_ptr<MarqelTeXToolbox> toolbox() const { return _toolbox; }
    std::shared_ptr<zkt::Tex> tex() const;
    std::shared_ptr<zkt::Bibtex> bibtex() const;
    std::shared_ptr<zkt::Indexer> indexer() const;
    std::shared_ptr<zkt::FileSystemProxy> fileSystemProxy() const;
    // The file's contents through the engine's file system: by its path
    // relative to the typeset file's folder first, then by its full path.
    std::shared_ptr<zkc::Data> fileContentsForHash(const zkc::String &path) const;
    // The same file's SHA-512, read in pieces (a file of any size costs one
    // piece of memory); nothing when the engine cannot read it.
    std::optional<zkc::Data> fileDigestForHash(const zkc::String &path) const;
    // Whether fileContentsForHash would find the file, without reading it.
    bool fileExistsForHash(const zkc::String &path) const;

private:
    std::shared_ptr<MarqelTeXToolbox> _toolbox;
    std::shared_ptr<zkt::TexJob> _texJob;
};

} // namespace qd
