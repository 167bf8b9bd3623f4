#pragma once

#include "app/typeset/TypesetLog.h"
#include "app/typeset/TypesetOperation.h"

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zkt {
class Bibtex;
class BibtexJob;
class FileSystemProxy;
class Indexer;
struct IndexerJob;
class Tex;
class TexJob;
} // namespace zkt

namespace qd {

class BibliographyRun;
class IndexerRun;
class MarqelTeXTypesetJob;

// The names inside every "\command{...}" of a TeX control file's text
// (\bibdata, \@input...), split at commas and trimmed.
std::vector<zkc::String> texCommandArguments(const std::string &text, const std::string &command);

// The base of the steps that run the built-in tools: ties a step to a
// built-in engine job, reads files through the job's engine file system and
// turns missing input files into advice on which bundle to download.
class MarqelTeXBaseOperation : public TypesetOperation {
public:
    zkc::String displayName() const override { return "MarqelTeXBaseOperation"; }
    // The file through the engine's file system (decoded as UTF-8), else from
    // disk in the given encoding.
    zkc::String contentsAtPathExtendedEncoding(const zkc::String &path, uint32_t encoding) override;

    void initWithMarqelTeXJob(const std::shared_ptr<MarqelTeXTypesetJob> &job);
    // One issue per bundle that holds any of the missing files, bundles and
    // names in string order; files no bundle holds give nothing.
    static TypesetIssueList missingFileIssues(const std::set<zkc::String> &missingFiles);

protected:
    std::shared_ptr<MarqelTeXTypesetJob> engineJob() const;
    // Empties the file in the engine's writable layer (its bytes freed).
    void emptyLayerFile(const zkc::String &path);

private:
    std::shared_ptr<zkt::FileSystemProxy> _fileSystemProxy;
};

// One run of the built-in engine on the job's prepared engine job.
class MarqelTeXTypesetOperation : public MarqelTeXBaseOperation {
public:
    void initWithJob(const std::shared_ptr<MarqelTeXTypesetJob> &job);

    zkc::String displayName() const override { return "MarqelTeXTypesetOperation"; }
    void execute() override;
    std::vector<OperationInputFile> inputFiles() override;
    std::vector<OperationOutputFile> outputFiles() override;
    void cancel() override;
    void setRunIndex(uint64_t count) override { _operationNumber = count; }

    // The last run of a built-in job: the one whose pages are written as PDF.
    void setFinalPass() { _finalPass = true; }
    bool isFinalPass() const { return _finalPass; }

private:
    uint64_t _operationNumber = 0;
    std::shared_ptr<zkt::Tex> _tex;
    std::shared_ptr<zkt::TexJob> _texJob;
    bool _finalPass = false;
    // A cancelled operation runs the engine no more.
    std::atomic<bool> _cancelRequested{false};
};

// One run of the built-in BibTeX for one bibliography of the project.
class MarqelTeXBibliographyOperation : public MarqelTeXBaseOperation {
public:
    void initWithJobAndRun(const std::shared_ptr<MarqelTeXTypesetJob> &job,
                           const std::shared_ptr<BibliographyRun> &run);

    zkc::String displayName() const override { return "MarqelTeXBibliographyOperation"; }
    void execute() override;
    // The run's .aux, then the databases and the style it names that lie in
    // the project, so that editing either reruns the bibliography.
    std::vector<OperationInputFile> inputFiles() override;
    std::vector<OperationOutputFile> outputFiles() override;
    bool controlFileExists() override;
    // Stops BibTeX: the run going on ends at its next step (its log says
    // so), or at once when it has yet to begin.
    void cancel() override;

    // The name handed to BibTeX, relative to the job's folder.
    zkc::String auxBase() const { return _auxBase; }
    zkc::String basePath();

private:
    std::shared_ptr<zkt::Bibtex> _bibtex;
    // The one run this operation asks for; made with the operation so that
    // a cancel before the run starts reaches it too.
    std::shared_ptr<zkt::BibtexJob> _bibtexJob;
    std::shared_ptr<BibliographyRun> _bibliographyRun;
    zkc::String _auxBase;
    zkc::String _basePath;
};

// One run of the built-in index processor for one index of the project.
class MarqelTeXIndexingOperation : public MarqelTeXBaseOperation {
public:
    void initWithJobAndRun(const std::shared_ptr<MarqelTeXTypesetJob> &job, const std::shared_ptr<IndexerRun> &run);

    zkc::String displayName() const override { return "MarqelTeXIndexingOperation"; }
    void execute() override;
    std::vector<OperationInputFile> inputFiles() override;
    std::vector<OperationOutputFile> outputFiles() override { return {}; }
    bool controlFileExists() override;

    std::shared_ptr<zkt::IndexerJob> indexerJob() const { return _indexerJob; }
    zkc::String basePath();

private:
    std::shared_ptr<zkt::IndexerJob> _indexerJob;
    std::shared_ptr<zkt::Indexer> _indexer;
    std::shared_ptr<IndexerRun> _indexerRun;
    zkc::String _basePath;
};

} // namespace qd
