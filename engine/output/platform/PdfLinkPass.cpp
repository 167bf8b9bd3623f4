#include "engine/output/platform/PdfLinkPass.h"

#include <cmath>
#include <map>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace zkt {

namespace {

QPDFObjectHandle number(double x)
{
    if (!std::isfinite(x))
        x = 0;
    return QPDFObjectHandle::newReal(x, 3, true);
}

QPDFObjectHandle numbers(const std::vector<double> &values)
{
    QPDFObjectHandle array = QPDFObjectHandle::newArray();
    for (double v : values)
        array.appendItem(number(v));
    return array;
}

// Names are byte strings: a link names its destination with the same bytes,
// and the name tree is ordered by them.
QPDFObjectHandle text(const std::string &bytes) { return QPDFObjectHandle::newString(bytes); }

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
        std::vector<QPDFObjectHandle> pdfPages = pdf.getAllPages();

        // The destinations, by name; a name given twice keeps its first
        // place. Names are ordered by their bytes, as a name tree needs.
        std::map<std::string, QPDFObjectHandle> destinations;
        for (size_t k = 0; k < pages.size() && k < pdfPages.size(); k++) {
            for (const auto &destination : pages[k].destinations) {
                if (destinations.count(destination.name))
                    continue;
                QPDFObjectHandle view = QPDFObjectHandle::newArray();
                view.appendItem(pdfPages[k]);
                view.appendItem(QPDFObjectHandle::newName("/XYZ"));
                view.appendItem(number(destination.location.x));
                view.appendItem(number(destination.location.y));
                view.appendItem(QPDFObjectHandle::newNull());
                destinations.emplace(destination.name, view);
            }
        }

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
                    action.replaceKey("/S", QPDFObjectHandle::newName("/URI"));
                    // URIs are 7-bit text; the bytes go as they are.
                    action.replaceKey("/URI", QPDFObjectHandle::newString(link.target));
                } else {
                    if (!destinations.count(link.target)) {
                        drop("a link on page " + std::to_string(k + 1) + " to \"" + link.target
                             + "\", which no page defines");
                        continue;
                    }
                    action.replaceKey("/S", QPDFObjectHandle::newName("/GoTo"));
                    action.replaceKey("/D", text(link.target));
                }
                const zkc::Rect &r = link.rect;
                QPDFObjectHandle rect = QPDFObjectHandle::newArray();
                rect.appendItem(number(r.origin.x));
                rect.appendItem(number(r.origin.y));
                rect.appendItem(number(r.origin.x + r.size.width));
                rect.appendItem(number(r.origin.y + r.size.height));
                const LinkAppearance &look = link.appearance;
                QPDFObjectHandle border = QPDFObjectHandle::newArray();
                if (look.hasBorder && look.border.size() == 3) {
                    for (double v : look.border)
                        border.appendItem(number(v));
                    if (!look.dash.empty())
                        border.appendItem(numbers(look.dash));
                } else {
                    for (int n = 0; n < 3; n++)
                        border.appendItem(QPDFObjectHandle::newInteger(0));
                }
                QPDFObjectHandle annotation = QPDFObjectHandle::newDictionary();
                annotation.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
                annotation.replaceKey("/Subtype", QPDFObjectHandle::newName("/Link"));
                annotation.replaceKey("/Rect", rect);
                annotation.replaceKey("/Border", border);
                if (!look.highlight.empty())
                    annotation.replaceKey("/H", QPDFObjectHandle::newName("/" + look.highlight));
                if (look.hasColour)
                    annotation.replaceKey("/C", numbers(look.colour));
                annotation.replaceKey("/A", action);
                annotations.appendItem(pdf.makeIndirectObject(annotation));
            }
        }

        if (!destinations.empty()) {
            QPDFObjectHandle names = QPDFObjectHandle::newArray();
            for (const auto &[name, view] : destinations) {
                names.appendItem(text(name));
                names.appendItem(view);
            }
            QPDFObjectHandle tree = QPDFObjectHandle::newDictionary();
            tree.replaceKey("/Names", names);
            QPDFObjectHandle root = pdf.getRoot();
            QPDFObjectHandle catalogNames = root.getKey("/Names");
            if (!catalogNames.isDictionary()) {
                catalogNames = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
                root.replaceKey("/Names", catalogNames);
            }
            catalogNames.replaceKey("/Dests", pdf.makeIndirectObject(tree));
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
