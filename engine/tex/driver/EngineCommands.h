#pragma once

#include "engine/output/OutputContext.h"
#include "engine/tex/driver/ExpandingCommand.h"
#include "engine/tex/driver/ReadonlyCommand.h"
#include "engine/tex/driver/SearchPaths.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace zkt {

class PGFInterpreter;

// \pdfstrcmp{a}{b}: -1, 0 or 1 as a sorts before, with or after b by code
// points.
class StrcmpCommand : public ExpandingCommand {
public:
    zkc::String name() override { return zkc::String("pdfstrcmp"); }
    int32_t argumentCount() override { return 2; }
    zkc::String expand(const std::vector<zkc::String> &arguments) override;
};

// \zktexinspectint{zktexpgf::NAME}: an integer of the picture interpreter.
class InspectZKIntCommand : public ExpandingCommand {
public:
    using Resolver = std::function<std::optional<int64_t>(const zkc::String &)>;
    InspectZKIntCommand(std::shared_ptr<PGFInterpreter> interpreter, Resolver resolver = nullptr)
        : _interpreter(std::move(interpreter)), _resolver(std::move(resolver))
    {}
    zkc::String name() override { return zkc::String("zktexinspectint"); }
    int32_t argumentCount() override { return 1; }
    zkc::String expand(const std::vector<zkc::String> &arguments) override;

private:
    std::shared_ptr<PGFInterpreter> _interpreter;
    Resolver _resolver;
};

// \pdffilemoddate{name}: the file's modification time as a PDF date in UTC.
class PdfFileModDateCommand : public ExpandingCommand {
public:
    explicit PdfFileModDateCommand(std::shared_ptr<SearchPaths> searchPaths) : _searchPaths(std::move(searchPaths)) {}
    zkc::String name() override { return zkc::String("pdffilemoddate"); }
    int32_t argumentCount() override { return 1; }
    zkc::String expand(const std::vector<zkc::String> &arguments) override;

    // "D:YYYYMMDDHHMMSSZ" for a time in seconds since 1970.
    static zkc::String pdfDate(int64_t seconds);

private:
    std::shared_ptr<SearchPaths> _searchPaths;
};

// \pdffilesize{name}: the file's size in bytes.
class PdfFileSizeCommand : public ExpandingCommand {
public:
    explicit PdfFileSizeCommand(std::shared_ptr<SearchPaths> searchPaths) : _searchPaths(std::move(searchPaths)) {}
    zkc::String name() override { return zkc::String("pdffilesize"); }
    int32_t argumentCount() override { return 1; }
    zkc::String expand(const std::vector<zkc::String> &arguments) override;

private:
    std::shared_ptr<SearchPaths> _searchPaths;
};

// The page counts of PDF files, by the name as written, for the life of the
// engine.
class PdfMetadataCache {
public:
    explicit PdfMetadataCache(std::shared_ptr<SearchPaths> searchPaths) : _searchPaths(std::move(searchPaths)) {}
    // The page count, or nothing when the file is missing or not a PDF.
    std::optional<int32_t> pageCount(const zkc::String &name);
    // How many files were read (not answered from the cache).
    int readCount() const { return _reads; }

private:
    std::mutex _mutex;
    std::map<zkc::String, int32_t> _pageCounts;
    std::shared_ptr<SearchPaths> _searchPaths;
    int _reads = 0;
};

// \MarqelTeXGetPdfPageCount{name}.
class PdfPageCountCommand : public ExpandingCommand {
public:
    explicit PdfPageCountCommand(std::shared_ptr<PdfMetadataCache> cache) : _cache(std::move(cache)) {}
    zkc::String name() override { return zkc::String("MarqelTeXGetPdfPageCount"); }
    int32_t argumentCount() override { return 1; }
    zkc::String expand(const std::vector<zkc::String> &arguments) override;

private:
    std::shared_ptr<PdfMetadataCache> _cache;
};

// \MarqelTeXOutline{COUNT}{ACTION}{ATTRIBUTES}{TITLE}: an entry of the
// document's outline, taken at once (it expands to nothing), like pdfTeX's
// \pdfoutline. COUNT is the number of entries below it (negative when it
// starts closed, 0 or empty for none); ACTION is "name NAME" (a named
// destination, as the hyperref driver's links name it), "page N VIEW" (page
// N from 1 with a view such as "/Fit") or "user <<...>>" (an action
// dictionary); ATTRIBUTES are entries of the outline item ("/C[1 0 0]/F 2",
// or empty); TITLE is the inside of a PDF literal string. Characters up to
// 255 stand for their bytes. An entry that cannot be read is left out and
// the error handler told why.
class OutlineCommand : public ExpandingCommand {
public:
    using Sink = std::function<void(const OutlineEntry &)>;
    using ErrorHandler = std::function<void(const std::string &)>;
    OutlineCommand(Sink sink, ErrorHandler error) : _sink(std::move(sink)), _error(std::move(error)) {}
    zkc::String name() override { return zkc::String("MarqelTeXOutline"); }
    int32_t argumentCount() override { return 4; }
    zkc::String expand(const std::vector<zkc::String> &arguments) override;

    // The entry the four arguments give; false (with `message` saying why)
    // when they give none.
    static bool entryFor(const std::vector<zkc::String> &arguments, OutlineEntry &entry, std::string &message);

private:
    Sink _sink;
    ErrorHandler _error;
};

// \pdfshellescape: 0, shell escape is never available.
class ShellEscapeReadonlyCommand : public ReadonlyCommand {
public:
    zkc::String name() override { return zkc::String("pdfshellescape"); }
    std::vector<int32_t> argumentKinds() override { return {}; }
    uint64_t value(const std::vector<int32_t> &) override { return integerValue(0); }
};

// \MarqelTeXMode: 1 in Unicode mode, else 0.
class MarqelTeXModeReadonlyCommand : public ReadonlyCommand {
public:
    explicit MarqelTeXModeReadonlyCommand(bool unicodeMode) : _unicodeMode(unicodeMode) {}
    zkc::String name() override { return zkc::String("MarqelTeXMode"); }
    std::vector<int32_t> argumentKinds() override { return {}; }
    uint64_t value(const std::vector<int32_t> &) override { return integerValue(_unicodeMode ? 1 : 0); }

private:
    bool _unicodeMode;
};

} // namespace zkt
