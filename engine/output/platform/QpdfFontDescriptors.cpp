#include "engine/output/platform/QpdfFontDescriptors.h"

#include <cstdio>
#include <exception>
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
        for (QPDFObjectHandle object : pdf.getAllObjects()) {
            if (!object.isDictionary() || !object.getKey("/Type").isNameAndEquals("/FontDescriptor"))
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
