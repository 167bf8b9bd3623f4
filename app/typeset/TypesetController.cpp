#include "app/typeset/TypesetController.h"

#include "app/core/Settings.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemTypesetAdapter.h"
#include "app/typeset/AtomicPdfWriterContext.h"
#include "app/typeset/MarqelTeXTypesetJob.h"
#include "app/typeset/TypesetConfig.h"
#include "app/typeset/TypesetResult.h"
#include "app/typeset/Typesetter.h"
#include "app/workspace/TypesetParams.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceFileSystemProxy.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/Resources.h"
#include "core/queue/Queue.h"
#include "engine/bibliography/ProxyBibliographyFileAccess.h"
#include "engine/bibliography/bibtex/MarqelBibTeXContainer.h"
#include "engine/bibliography/makeindex/MarqelIndexer.h"
#include "engine/files/BlobbedPackfile.h"
#include "engine/files/FileSystemProxy.h"
#include "engine/files/ReadWriteFileSystemProxy.h"
#include "engine/tex/driver/DriverFilesProvider.h"
#include "engine/tex/driver/SearchPaths.h"
#include "engine/tex/driver/ZKTex.h"

namespace qd {

// ----- configuration source

AutosensedTypesetConfigSource::AutosensedTypesetConfigSource()
    : _sensor(std::make_shared<TypesetConfigAutosensor>())
{
    _sensor->setExternalToolsAvailable(Typesetter::shared()->supportsExternalTools());
}

void AutosensedTypesetConfigSource::setScopeTraits(const std::shared_ptr<ScopeTraits> &traits)
{
    _sensor->setScopeTraits(traits);
}

void AutosensedTypesetConfigSource::setTypesetSettings(const std::shared_ptr<TypesetSettings> &settings)
{
    _sensor->setTypesetSettings(settings);
}

void AutosensedTypesetConfigSource::setLocalBuildScriptExists(bool exists) { _sensor->setLocalBuildScriptExists(exists); }

void AutosensedTypesetConfigSource::setSubfileExtensions(const std::set<zkc::String> &extensions)
{
    _sensor->setProjectFileExtensions(extensions);
}

std::shared_ptr<TypesetConfig> AutosensedTypesetConfigSource::currentConfig()
{
    auto config = _sensor->config();
    return config ? config : std::make_shared<TypesetConfig>();
}

bool AutosensedTypesetConfigSource::liveTypesetAvailable() { return _sensor->liveTypesetAvailable(); }

void AutosensedTypesetConfigSource::setShellEscapeCallback(std::function<void()> callback)
{
    _sensor->setShellEscapePromptHandler(std::move(callback));
}

// ----- the documents a job typesets, as they were when it started

namespace {

std::mutex &resourcesMutex()
{
    static std::mutex mutex;
    return mutex;
}

BuiltInEngineResources &givenResources()
{
    static auto *resources = new BuiltInEngineResources();
    return *resources;
}

// One document as it stood on the main thread when the job was asked for.
class SnapshotDocument : public ITypesetDocument {
public:
    SnapshotDocument(const std::shared_ptr<DocumentCommon> &document, const std::shared_ptr<Workspace> &workspace)
    {
        _path = document->path();
        _typesettablePath = document->typesettablePath(workspace, 0);
        _viewable = document->isViewable();
        if (auto model = document->documentModel()) {
            _source = model->typesettableSource();
            _text = model->textWithoutAttachmentCharacters();
        }
    }
    zkc::String path() const override { return _path; }
    zkc::String typesettablePath(const std::shared_ptr<ITypesetWorkspace> &, TypesetBehaviour) const override
    {
        return _typesettablePath;
    }
    zkc::String typesettableSource() const override { return _source; }
    zkc::String textWithoutObjectReplacementCharacters() const override { return _text; }
    bool isViewable() const override { return _viewable; }
    std::shared_ptr<zkc::Data> encodedData() const override { return nullptr; }

private:
    zkc::String _path, _typesettablePath, _source, _text;
    bool _viewable = false;
};

class SnapshotFileSet : public ITypesetFileSet {
public:
    std::vector<std::shared_ptr<ITypesetDocument>> docs;
    std::shared_ptr<Workspace> space;
    std::vector<std::shared_ptr<ITypesetDocument>> documents() const override { return docs; }
    std::shared_ptr<ITypesetWorkspace> workspace() const override { return space; }
};

} // namespace

// The built-in engine's tools and the files they share, kept from job to job.
struct TypesetController::Channel {
    std::shared_ptr<zkt::ReadWriteFileSystemProxy> scratch;
    std::shared_ptr<FileSystemTypesetAdapter> projectFiles;
    std::shared_ptr<zkt::FileSystemProxy> files;
    std::shared_ptr<zkt::FileAccessSet> access;
    std::shared_ptr<MarqelTeXToolbox> toolbox;
};

void TypesetController::setEngineResources(const BuiltInEngineResources &resources)
{
    std::lock_guard<std::mutex> lock(resourcesMutex());
    givenResources() = resources;
}

BuiltInEngineResources TypesetController::engineResources()
{
    BuiltInEngineResources resources;
    {
        std::lock_guard<std::mutex> lock(resourcesMutex());
        resources = givenResources();
    }
    if (resources.formatFile.isEmpty()) {
        resources.formatFile = zkc::pathForResourceFile(zkc::String("formats/latex.dgst"));
    }
    if (resources.packFolder.isEmpty()) {
        // The pack's two files lie in the resource folder itself.
        resources.packFolder = zkc::resourcePath();
    }
    if (resources.driverFolder.isEmpty()) {
        resources.driverFolder = zkc::pathForResourceFolder(zkc::String("tex"));
    }
    return resources;
}

std::shared_ptr<TypesetController> TypesetController::create(const std::shared_ptr<TypesetSettings> &settings,
                                                             const std::shared_ptr<TypesetControllerDelegate> &delegate,
                                                             const std::shared_ptr<IWorkspaceFileSystemProxy> &proxy)
{
    auto controller = std::make_shared<TypesetController>();
    controller->_settings = settings;
    controller->_delegate = delegate;
    controller->_proxy = proxy;
    controller->_configSource = std::make_shared<AutosensedTypesetConfigSource>();
    controller->_configSource->setTypesetSettings(settings);
    return controller;
}

TypesetController::~TypesetController()
{
    if (_job) {
        _job->cancel();
    }
}

void TypesetController::setTypesetInputs(const TypesetInputs &inputs)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _inputs = inputs;
}

