#pragma once

#include "core/base/Error.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "core/text/Encoding.h"
#include "engine/files/FileSystemProxy.h"
#include "engine/tex/driver/TexFileReader.h"
#include "engine/tex/driver/UnicodeModeReadonlyCommand.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stack>
#include <string>

namespace zkt {

// The engine's input_ln with the input buffer it fills. The engine core reads
// and writes buffer, first, last and max_buf_stack directly.
//
// In byte mode every byte of a file is one character code. In Unicode mode
// files are decoded in the text encoding chosen by the integer parameter
// \MarqelTeXFileEncoding (read again before every code point), and only code
// points of the Basic Multilingual Plane reach the buffer.
//
// A line that does not fit and a byte sequence that cannot be decoded end the
// job through the abort handler; before calling it the line input keeps the
// reason in failure(), for the job to report.
class LineInput {
public:
    static constexpr int32_t bufferSize = 100000;

    struct FileReaderState {
        std::shared_ptr<zkc::EncodingReader> decoder;
        std::shared_ptr<TexFileReader> source;
        std::stack<int32_t> pushedBack;
    };

    LineInput(std::shared_ptr<FileSystemProxy> fileSystemProxy, bool unicodeMode);
    LineInput(const LineInput &) = delete;
    LineInput &operator=(const LineInput &) = delete;

    bool isUnicodeMode() const { return _unicodeMode; }
    const std::shared_ptr<UnicodeModeReadonlyCommand> &unicodeModeCommand() const { return _unicodeModeCommand; }

    // Reads the next line of the handle into buffer from first on; false at
    // the end of the file with nothing read. LF, CR and CR LF end a line;
    // trailing spaces and tabs are dropped; a space is stored after the line.
    // bypassEoln has no effect.
    bool input_ln(ProxyFileHandle handle, bool bypassEoln = false);

    // The next code point of the handle, -1 at the end or after a decoding
    // failure.
    int32_t _getUsv(ProxyFileHandle handle);

    // The core library's number of the text encoding selected by the current
    // value of \MarqelTeXFileEncoding; UTF-8 (0) until the parameter is attached.
    int inputEncoding();
    // The encoding number for one value of \MarqelTeXFileEncoding, and whether
    // the value is one that selects an encoding.
    static std::pair<int, bool> encodingForParameter(int64_t value);

    FileReaderState &readerStateForFile(ProxyFileHandle handle);
    // Drops the decoding state of every handle; called when a job starts.
    void clearFileReaders();
    // Drops the decoding state of one handle, when it is closed.
    void forgetFile(ProxyFileHandle handle);

    // Points at the engine's \MarqelTeXFileEncoding (or detaches it with null).
    void setEncodingParameter(const int32_t *parameter) { _encodingParameter = parameter; }
    // Ends the running job; must not return.
    void setAbortHandler(std::function<void()> handler) { _abortHandler = std::move(handler); }

    // Why the line input last called the abort handler; empty when it did not.
    const std::shared_ptr<zkc::BaseError<>> &failure() const { return _failure; }
    void clearFailure() { _failure.reset(); }

    // first, last, max_buf_stack and the 100,000 buffer entries.
    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer);
    std::shared_ptr<zkc::BaseError<>> restoreFrom(zkc::Reader &reader);

    // tex.web's buffer; the spare entry at bufferSize only ever takes the
    // space after a line that filled the buffer.
    uint32_t buffer[bufferSize + 1];
    int32_t max_buf_stack = 0;
    int32_t first = 0;
    int32_t last = 0;

private:
    void _abort(const char *message);
    void _giveBack(ProxyFileHandle handle, int32_t c);
    bool _inputByteLine(ProxyFileHandle handle);

    const int32_t *_encodingParameter = nullptr;
    std::function<void()> _abortHandler;
    std::map<ProxyFileHandle, FileReaderState> _fileReaders;
    std::shared_ptr<FileSystemProxy> _fileSystemProxy;
    bool _unicodeMode;
    std::shared_ptr<UnicodeModeReadonlyCommand> _unicodeModeCommand;
    std::shared_ptr<zkc::BaseError<>> _failure;
    std::string _lineBytes;
};

} // namespace zkt
