#include "engine/pdf/PdfLinkPass.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>
#include <utility>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "engine/pdf/PdfObjectTexts.h"

namespace zkt {

namespace {

// A long document has thousands of links, each a dozen small objects, which
// qpdf holds at a few hundred bytes apiece until the file is written. The
// parts that repeat (names, numbers, borders, colours) are made once and
// shared by every annotation that has them: the writer writes a direct
// object wherever it stands, so the file is the same, in a fraction of the
// room.
class SharedParts {
public:
    QPDFObjectHandle number(double x)
    {
        if (!std::isfinite(x))
            x = 0;
        auto [found, added] = _numbers.try_emplace(x);
        if (added)
            found->second = QPDFObjectHandle::newReal(x, 3, true);
        return found->second;
    }
    QPDFObjectHandle name(const std::string &text)
    {
        auto [found, added] = _names.try_emplace(text);
        if (added)
            found->second = QPDFObjectHandle::newName(text);
        return found->second;
    }
    QPDFObjectHandle integer(long long value)
    {
        auto [found, added] = _integers.try_emplace(value);
        if (added)
            found->second = QPDFObjectHandle::newInteger(value);
        return found->second;
    }
    QPDFObjectHandle null()
    {
        if (!_null.isInitialized())
            _null = QPDFObjectHandle::newNull();
        return _null;
    }
    // An array of the numbers `values` (with `tail` appended when it is not
    // empty), shared by every request for the same values.
    QPDFObjectHandle numbers(const std::vector<double> &values, const std::vector<double> &tail = {})
    {
        std::vector<double> key = values;
        key.push_back(std::numeric_limits<double>::quiet_NaN()); // between the two parts
        key.insert(key.end(), tail.begin(), tail.end());
        auto [found, added] = _arrays.try_emplace(std::move(key));
        if (added) {
            QPDFObjectHandle array = QPDFObjectHandle::newArray();
            for (double v : values)
                array.appendItem(number(v));
            if (!tail.empty()) {
                QPDFObjectHandle inner = QPDFObjectHandle::newArray();
                for (double v : tail)
                    inner.appendItem(number(v));
                array.appendItem(inner);
            }
            found->second = array;
        }
        return found->second;
    }
    QPDFObjectHandle noBorder()
    {
        if (!_noBorder.isInitialized()) {
            _noBorder = QPDFObjectHandle::newArray();
            for (int n = 0; n < 3; n++)
                _noBorder.appendItem(integer(0));
        }
        return _noBorder;
    }

private:
    // Ordered by their bits, so that a NaN key (the arrays' separator)
    // compares like any other.
    struct Bits {
        bool operator()(const std::vector<double> &a, const std::vector<double> &b) const
        {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                [](double x, double y) { return bitsOf(x) < bitsOf(y); });
        }
        static std::uint64_t bitsOf(double value)
        {
            std::uint64_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            return bits;
        }
    };
    std::map<double, QPDFObjectHandle> _numbers;
    std::map<std::string, QPDFObjectHandle> _names;
    std::map<long long, QPDFObjectHandle> _integers;
    std::map<std::vector<double>, QPDFObjectHandle, Bits> _arrays;
    QPDFObjectHandle _null, _noBorder;
};

// Names are byte strings: a link names its destination with the same bytes,
// and the name tree is ordered by them.
QPDFObjectHandle text(const std::string &bytes)
{
    return QPDFObjectHandle::newString(bytes);
}

} // namespace

