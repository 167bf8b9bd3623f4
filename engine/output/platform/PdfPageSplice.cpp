#include "engine/output/platform/PdfPageSplice.h"

#include <cstdio>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/text/String.h"

namespace zkt {

namespace {

void openSplicedFile(QPDF &pdf, const std::string &path, std::shared_ptr<zkc::Data> &bytes)
{
    pdf.setSuppressWarnings(true);
    bytes = zkc::readDataFromPath(zkc::String(path));
    if (!bytes)
        throw std::runtime_error("cannot read " + path);
    pdf.processMemoryFile(path.c_str(), reinterpret_cast<const char *>(bytes->bytes()), bytes->length());
}

// The named destinations of a document, by name.
std::map<std::string, QPDFObjectHandle> namedDestinationsOf(QPDF &pdf)
{
    std::map<std::string, QPDFObjectHandle> found;
    QPDFObjectHandle names = pdf.getRoot().getKey("/Names");
    if (!names.isDictionary())
        return found;
    QPDFObjectHandle dests = names.getKey("/Dests");
    if (!dests.isDictionary())
        return found;
    QPDFNameTreeObjectHelper tree(dests, pdf);
    for (auto entry : tree)
        found[entry.first] = entry.second;
    return found;
}

// The page a destination shows: the first item of its view (an array, or a
// dictionary whose /D is one).
QPDFObjectHandle destinationView(QPDFObjectHandle destination)
{
    if (destination.isDictionary())
        destination = destination.getKey("/D");
    return destination.isArray() ? destination : QPDFObjectHandle::newNull();
}

} // namespace

std::shared_ptr<zkc::BaseError<>> splicePdfPages(const std::string &base, const std::string &pages, size_t first,
                                                 bool dropRest, const std::string &target)
{
    std::string written = target + ".splice";
    try {
        std::shared_ptr<zkc::Data> baseBytes, pageBytes;
        QPDF into, from;
        openSplicedFile(into, base, baseBytes);
        openSplicedFile(from, pages, pageBytes);
        QPDFPageDocumentHelper intoPages(into), fromPages(from);
        std::vector<QPDFPageObjectHelper> old = intoPages.getAllPages();
        std::vector<QPDFPageObjectHelper> added = fromPages.getAllPages();
        if (first > old.size())
            throw std::runtime_error("the new pages begin after the end of the document");
        // The page of the result that each new page becomes.
        std::map<QPDFObjGen, QPDFObjectHandle> placed;
        for (size_t k = 0; k < added.size(); k++) {
            QPDFObjectHandle page = added[k].getObjectHandle();
            if (first + k < old.size()) {
                QPDFObjectHandle kept = old[first + k].getObjectHandle();
                std::set<std::string> keys = kept.getKeys();
                for (const auto &key : page.getKeys())
                    keys.insert(key);
                for (const auto &key : keys) {
                    if (key == "/Parent" || key == "/Type")
                        continue;
                    if (!page.hasKey(key)) {
                        kept.removeKey(key);
                        continue;
                    }
                    QPDFObjectHandle value = page.getKey(key);
                    if (!value.isIndirect())
                        value = from.makeIndirectObject(value);
                    kept.replaceKey(key, into.copyForeignObject(value));
                }
                placed[page.getObjGen()] = kept;
            } else {
                intoPages.addPage(added[k], false);
                placed[page.getObjGen()] = intoPages.getAllPages().back().getObjectHandle();
            }
        }
        size_t end = first + added.size();
        if (dropRest)
            for (size_t k = end; k < old.size(); k++)
                intoPages.removePage(old[k]);

        // Destinations: the base's outside the replaced pages, then the new
        // pages' own, pointing at the pages they became.
        std::set<QPDFObjGen> replaced;
        for (size_t k = first; k < old.size() && (dropRest || k < end); k++)
            replaced.insert(old[k].getObjectHandle().getObjGen());
        std::map<std::string, QPDFObjectHandle> destinations;
        for (const auto &[name, destination] : namedDestinationsOf(into)) {
            QPDFObjectHandle view = destinationView(destination);
            if (view.isArray() && view.getArrayNItems() > 0 && view.getArrayItem(0).isIndirect()
                && replaced.count(view.getArrayItem(0).getObjGen()))
                continue;
            destinations[name] = destination;
        }
        for (const auto &[name, destination] : namedDestinationsOf(from)) {
            QPDFObjectHandle view = destinationView(destination);
            if (!view.isArray() || view.getArrayNItems() == 0)
                continue;
            auto page = placed.find(view.getArrayItem(0).getObjGen());
            if (page == placed.end())
                continue;
            QPDFObjectHandle copy = QPDFObjectHandle::newArray();
            copy.appendItem(page->second);
            for (int k = 1; k < view.getArrayNItems(); k++)
                copy.appendItem(QPDFObjectHandle::parse(view.getArrayItem(k).unparse()));
            destinations[name] = copy;
        }
        QPDFObjectHandle root = into.getRoot();
        QPDFObjectHandle names = root.getKey("/Names");
        if (!destinations.empty() || names.isDictionary()) {
            if (!names.isDictionary()) {
                names = into.makeIndirectObject(QPDFObjectHandle::newDictionary());
                root.replaceKey("/Names", names);
            }
            QPDFObjectHandle list = QPDFObjectHandle::newArray();
            for (const auto &[name, destination] : destinations) {
                list.appendItem(QPDFObjectHandle::newString(name));
                list.appendItem(destination);
            }
            QPDFObjectHandle tree = QPDFObjectHandle::newDictionary();
            tree.replaceKey("/Names", list);
            names.replaceKey("/Dests", into.makeIndirectObject(tree));
        }

        QPDFWriter writer(into, written.c_str());
        writer.setObjectStreamMode(qpdf_o_preserve);
        // Streams are copied as they are, neither decoded nor compressed
        // again.
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(true);
        writer.write();
    } catch (const std::exception &e) {
        ::unlink(written.c_str());
        return zkc::makeError(zkc::String("splicePdfPages: ") + zkc::String(e.what()));
    }
    if (std::rename(written.c_str(), target.c_str()) != 0) {
        ::unlink(written.c_str());
        return zkc::makeError(zkc::String("splicePdfPages: cannot replace ") + zkc::String(target));
    }
    return nullptr;
}

} // namespace zkt
