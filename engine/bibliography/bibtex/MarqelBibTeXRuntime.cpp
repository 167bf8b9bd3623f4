#include "engine/bibliography/bibtex/MarqelBibTeXRuntime.h"

#include "core/base/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/text/StringStorage.h"

namespace zkt {

namespace {

void logError(const std::string &message)
{
    zkc::error(message);
}

} // namespace

MarqelBibTeXRuntime::MarqelBibTeXRuntime(std::shared_ptr<BibliographyFileAccess> searchPaths,
                                         std::shared_ptr<MarqelBibTeXState> state)
    : _searchPaths(std::move(searchPaths)), _state(std::move(state))
{}

void MarqelBibTeXRuntime::beginJob(std::shared_ptr<BibtexJob> job)
{
    _job = std::move(job);
    _state->releaseTables();
    std::memset(static_cast<void *>(_state.get()), 0, sizeof(MarqelBibTeXState));
    _state->stat = _job->stat();
    _state->trace = _job->trace();
    _state->pool_limit =
        _job->poolLimit() > 0 ? std::min(_job->poolLimit(), bibtex::max_pool_size) : bibtex::max_pool_size;
    _missing.reset();
    _open.clear();
    _folder = _job->folder();
}

void MarqelBibTeXRuntime::topLevelAuxName()
{
    std::string base = _job->baseName();
    size_t n = std::min<size_t>(base.size(), bibtex::file_name_size - 1);
    std::memcpy(_state->name_of_file, base.data(), n);
    _state->aux_name_length = static_cast<int32_t>(n);
}

std::string MarqelBibTeXRuntime::unquotedFileName(const std::string &name)
{
    size_t b = 0, e = name.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (b < e && blank(name[b]))
        ++b;
    while (e > b && blank(name[e - 1]))
        --e;
    std::string text = name.substr(b, e - b);
    while (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return text;
}

std::string MarqelBibTeXRuntime::getNameOfFile() const
{
    const uint8_t *p = _state->name_of_file;
    size_t n = static_cast<size_t>(std::max(0, _state->name_length));
    std::string text;
    if (zkc::isWellFormedUTF8(p, n)) {
        text.assign(reinterpret_cast<const char *>(p), n);
    } else {
        logError("MarqelBibTeXRuntime::getNameOfFile: Unable to decode the filename as utf8");
        for (size_t i = 0; i < n; ++i) {
            uint8_t c = p[i];
            if (c < 0x80) {
                text += static_cast<char>(c);
            } else {
                text += static_cast<char>(0xC0 | (c >> 6));
                text += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
    }
    return unquotedFileName(text);
}

bool MarqelBibTeXRuntime::a_open_in(Handle &slot, int kind)
{
    slot = 0;
    std::string name = getNameOfFile();
    auto endsWith = [&](const char *suffix) {
        size_t k = std::strlen(suffix);
        return name.size() >= k && name.compare(name.size() - k, k, suffix) == 0;
    };
    auto path = _searchPaths->resolveFile(_folder, name, kind);
    if (!path && (endsWith(".bib.bib") || endsWith(".bst.bst")))
        path = _searchPaths->resolveFile(_folder, name.substr(0, name.rfind('.')), 0);
    if (!path) {
        _missing.noteMissingFile(name);
        return false;
    }
    Handle h = _searchPaths->openForReading(*path);
    if (!h) {
        logError("MarqelBibTeXRuntime::a_open_in: File exists, but could not be opened: fnam = '" + name +
                 "', resolved = '" + *path + "'");
        _missing.noteMissingFile(name);
        return false;
    }
    _open.push_back(h);
    slot = h;
    return true;
}

bool MarqelBibTeXRuntime::a_open_out(Handle &slot)
{
    slot = 0;
    std::string name = getNameOfFile();
    if (name.empty())
        return false;
    Handle h = _searchPaths->openForWriting(_folder, name);
    if (!h)
        return false;
    _open.push_back(h);
    slot = h;
    return true;
}

void MarqelBibTeXRuntime::_forget(Handle handle)
{
    auto it = std::find(_open.begin(), _open.end(), handle);
    if (it != _open.end())
        _open.erase(it);
}

void MarqelBibTeXRuntime::a_close(Handle &slot)
{
    if (slot) {
        _searchPaths->close(slot);
        _forget(slot);
    }
    slot = 0;
}

void MarqelBibTeXRuntime::closeAll()
{
    for (Handle h : _open)
        _searchPaths->close(h);
    _open.clear();
}

bool MarqelBibTeXRuntime::eof(Handle handle)
{
    return _searchPaths->atEnd(handle);
}

void MarqelBibTeXRuntime::readLine(Handle handle, int32_t limit)
{
    size_t n = _searchPaths->readLine(handle, _state->buffer, static_cast<size_t>(limit));
    _state->last = static_cast<int32_t>(n);
}

void MarqelBibTeXRuntime::readMore(Handle handle, int32_t limit)
{
    int32_t room = limit - _state->last;
    if (room <= 0)
        return;
    size_t n = _searchPaths->readLine(handle, _state->buffer + _state->last, static_cast<size_t>(room));
    _state->last += static_cast<int32_t>(n);
}

std::vector<zkc::String> MarqelBibTeXRuntime::missingFiles() const
{
    std::vector<zkc::String> names;
    for (const std::string &name : _missing.missingFiles())
        names.emplace_back(name);
    return names;
}

void MarqelBibTeXRuntime::write(Handle handle, const void *bytes, size_t length)
{
    if (handle && length)
        _searchPaths->write(handle, bytes, length);
}

void MarqelBibTeXRuntime::_vprint(Handle handle, const char *format, va_list args)
{
    char small[512];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n <= 0)
        return;
    if (static_cast<size_t>(n) < sizeof small) {
        write(handle, small, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, args);
    write(handle, big.data(), static_cast<size_t>(n));
}

void MarqelBibTeXRuntime::print(Handle handle, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    _vprint(handle, format, args);
    va_end(args);
}

void MarqelBibTeXRuntime::print_ln(Handle handle, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    _vprint(handle, format, args);
    va_end(args);
    write(handle, "\n", 1);
}

} // namespace zkt