PdfFileStep pdfLinksStep(std::vector<PdfPageLinks> pages, std::vector<std::string> *dropped)
{
    return [pages = std::move(pages), dropped](QPDF &pdf) {
        bool any = false;
        for (const auto &page : pages)
            any = any || !page.links.empty() || !page.destinations.empty();
        if (!any)
            return false;
        auto drop = [&](const std::string &line) {
            if (dropped)
                dropped->push_back(line);
        };
        PdfObjectTexts *texts = PdfObjectTexts::of(pdf);
        if (!texts)
            throw std::logic_error("links are added in a pass over the file");
        std::vector<QPDFObjectHandle> pdfPages = pdf.getAllPages();
        SharedParts parts;

        // The destinations, by name, each a page and a point; a name given
        // twice keeps its first place. Names are ordered by their bytes, as
        // a name tree needs.
        std::map<std::string, std::pair<size_t, const zkc::Point *>> destinations;
        for (size_t k = 0; k < pages.size() && k < pdfPages.size(); k++)
            for (const auto &destination : pages[k].destinations)
                destinations.try_emplace(destination.name, k, &destination.location);

        // Each annotation goes into the document as its text: made of qpdf's
        // objects, it would hold some thirty of them to the file's writing.
        for (size_t k = 0; k < pages.size() && k < pdfPages.size(); k++) {
            if (pages[k].links.empty())
                continue;
            QPDFObjectHandle page = pdfPages[k];
            QPDFObjectHandle annotations = page.getKey("/Annots");
            if (!annotations.isArray()) {
                annotations = QPDFObjectHandle::newArray();
                page.replaceKey("/Annots", annotations);
            }
            for (const auto &link : pages[k].links) {
                QPDFObjectHandle action = QPDFObjectHandle::newDictionary();
                if (link.url) {
                    if (link.target.empty()) {
                        drop("a web link without an address on page " + std::to_string(k + 1));
                        continue;
                    }
                    action.replaceKey("/S", parts.name("/URI"));
                    // URIs are 7-bit text; the bytes go as they are.
                    action.replaceKey("/URI", QPDFObjectHandle::newString(link.target));
                } else {
                    if (!destinations.count(link.target)) {
                        drop("a link on page " + std::to_string(k + 1) + " to \"" + link.target +
                             "\", which no page defines");
                        continue;
                    }
                    action.replaceKey("/S", parts.name("/GoTo"));
                    action.replaceKey("/D", text(link.target));
                }
                const zkc::Rect &r = link.rect;
                QPDFObjectHandle rect = QPDFObjectHandle::newArray();
                rect.appendItem(parts.number(r.origin.x));
                rect.appendItem(parts.number(r.origin.y));
                rect.appendItem(parts.number(r.origin.x + r.size.width));
                rect.appendItem(parts.number(r.origin.y + r.size.height));
                const LinkAppearance &look = link.appearance;
                QPDFObjectHandle border = look.hasBorder && look.border.size() == 3
                                              ? parts.numbers(look.border, look.dash)
                                              : parts.noBorder();
                QPDFObjectHandle annotation = QPDFObjectHandle::newDictionary();
                annotation.replaceKey("/Type", parts.name("/Annot"));
                annotation.replaceKey("/Subtype", parts.name("/Link"));
                annotation.replaceKey("/Rect", rect);
                annotation.replaceKey("/Border", border);
                if (!look.highlight.empty())
                    annotation.replaceKey("/H", parts.name("/" + look.highlight));
                if (look.hasColour)
                    annotation.replaceKey("/C", parts.numbers(look.colour));
                annotation.replaceKey("/A", action);
                annotations.appendItem(texts->add(pdf, annotation));
            }
        }

        if (!destinations.empty()) {
            // The name tree's one node, as the text of its dictionary
            // << /Names [ name view ... ] >>, each view made as it is
            // written into the text.
            PdfObjectTexts::Text tree;
            tree.text = "<< /Names [";
            for (const auto &[name, place] : destinations) {
                tree.text += ' ';
                texts->append(tree, text(name));
                QPDFObjectHandle view = QPDFObjectHandle::newArray();
                view.appendItem(pdfPages[place.first]);
                view.appendItem(parts.name("/XYZ"));
                view.appendItem(parts.number(place.second->x));
                view.appendItem(parts.number(place.second->y));
                view.appendItem(parts.null());
                tree.text += ' ';
                texts->append(tree, view);
            }
            tree.text += " ] >>";
            QPDFObjectHandle root = pdf.getRoot();
            QPDFObjectHandle catalogNames = root.getKey("/Names");
            if (!catalogNames.isDictionary()) {
                catalogNames = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
                root.replaceKey("/Names", catalogNames);
            }
            catalogNames.replaceKey("/Dests", texts->add(pdf, std::move(tree)));
        }
        return true;
    };
}

std::shared_ptr<zkc::BaseError<>> addLinksAndDestinations(const zkc::String &path,
                                                          const std::vector<PdfPageLinks> &pages,
                                                          std::vector<std::string> *dropped)
{
    return rewritePdfFile(path, {pdfLinksStep(pages, dropped)});
}

} // namespace zkt