void TypesetController::setChangeGeneration(int64_t generation)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _changeGeneration = generation;
}

bool TypesetController::pdfGenerationPending()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _typesetGeneration != _changeGeneration;
}

void TypesetController::typesetIfAutomatic()
{
    std::shared_ptr<TypesetConfig> config;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        config = _inputs.config;
        if (_job && _job->isRunning()) {
            return;
        }
    }
    if (config && config->params() && config->params()->behaviour() == 1) {
        typeset();
    }
}

void TypesetController::cancel()
{
    std::shared_ptr<LocalTypesetJob> job;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        job = _job;
    }
    if (job) {
        job->cancel();
    }
}

void TypesetController::cancelPDFWrite()
{
    std::shared_ptr<LocalTypesetJob> job;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        job = _pdfJob;
    }
    if (job) {
        job->cancel();
    }
}

void TypesetController::typeset() { _typesetThen({}, nullptr); }

void TypesetController::callWithUpdatedIntermediate(
    std::function<void(std::shared_ptr<zkt::ReadWriteFileSystemProxy>)> callback)
{
    std::shared_ptr<zkt::ReadWriteFileSystemProxy> layer;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        layer = _engineChannel ? _engineChannel->scratch : nullptr;
    }
    if (!layer) {
        layer = zkt::ReadWriteFileSystemProxy::create();
    }
    if (callback) {
        callback(layer);
    }
}

void TypesetController::writePDF(std::function<void()> completion)
{
    if (!pdfGenerationPending()) {
        if (completion) {
            completion();
        }
        return;
    }
    _typesetThen({}, [completion](std::shared_ptr<zkc::BaseError<>>) {
        if (completion) {
            completion();
        }
    });
}

void TypesetController::writePDFToItem(const std::shared_ptr<FileSystemItem> &item,
                                       std::function<void(std::shared_ptr<zkc::BaseError<>>)> completion)
{
    _typesetThen({item}, std::move(completion));
}

void TypesetController::liveTypeset(const LiveTypesetRequest &request)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _liveRequest = request;
}

LiveTypesetRequest TypesetController::liveRequest()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _liveRequest;
}

