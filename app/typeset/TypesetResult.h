#pragma once

#include "app/typeset/TypesetLog.h"
#include "core/text/String.h"

#include <memory>

namespace zkc {
class TemporaryFileSystemItem;
}
namespace zkt {
class TexResult;
}

namespace qd {

class DisplayablePDF;

// The document a typeset produced: a PDF at a path, possibly held in a
// temporary file, and the built-in engine's own result of the run.
class TypesetOutput : public std::enable_shared_from_this<TypesetOutput> {
public:
    static std::shared_ptr<TypesetOutput> make();
    virtual ~TypesetOutput() = default;

    // The temporary item's path when one is set, else the stored path.
    zkc::String path() const;
    void setPath(const zkc::String &path) { _path = path; }
    // The root file's path with the extension "pdf", or "PDF" when only that
    // file exists; empty for an empty root path.
    void setPathFromRootFile(const zkc::String &rootFilePath);
    virtual bool exists() const;
    bool isSameAs(const TypesetOutput &other) const;
    void setTemporaryItem(const std::shared_ptr<zkc::TemporaryFileSystemItem> &item) { _temporaryItem = item; }
    void clearTemporaryItem() { _temporaryItem.reset(); }
    bool hasTemporaryItem() const { return _temporaryItem != nullptr; }
    std::shared_ptr<zkt::TexResult> texResult() const { return _texResult; }
    void setTexResult(const std::shared_ptr<zkt::TexResult> &result) { _texResult = result; }
    // The PDF opened for display; empty (and logged) when it cannot be opened.
    std::shared_ptr<DisplayablePDF> displayableOutput() const;

private:
    zkc::String _path;
    std::shared_ptr<zkt::TexResult> _texResult;
    std::shared_ptr<zkc::TemporaryFileSystemItem> _temporaryItem;
};

// What a typeset job hands back: its log and its output.
class TypesetResult : public std::enable_shared_from_this<TypesetResult> {
public:
    virtual ~TypesetResult() = default;

    virtual void init();
    virtual std::shared_ptr<TypesetLog> log() const { return _log; }
    virtual std::shared_ptr<TypesetOutput> output() const { return _output; }
    virtual zkc::String firstText() const { return _firstText; }
    virtual bool isFlagSet() const { return _flag; }
    virtual void setFlag(bool flag) { _flag = flag; }
    virtual zkc::String secondText() const { return _secondText; }
    virtual void setSecondText(const zkc::String &text) { _secondText = text; }
    virtual zkc::String message() const { return _message; }
    virtual void setMessage(const zkc::String &text) { _message = text; }
    virtual std::shared_ptr<zkt::TexResult> texResult() const;
    virtual void setTexResult(const std::shared_ptr<zkt::TexResult> &result);
    // Same outputs, and every error and warning of this result's log is in
    // the other's.
    virtual bool isEquivalentTo(const TypesetResult &other) const;

    // The names other callers use: the engine result and the no-data flag.
    std::shared_ptr<zkt::TexResult> engineResult() const { return texResult(); }
    void setEngineResult(const std::shared_ptr<zkt::TexResult> &result) { setTexResult(result); }
    void setNoResultData(bool flag) { setFlag(flag); }
    // The last bibliography tool's log text.
    zkc::String bibliographyLog() const { return _log ? _log->lastLogTextForCategory(2) : zkc::String(); }

private:
    std::shared_ptr<TypesetLog> _log;
    std::shared_ptr<TypesetOutput> _output;
    zkc::String _firstText;
    zkc::String _secondText;
    zkc::String _message;
    bool _flag = false;
};

} // namespace qd
