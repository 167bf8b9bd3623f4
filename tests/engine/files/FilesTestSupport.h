#pragma once

// Small helpers shared by the tests of the engine's file layers.

#include "core/base/Data.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

namespace zkt::testing {

// A private folder that is removed with everything in it.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zkt-files-XXXXXX").string();
        char *made = mkdtemp(pattern.data());
        _path = made ? made : "";
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!_path.empty())
            std::filesystem::remove_all(_path, ignored);
    }
    const std::string &path() const { return _path; }
    std::string operator/(const std::string &name) const { return _path + "/" + name; }

private:
    std::string _path;
};

// The whole file in one string, read at once where its size is known (a
// stream copied through a string stream grows and copies it several times);
// empty when it cannot be opened.
inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::string out;
    std::streamoff size = in.tellg();
    if (size > 0) {
        out.resize(static_cast<size_t>(size));
        in.seekg(0);
        in.read(out.data(), size);
        out.resize(static_cast<size_t>(in.gcount()));
    }
    // Whatever follows the size first seen (a file still being written).
    if (in)
        out.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return out;
}

inline void writeFile(const std::string &path, const std::string &bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::shared_ptr<zkc::Data> dataOf(const std::string &bytes)
{
    return std::make_shared<zkc::Data>(bytes.data(), bytes.size());
}

inline std::string bytesOf(const zkc::Data &data)
{
    return std::string(reinterpret_cast<const char *>(data.bytes()), data.length());
}

inline std::string bytesOf(const std::shared_ptr<zkc::Data> &data)
{
    return data ? bytesOf(*data) : std::string();
}

// Collects what a record writes, and reads it back.
struct Record {
    std::shared_ptr<zkc::Data> data = std::make_shared<zkc::Data>();
    zkc::DataWriter writer;
    Record() { writer.init(data); }
    std::shared_ptr<zkc::DataReader> reader() const
    {
        auto r = std::make_shared<zkc::DataReader>();
        r->init(data);
        return r;
    }
    // A reader over the first n bytes only.
    std::shared_ptr<zkc::DataReader> readerOfPrefix(size_t n) const
    {
        auto r = std::make_shared<zkc::DataReader>();
        r->init(std::make_shared<zkc::Data>(data->bytes(), n));
        return r;
    }
    std::string bytes() const { return bytesOf(*data); }
};

// A writer that refuses everything after the first limit bytes.
class LimitedWriter : public zkc::Writer {
public:
    explicit LimitedWriter(size_t limit) : _left(limit) {}
    bool writeByte(uint8_t) override { return writeBytes(nullptr, 1); }
    bool writeBytes(const void *, size_t count) override
    {
        if (count > _left)
            return false;
        _left -= count;
        return true;
    }

private:
    size_t _left;
};

} // namespace zkt::testing