std::shared_ptr<LocalTypesetJob> TypesetController::lastJob()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _job;
}

void TypesetController::_typesetThen(std::vector<std::shared_ptr<FileSystemItem>> extraItems,
                                     std::function<void(std::shared_ptr<zkc::BaseError<>>)> done)
{
    std::weak_ptr<TypesetController> weak = shared_from_this();
    auto start = [weak, extraItems, done] {
        if (auto self = weak.lock()) {
            self->_start(extraItems, done);
        } else if (done) {
            done(zkc::makeError("The project was closed before its typeset began"));
        }
    };
    if (auto delegate = _delegate.lock()) {
        delegate->saveIfPossibleAndCall(start);
    } else {
        start();
    }
}

std::shared_ptr<MarqelTeXToolbox> TypesetController::_channel(std::shared_ptr<zkc::BaseError<>> &error)
{
    if (_engineChannel) {
        return _engineChannel->toolbox;
    }
    auto resources = engineResources();
    auto format = zkc::readDataFromPath(resources.formatFile);
    auto [pack, packError] = zkt::openShippedPack(resources.packFolder);
    if (!format || !pack) {
        error = zkc::makeError(zkc::String("The built-in engine's format or its TeX inputs are missing: ") +
                               resources.formatFile + ", " + resources.packFolder);
        return nullptr;
    }
    auto channel = std::make_shared<Channel>();
    channel->scratch = zkt::ReadWriteFileSystemProxy::create();
    channel->projectFiles = std::make_shared<FileSystemTypesetAdapter>();
    // What the engine writes stays in its layer; open documents come from
    // the editors; every other file of the project from its file system;
    // then the engine's own files and the TeX inputs.
    std::vector<std::shared_ptr<zkt::IFileSystemProxyProvider>> providers = {channel->scratch};
    if (_proxy) {
        providers.push_back(_proxy);
    }
    providers.push_back(channel->projectFiles);
    zkc::String drivers = zkt::DriverFilesProvider::driverFolder(resources.driverFolder);
    if (!drivers.isEmpty()) {
        providers.push_back(std::make_shared<zkt::DriverFilesProvider>(drivers));
    }
    providers.push_back(pack);
    channel->files = zkt::FileSystemProxy::create();
    if (auto failure = channel->files->init(providers)) {
        error = failure;
        return nullptr;
    }
    zkc::Path inputs = zkt::packfileResourcePath().pathByAppendingComponent(zkc::String("tex"));
    zkc::Path fonts = zkt::packfileResourcePath().pathByAppendingComponent(zkc::String("fonts"));
    zkc::Path here = zkc::Path::fromString(zkc::String("."));
    auto searchPaths = std::make_shared<zkt::SearchPaths>(channel->files, std::vector<zkc::Path>{here, fonts, inputs},
                                                          std::vector<zkc::Path>{here, inputs, fonts},
                                                          std::vector<zkc::Path>{here, inputs});
    channel->access = std::make_shared<zkt::FileAccessSet>(searchPaths, nullptr, channel->projectFiles);
    zkt::ZKTexConfig config;
    config.fileAccessSet = channel->access;
    config.format = format;
    auto [engine, engineError] = zkt::ZKTex::make(config);
    if (!engine) {
        error = engineError ? engineError : zkc::makeError("The built-in engine could not be made");
        return nullptr;
    }
    channel->toolbox = std::make_shared<MarqelTeXToolbox>();
    channel->toolbox->engine = engine;
    auto bibliographyFiles = std::make_shared<zkt::ProxyBibliographyFileAccess>(channel->files);
    channel->toolbox->bibtex = zkt::MarqelBibTeXContainer::create(bibliographyFiles);
    channel->toolbox->indexer = zkt::MarqelIndexer::create(bibliographyFiles);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _engineChannel = channel;
    }
    return channel->toolbox;
}

