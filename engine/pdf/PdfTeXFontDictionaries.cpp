#include "engine/pdf/PdfTeXFontDictionaries.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "engine/fonts/WinAnsiEncoding.h"
#include "engine/output/platform/PdfAffine.h"
#include "engine/output/platform/PdfContentLexer.h"
#include "engine/pdf/PdfDrawnStreams.h"
#include "engine/pdf/PdfTeXFontSplit.h"
#include "engine/pdf/QpdfFontDescriptors.h"
#include "engine/pdf/SideBySide.h"

namespace zkt {

namespace pdftexfontdetail {

std::string withEncoding(const std::string &clearText, const std::vector<std::string> &names)
{
    size_t start = clearText.find("/Encoding");
    if (start == std::string::npos)
        return {};
    // The encoding ends with the first word "def" after it ("... readonly
    // def", or "StandardEncoding def"); "/.notdef" is a name, not the word.
    size_t end = std::string::npos;
    for (size_t at = start + 9; at < clearText.size();) {
        while (at < clearText.size() && std::isspace((unsigned char)clearText[at]))
            at++;
        size_t word = at;
        while (at < clearText.size() && !std::isspace((unsigned char)clearText[at]))
            at++;
        if (at - word == 3 && clearText.compare(word, 3, "def") == 0) {
            end = at;
            break;
        }
        if (at - word == 5 && clearText.compare(word, 5, "eexec") == 0)
            break;
    }
    if (end == std::string::npos)
        return {};
    std::string encoding = "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n";
    for (size_t code = 0; code < names.size() && code < 256; code++)
        if (!names[code].empty())
            encoding += "dup " + std::to_string(code) + " /" + names[code] + " put\n";
    encoding += "readonly def";
    return clearText.substr(0, start) + encoding + clearText.substr(end);
}

std::string toUnicodeCMap(const std::vector<std::u32string> &texts)
{
    return pdffontdetail::toUnicodeCMap(texts);
}

void appendNumber(std::string &out, double value)
{
    // The digits printf's "%.3f" gives (to_chars with a precision rounds
    // as it does), many times faster: every move of every page's text is
    // written here.
    char text[400];
    auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
    if (error != std::errc()) {
        std::snprintf(text, sizeof text, "%.3f", value);
        end = text + std::strlen(text);
    }
    std::string_view s(text, size_t(end - text));
    if (s.find('.') != std::string_view::npos) {
        while (!s.empty() && s.back() == '0')
            s.remove_suffix(1);
        if (!s.empty() && s.back() == '.')
            s.remove_suffix(1);
    }
    if (s == "-0")
        s = "0";
    out += s;
}

} // namespace pdftexfontdetail

namespace pdftexfontpass {

// Streams rewritten side by side: at most this many threads, each for at
// least this many bytes of text, and at most this much text read from the
// file at once.
constexpr unsigned maxRewriters = 4;
constexpr size_t rewrittenPerThreadBytes = size_t(256) << 10;
constexpr size_t rewrittenTogetherBytes = size_t(1) << 20;

// The decoded bytes of `stream`; a stream without a filter (the pages, which
// the steps before give plainly) is read as it is.
std::shared_ptr<Buffer> streamBytes(QPDFObjectHandle stream)
{
    QPDFObjectHandle dict = stream.getDict();
    if (dict.getKey("/Filter").isNull() && dict.getKey("/DecodeParms").isNull())
        if (std::shared_ptr<Buffer> raw = stream.getRawStreamData())
            return raw;
    return stream.getStreamData(qpdf_dl_generalized);
}

bool applyDictionaries(QPDF &pdf, const std::vector<PdfTeXFontObject> &objects, const PdfTeXGlyphOwners &owners)
{
    if (objects.empty())
        return false;
    std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> streams;
    std::vector<size_t> streamPages;
    std::vector<QPDFObjectHandle> resourceList;
    forEachDrawnStream(
        pdf,
        [&](QPDFObjectHandle stream, QPDFObjectHandle resources, size_t page) {
            streams.emplace_back(stream, resources);
            streamPages.push_back(page);
        },
        [&](QPDFObjectHandle resources) { resourceList.push_back(resources); });
    std::unique_ptr<PdfTeXFontSplit> split = PdfTeXFontSplit::prepare(pdf, objects, owners, resourceList);
    if (!split)
        return false;

    // The text of the pages, a few streams at a time: each stream is read
    // from the file and its fonts' names taken from its resources here, the
    // rewriting itself (which reads only the stream's bytes, the fonts and
    // the page's places) runs on several threads side by side, and the
    // names it gave made fonts go into the resources and the new text into
    // the stream here, in the streams' order. A stream, or a font
    // dictionary, met again ends the streams taken together: the second
    // rewriting reads what the first gave.
    struct Item {
        QPDFObjectHandle stream;
        std::unique_ptr<PdfTeXFontSplit::Stream> rewriting;
        std::shared_ptr<Buffer> text;
        std::string rewritten;
    };
    std::deque<Item> items;
    for (size_t s = 0; s < streams.size();) {
        items.clear();
        std::set<QPDFObjGen> together;
        size_t bytes = 0;
        for (; s < streams.size() && bytes < rewrittenTogetherBytes; s++) {
            auto &[stream, resources] = streams[s];
            std::unique_ptr<PdfTeXFontSplit::Stream> rewriting = split->stream(resources, streamPages[s]);
            if (!rewriting)
                continue;
            if (!items.empty()) {
                bool again = stream.isIndirect() && together.count(stream.getObjGen());
                for (size_t k = 0; !again && k < items.size(); k++)
                    again = PdfTeXFontSplit::sharesFonts(*items[k].rewriting, resources);
                if (again)
                    break;
            }
            if (stream.isIndirect())
                together.insert(stream.getObjGen());
            Item &item = items.emplace_back();
            item.stream = stream;
            item.rewriting = std::move(rewriting);
            // Read where qpdf holds it, without a copy.
            item.text = streamBytes(stream);
            bytes += item.text->getSize();
        }
        if (items.empty())
            continue;
        std::atomic<size_t> next{0};
        auto work = [&] {
            for (size_t n = next++; n < items.size(); n = next++) {
                Item &item = items[n];
                item.rewritten = item.rewriting->rewrite(
                    std::string_view(reinterpret_cast<const char *>(item.text->getBuffer()), item.text->getSize()));
            }
        };
        // A thread for each quarter of a megabyte: a short document's few
        // streams are rewritten here, without the heaps of other threads.
        unsigned threads =
            std::min<unsigned>({maxRewriters, availableProcessors(), unsigned(1 + bytes / rewrittenPerThreadBytes)});
        runSideBySide(threads, work);
        for (Item &item : items) {
            item.text.reset();
            split->give(*item.rewriting);
            // Plainly: the file pass deflates the pages' text while the file
            // is written.
            if (!item.rewritten.empty())
                item.stream.replaceStreamData(item.rewritten, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
            std::string().swap(item.rewritten);
        }
    }
    split->finish();
    return true;
}

} // namespace pdftexfontpass

PdfFileStep pdfTeXFontDictionariesStep(std::vector<PdfTeXFontObject> objects, PdfTeXGlyphOwners owners)
{
    return [objects = std::move(objects), owners = std::move(owners)](QPDF &pdf) {
        return pdftexfontpass::applyDictionaries(pdf, objects, owners);
    };
}

} // namespace zkt
