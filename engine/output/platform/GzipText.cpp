#include "engine/output/platform/GzipText.h"

#include <zlib.h>

namespace zkt {

std::shared_ptr<zkc::Data> gzipText(const std::string &text, int level)
{
    z_stream stream{};
    // 16 above the window bits: a gzip header and trailer.
    if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return nullptr;
    std::string out(deflateBound(&stream, uLong(text.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    int status = deflate(&stream, Z_FINISH);
    size_t written = out.size() - stream.avail_out;
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        return nullptr;
    return std::make_shared<zkc::Data>(out.data(), written);
}

std::string gunzipText(const zkc::Data &data)
{
    z_stream stream{};
    // 32 above the window bits: gzip or zlib, told by the header.
    if (inflateInit2(&stream, 15 + 32) != Z_OK)
        return std::string();
    std::string out;
    char buffer[65536];
    stream.next_in = const_cast<Bytef *>(reinterpret_cast<const Bytef *>(data.bytes()));
    stream.avail_in = uInt(data.length());
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END ? out : std::string();
}

} // namespace zkt
