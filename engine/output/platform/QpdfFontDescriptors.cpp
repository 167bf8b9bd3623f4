#include "engine/output/platform/QpdfFontDescriptors.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <set>
#include <vector>
#include <unistd.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

namespace zkt {

std::shared_ptr<zkc::BaseError<>> setFontDescriptorMetrics(const zkc::String &path,
                                                           const std::map<std::string, FontDescriptorMetrics> &metrics)
{
    if (metrics.empty())
        return nullptr;
    std::string source = path.stdString();
    std::string target = source + ".metrics";
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(source.c_str());
        bool changed = false;
        // The descriptors of the fonts the pages and their forms use; only
        // those objects are read.
        std::vector<QPDFObjectHandle> descriptors;
        std::set<QPDFObjGen> seen;
        std::function<void(QPDFObjectHandle)> visitResources = [&](QPDFObjectHandle resources) {
            if (!resources.isDictionary())
                return;
            QPDFObjectHandle fonts = resources.getKey("/Font");
            if (fonts.isDictionary()) {
                for (const auto &key : fonts.getKeys()) {
                    QPDFObjectHandle font = fonts.getKey(key);
                    if (font.isIndirect() && !seen.insert(font.getObjGen()).second)
                        continue;
                    QPDFObjectHandle descriptor = font.isDictionary() ? font.getKey("/FontDescriptor") : font;
                    if (descriptor.isDictionary())
                        descriptors.push_back(descriptor);
                }
            }
            QPDFObjectHandle forms = resources.getKey("/XObject");
            if (forms.isDictionary()) {
                for (const auto &key : forms.getKeys()) {
                    QPDFObjectHandle form = forms.getKey(key);
                    if (!form.isStream() || (form.isIndirect() && !seen.insert(form.getObjGen()).second))
                        continue;
                    visitResources(form.getDict().getKey("/Resources"));
                }
            }
        };
        for (QPDFObjectHandle page : pdf.getAllPages())
            visitResources(page.getKey("/Resources"));
        for (QPDFObjectHandle object : descriptors) {
            if (!object.getKey("/Type").isNameAndEquals("/FontDescriptor"))
                continue;
            QPDFObjectHandle name = object.getKey("/FontName");
            if (!name.isName())
                continue;
            std::string fontName = name.getName().substr(1);
            // Subsets are named with a six-letter tag and "+".
            if (fontName.size() > 7 && fontName[6] == '+')
                fontName = fontName.substr(7);
            auto found = metrics.find(fontName);
            if (found == metrics.end())
                continue;
            const FontDescriptorMetrics &m = found->second;
            object.replaceKey("/Ascent", QPDFObjectHandle::newReal(m.ascent, 3, true));
            object.replaceKey("/Descent", QPDFObjectHandle::newReal(m.descent, 3, true));
            object.replaceKey("/CapHeight", QPDFObjectHandle::newReal(m.capHeight, 3, true));
            object.replaceKey("/XHeight", QPDFObjectHandle::newReal(m.xHeight, 3, true));
            changed = true;
        }
        if (!changed)
            return nullptr;
        QPDFWriter writer(pdf, target.c_str());
        writer.setStaticID(false);
        writer.setObjectStreamMode(qpdf_o_preserve);
        writer.setStreamDataMode(qpdf_s_preserve);
        writer.write();
    } catch (const std::exception &e) {
        ::unlink(target.c_str());
        return zkc::makeError(zkc::String("setFontDescriptorMetrics: ") + zkc::String(e.what()));
    }
    if (std::rename(target.c_str(), source.c_str()) != 0) {
        ::unlink(target.c_str());
        return zkc::makeError(zkc::String("setFontDescriptorMetrics: cannot replace ") + path);
    }
    return nullptr;
}

} // namespace zkt