void TypesetController::_start(const std::vector<std::shared_ptr<FileSystemItem>> &extraItems,
                               std::function<void(std::shared_ptr<zkc::BaseError<>>)> done)
{
    auto fail = [done](const std::shared_ptr<zkc::BaseError<>> &error) {
        zkc::error("TypesetController::typeset: ", error->description());
        if (done) {
            done(error);
        }
    };
    TypesetInputs inputs;
    int64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        inputs = _inputs;
        generation = _changeGeneration;
        if (_job && _job->isRunning()) {
            _job->cancel();
        }
    }
    auto config = inputs.config ? inputs.config : _configSource->currentConfig();
    if (!config || !config->params() || !isBuiltInEngine(config->params()->typesetEngine())) {
        fail(zkc::makeError("Only the built-in engine typesets here"));
        return;
    }
    // A typeset the user starts, or one that writes the PDF, runs whole with
    // the final pass that writes the PDF, also in a project set to typeset
    // live: the live road runs one pass without it.
    if (config->params()->behaviour() == 2) {
        auto [whole, copyError] =
            TypesetConfig::create(config->params(), config->autosensed(), config->skipWhenUnchanged());
        if (whole) {
            whole->params()->setBehaviour(0);
            config = whole;
        }
    }
    auto fileSet = std::make_shared<SnapshotFileSet>();
    fileSet->space = inputs.fileSet ? inputs.fileSet->workspace() : nullptr;
    if (inputs.fileSet) {
        for (const auto &document : inputs.fileSet->documents()) {
            if (document) {
                fileSet->docs.push_back(std::make_shared<SnapshotDocument>(document, fileSet->space));
            }
        }
    }
    if (fileSet->docs.empty() || fileSet->docs.front()->path().isEmpty()) {
        fail(zkc::makeError("There is no root file to typeset"));
        return;
    }
    // The engine sees the editors' texts as they are now, taken here on
    // the main thread where they are edited.
    if (_proxy) {
        _proxy->refreshOpenDocuments();
    }
    std::shared_ptr<zkc::BaseError<>> error;
    auto toolbox = _channel(error);
    if (!toolbox) {
        fail(error);
        return;
    }
    zkc::String rootPath = fileSet->docs.front()->typesettablePath(fileSet->space, 0);
    auto texJob = zkt::TexJob::make(rootPath, 0, {}, nullptr);
    std::vector<std::shared_ptr<FileSystemItem>> destinations;
    if (auto pdf = fileSet->rootItem()) {
        destinations.push_back(pdf);
    }
    destinations.insert(destinations.end(), extraItems.begin(), extraItems.end());
    auto written = std::make_shared<std::atomic<unsigned long>>(0);
    attachPdfWriter(*texJob, destinations, _engineChannel->access, written, fileSet->space);
    auto job = MarqelTeXTypesetJob::create(fileSet, config, toolbox, texJob);
    if (!job) {
        fail(zkc::makeError("The built-in engine's job could not be made"));
        return;
    }
    job->seedFileHashes(false);
    // The planner of the built-in tools, whichever the process plans others with.
    job->setTypesetter(std::make_shared<Typesetter>());
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _job = job;
        _pdfJob = job;
    }
    std::weak_ptr<TypesetController> weak = shared_from_this();
    size_t wanted = destinations.size();
    job->startWithCompletionHandler([weak, done, generation, written, wanted](std::shared_ptr<TypesetJob> finished) {
        zkc::Queue::mainQueue()->async([weak, done, generation, written, wanted, finished] {
            auto self = weak.lock();
            std::shared_ptr<zkc::BaseError<>> failure;
            bool completed = finished && finished->status() == kCompleted;
            if (!completed) {
                failure = zkc::makeError("The typeset did not complete");
            } else if (written->load() < wanted) {
                failure = zkc::makeError("The PDF could not be written");
            }
            if (self) {
                std::shared_ptr<TypesetControllerDelegate> delegate = self->_delegate.lock();
                if (completed) {
                    std::lock_guard<std::mutex> lock(self->_mutex);
                    self->_typesetGeneration = generation;
                }
                if (delegate) {
                    auto result = finished ? finished->result() : nullptr;
                    delegate->typesetLogDidChange(result ? result->log() : nullptr, zkc::String());
                    if (completed && !failure) {
                        auto root = finished->fileSet() ? finished->fileSet()->rootDocument() : nullptr;
                        zkc::String source = root ? root->typesettablePath(nullptr, 0) : zkc::String();
                        delegate->typesetOutputDidChange(
                            source.stringByDeletingPathExtension().stringByAppendingPathExtension("pdf"));
                    }
                    delegate->typesetJobDidComplete(finished);
                }
            }
            if (done) {
                done(failure);
            }
        });
    });
}

} // namespace qd
