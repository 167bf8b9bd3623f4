#pragma once

#include "app/workspace/WorkspaceServices.h"
#include "core/text/String.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qd {

class IWorkspaceFileSystemProxy;
class LocalTypesetJob;
class MarqelTeXToolbox;
class TypesetConfigAutosensor;
class TypesetSettings;

// The configuration source of a project: keeps the inputs (scope traits,
// typeset settings, local build script, subfile extensions) and makes the
// configuration from them again when one is asked for after a change.
class AutosensedTypesetConfigSource : public TypesetConfigSource {
public:
    AutosensedTypesetConfigSource();

    void setScopeTraits(const std::shared_ptr<ScopeTraits> &traits) override;
    void setTypesetSettings(const std::shared_ptr<TypesetSettings> &settings) override;
    void setLocalBuildScriptExists(bool exists) override;
    void setSubfileExtensions(const std::set<zkc::String> &extensions) override;
    std::shared_ptr<TypesetConfig> currentConfig() override;
    bool liveTypesetAvailable() override;
    void setShellEscapeCallback(std::function<void()> callback) override;

private:
    std::shared_ptr<TypesetConfigAutosensor> _sensor;
};

// Where the built-in engine finds its format, its pack of TeX inputs and its
// own driver files. By default in the resource folder: "formats/latex.dgst",
// the pack's files in the folder itself, and "tex".
struct BuiltInEngineResources {
    zkc::String formatFile;
    zkc::String packFolder;
    zkc::String driverFolder;
};

// The typeset controller of one project, as far as the built-in engine goes:
// saves through its delegate, snapshots the open documents' texts on the
// main thread, then runs the built-in engine's job on its own thread with
// the project's files read through one channel: its writable layer, the
// workspace's file proxy, the project's files through their file system,
// the engine's driver files and the pack of TeX inputs. The PDF is written
// beside the root file. Other engines are not run here.
class TypesetController : public ITypesetController, public std::enable_shared_from_this<TypesetController> {
public:
    static std::shared_ptr<TypesetController> create(const std::shared_ptr<TypesetSettings> &settings,
                                                     const std::shared_ptr<TypesetControllerDelegate> &delegate,
                                                     const std::shared_ptr<IWorkspaceFileSystemProxy> &proxy);
    ~TypesetController() override;

    static void setEngineResources(const BuiltInEngineResources &resources);
    static BuiltInEngineResources engineResources();

    void setTypesetInputs(const TypesetInputs &inputs) override;
    void setChangeGeneration(int64_t generation) override;
    void typesetIfAutomatic() override;
    void cancel() override;
    std::shared_ptr<TypesetConfigSource> configSource() override { return _configSource; }
    // True when no typeset has finished since the last edit.
    bool pdfGenerationPending() override;
    void writePDF(std::function<void()> completion) override;
    void typeset() override;
    void liveTypeset(const LiveTypesetRequest &request) override;
    void writePDFToItem(const std::shared_ptr<FileSystemItem> &item,
                        std::function<void(std::shared_ptr<zkc::BaseError<>>)> completion) override;
    void cancelPDFWrite() override;
    // The built-in engine's writable layer as the last job left it (no
    // catch-up run); a new empty layer before any job.
    void callWithUpdatedIntermediate(
        std::function<void(std::shared_ptr<zkt::ReadWriteFileSystemProxy>)> callback) override;

    // The live preview request kept last.
    LiveTypesetRequest liveRequest();
    // The job started last (for tests and diagnostics).
    std::shared_ptr<LocalTypesetJob> lastJob();
    std::shared_ptr<IWorkspaceFileSystemProxy> fileSystemProxy() const { return _proxy; }

private:
    // Main thread: after the save, snapshot and start. `extraItems` get the
    // PDF too; `done` hears the job's end on the main queue.
    void _typesetThen(std::vector<std::shared_ptr<FileSystemItem>> extraItems,
                      std::function<void(std::shared_ptr<zkc::BaseError<>>)> done);
    void _start(const std::vector<std::shared_ptr<FileSystemItem>> &extraItems,
                std::function<void(std::shared_ptr<zkc::BaseError<>>)> done);
    std::shared_ptr<MarqelTeXToolbox> _channel(std::shared_ptr<zkc::BaseError<>> &error);

    std::mutex _mutex;
    std::weak_ptr<TypesetControllerDelegate> _delegate;
    std::shared_ptr<IWorkspaceFileSystemProxy> _proxy;
    std::shared_ptr<TypesetSettings> _settings;
    std::shared_ptr<AutosensedTypesetConfigSource> _configSource;
    TypesetInputs _inputs;
    LiveTypesetRequest _liveRequest;
    int64_t _changeGeneration = 0;
    int64_t _typesetGeneration = -1;
    std::shared_ptr<LocalTypesetJob> _job;
    std::shared_ptr<LocalTypesetJob> _pdfJob;
    struct Channel;
    std::shared_ptr<Channel> _engineChannel;
};

} // namespace qd
