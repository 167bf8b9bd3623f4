#include "engine/pdf/PdfDrawnStreams.h"

#include <set>
#include <vector>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace zkt {

void forEachDrawnStream(QPDF &pdf, const std::function<void(QPDFObjectHandle, QPDFObjectHandle, size_t)> &stream,
                        const std::function<void(QPDFObjectHandle)> &resources)
{
    std::set<QPDFObjGen> seen;
    size_t pageNumber = 0;
    std::function<void(QPDFObjectHandle)> visitResources;
    auto visitStream = [&](QPDFObjectHandle drawn) {
        if (!drawn.isStream() || (drawn.isIndirect() && !seen.insert(drawn.getObjGen()).second))
            return;
        QPDFObjectHandle own = drawn.getDict().getKey("/Resources");
        stream(drawn, own, pageNumber);
        visitResources(own);
    };
    visitResources = [&](QPDFObjectHandle dictionary) {
        if (!dictionary.isDictionary())
            return;
        if (dictionary.isIndirect() && !seen.insert(dictionary.getObjGen()).second)
            return;
        if (resources)
            resources(dictionary);
        for (const char *kind : {"/XObject", "/Pattern"}) {
            QPDFObjectHandle named = dictionary.getKey(kind);
            if (named.isDictionary())
                for (const auto &key : named.getKeys())
                    visitStream(named.getKey(key));
        }
        QPDFObjectHandle states = dictionary.getKey("/ExtGState");
        if (states.isDictionary())
            for (const auto &key : states.getKeys()) {
                QPDFObjectHandle mask = states.getKey(key);
                mask = mask.isDictionary() ? mask.getKey("/SMask") : QPDFObjectHandle();
                if (mask.isDictionary())
                    visitStream(mask.getKey("/G"));
            }
    };
    for (QPDFPageObjectHelper page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        QPDFObjectHandle pageResources = page.getAttribute("/Resources", false);
        QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
        std::vector<QPDFObjectHandle> parts =
            contents.isArray() ? contents.getArrayAsVector() : std::vector<QPDFObjectHandle>{contents};
        for (QPDFObjectHandle part : parts)
            if (part.isStream() && (!part.isIndirect() || seen.insert(part.getObjGen()).second))
                stream(part, pageResources, pageNumber);
        visitResources(pageResources);
        pageNumber++;
    }
}

} // namespace zkt
