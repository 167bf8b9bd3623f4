#include "engine/tex/driver/LineInput.h"

#include "core/base/Log.h"
#include "engine/files/BinaryRecord.h"

#include <bit>
#include <cstring>
#include <vector>

namespace zkt {

namespace {

constexpr const char *overflowMessage = "ZKTexCore::cinputln ran out of buffer space";
// What TeX Live's engines say of a line longer than their buffer, with ours.
#define ZK_LINE_BUFFER_TEXT(size) "Unable to read an entire line---bufsize=" #size "."
constexpr const char *longLineMessage = ZK_LINE_BUFFER_TEXT(100000);
static_assert(LineInput::bufferSize == 100000, "the long-line message names the buffer's size");
#undef ZK_LINE_BUFFER_TEXT
constexpr const char *decodingMessage =
    "LineInput::_getUsv: got an error when trying to read a usv.  Likely a bad encoding";

constexpr int32_t lineFeed = 10;
constexpr int32_t carriageReturn = 13;
constexpr uint32_t space = 32;
constexpr uint32_t tab = 9;

constexpr int encoding(int number)
{
    return number;
}

} // namespace

LineInput::LineInput(std::shared_ptr<FileSystemProxy> fileSystemProxy, bool unicodeMode)
    : _fileSystemProxy(std::move(fileSystemProxy)), _unicodeMode(unicodeMode),
      _unicodeModeCommand(std::make_shared<UnicodeModeReadonlyCommand>(unicodeMode))
{
    std::memset(buffer, 0, sizeof(buffer));
}

std::pair<int, bool> LineInput::encodingForParameter(int64_t value)
{
    switch (value) {
    case 0: return {encoding(0), true};
    case 1: return {encoding(1), true};
    case 2: return {encoding(2), true};
    case 3: return {encoding(std::endian::native == std::endian::little ? 1 : 2), true};
    case 100: return {encoding(6), true};
    case 102: return {encoding(7), true};
    case 103: return {encoding(8), true};
    case 104: return {encoding(9), true};
    case 120: return {encoding(9), true};
    case 121: return {encoding(10), true};
    case 122: return {encoding(11), true};
    case 123: return {encoding(12), true};
    case 124: return {encoding(13), true};
    case 128: return {encoding(14), true};
    case 129: return {encoding(15), true};
    case 140: return {encoding(16), true};
    case 141: return {encoding(17), true};
    case 142: return {encoding(18), true};
    case 160: return {encoding(19), true};
    case 161: return {encoding(20), true};
    case 162: return {encoding(21), true};
    case 163: return {encoding(22), true};
    case 164: return {encoding(23), true};
    case 165: return {encoding(24), true};
    default: return {encoding(6), false};
    }
}

int LineInput::inputEncoding()
{
    if (!_encodingParameter)
        return encoding(0);
    auto [chosen, known] = encodingForParameter(*_encodingParameter);
    if (!known)
        zkc::error("LineInput::inputEncoding: do not recognise read encoding: ",
                   static_cast<long long>(*_encodingParameter));
    return chosen;
}

LineInput::FileReaderState &LineInput::readerStateForFile(ProxyFileHandle handle)
{
    auto found = _fileReaders.find(handle);
    if (found != _fileReaders.end())
        return found->second;
    FileReaderState &state = _fileReaders[handle];
    state.source = std::make_shared<TexFileReader>(_fileSystemProxy, handle);
    state.decoder = std::make_shared<zkc::EncodingReader>(state.source);
    return state;
}

void LineInput::clearFileReaders()
{
    _fileReaders.clear();
}

void LineInput::_abort(const char *message)
{
    zkc::error(message);
    _failure = zkc::makeError(message);
    if (_abortHandler)
        _abortHandler();
}

int32_t LineInput::_getUsv(ProxyFileHandle handle)
{
    if (!_unicodeMode)
        return _fileSystemProxy->fgetc(handle);
    FileReaderState &state = readerStateForFile(handle);
    state.decoder->setEncoding(inputEncoding());
    if (!state.pushedBack.empty()) {
        int32_t c = state.pushedBack.top();
        state.pushedBack.pop();
        return c;
    }
    char32_t codepoint = 0;
    switch (state.decoder->readCodepoint(codepoint)) {
    case 0: return static_cast<int32_t>(codepoint);
    case 1: return -1;
    default: _abort(decodingMessage); return -1;
    }
}

void LineInput::_giveBack(ProxyFileHandle handle, int32_t c)
{
    if (_unicodeMode)
        readerStateForFile(handle).pushedBack.push(c);
    else
        _fileSystemProxy->ungetc(c, handle);
}

bool LineInput::input_ln(ProxyFileHandle handle, bool)
{
    if (!_unicodeMode)
        return _inputByteLine(handle);
    last = first;
    bool overflow = first >= bufferSize;
    while (!overflow) {
        int32_t c = _getUsv(handle);
        if (c == -1) {
            if (last == first)
                return false;
            break;
        }
        if (c == lineFeed)
            break;
        if (c == carriageReturn) {
            int32_t next = _getUsv(handle);
            if (next != -1 && next != lineFeed)
                _giveBack(handle, next);
            break;
        }
        if (c < 0 || c > 0xFFFF)
            continue;
        buffer[last++] = static_cast<uint32_t>(c);
        if (last >= bufferSize)
            overflow = true;
    }
    if (overflow) {
        _abort(first >= bufferSize ? overflowMessage : longLineMessage);
        // The handler ends the job; should it come back, the line ends here.
        if (last > bufferSize)
            return false;
    }
    buffer[last] = space;
    if (last >= max_buf_stack)
        max_buf_stack = last;
    while (last > first && (buffer[last - 1] == space || buffer[last - 1] == tab))
        last--;
    return true;
}

// Byte mode: the line is taken through its first LF or CR in one read of the
// proxy; after a CR the next byte is looked at and given back unless it is the
// LF of a CR LF. The file is left where byte-by-byte reading would leave it.
bool LineInput::_inputByteLine(ProxyFileHandle handle)
{
    last = first;
    std::string &bytes = _lineBytes;
    bytes.clear();
    if (first >= bufferSize) {
        _abort(overflowMessage);
        // The handler ends the job; should it come back, the line is empty.
        buffer[last] = space;
        return true;
    }
    // No more than one byte past the room is read, so that a line longer than
    // the buffer (a device that never ends one) is refused without being
    // read whole.
    size_t room = size_t(bufferSize - first);
    if (_fileSystemProxy->freadUntil(handle, '\n', '\r', bytes, room + 1) == 0)
        return false;
    char end = bytes.back();
    if (end == '\n' || end == '\r') {
        bytes.pop_back();
        if (end == '\r') {
            int next = _fileSystemProxy->fgetc(handle);
            if (next != '\n' && next != EOF)
                _fileSystemProxy->ungetc(next, handle);
        }
    }
    if (bytes.size() >= room) {
        for (size_t k = 0; k < room; k++)
            buffer[last++] = static_cast<unsigned char>(bytes[k]);
        _abort(longLineMessage);
        // The handler ends the job; should it come back, the line ends here.
        buffer[last] = space;
        if (last >= max_buf_stack)
            max_buf_stack = last;
        return true;
    }
    for (char c : bytes)
        buffer[last++] = static_cast<unsigned char>(c);
    buffer[last] = space;
    if (last >= max_buf_stack)
        max_buf_stack = last;
    while (last > first && (buffer[last - 1] == space || buffer[last - 1] == tab))
        last--;
    return true;
}

void LineInput::forgetFile(ProxyFileHandle handle)
{
    _fileReaders.erase(handle);
}

std::shared_ptr<zkc::BaseError<>> LineInput::serialiseTo(zkc::Writer &writer)
{
    if (!writeLittleEndian<int32_t>(writer, first))
        return zkc::makeError("LineInput::serialiseTo: Error writing 'first'");
    if (!writeLittleEndian<int32_t>(writer, last))
        return zkc::makeError("LineInput::serialiseTo: Error writing 'last'");
    if (!writeLittleEndian<int32_t>(writer, max_buf_stack))
        return zkc::makeError("LineInput::serialiseTo: Error writing 'max_buf_stack'");
    std::vector<uint8_t> bytes(static_cast<size_t>(bufferSize) * 4);
    for (int32_t i = 0; i < bufferSize; i++) {
        uint32_t v = buffer[i];
        for (int k = 0; k < 4; k++)
            bytes[static_cast<size_t>(i) * 4 + k] = static_cast<uint8_t>(v >> (8 * k));
    }
    if (!writer.writeBytes(bytes.data(), bytes.size()))
        return zkc::makeError("LineInput::serialiseTo: Error writing 'buffer'");
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> LineInput::restoreFrom(zkc::Reader &reader)
{
    if (!readLittleEndian(reader, first))
        return zkc::makeError("LineInput::restoreFrom: Error reading 'first'");
    if (!readLittleEndian(reader, last))
        return zkc::makeError("LineInput::restoreFrom: Error reading 'last'");
    if (!readLittleEndian(reader, max_buf_stack))
        return zkc::makeError("LineInput::restoreFrom: Error reading 'max_buf_stack'");
    std::vector<uint8_t> bytes(static_cast<size_t>(bufferSize) * 4);
    if (!reader.readBytes(bytes.data(), bytes.size()))
        return zkc::makeError("LineInput::restoreFrom: Error reading 'buffer'");
    for (int32_t i = 0; i < bufferSize; i++) {
        uint32_t v = 0;
        for (int k = 0; k < 4; k++)
            v |= static_cast<uint32_t>(bytes[static_cast<size_t>(i) * 4 + k]) << (8 * k);
        buffer[i] = v;
    }
    return nullptr;
}

} // namespace zkt
