#include "engine/pdf/PdfPageSplice.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include <qpdf/Buffer.hh>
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

// The objects a change made, reached from `handle`: indirect objects
// numbered above `lastOld`, and all they hold.
void collectNewObjects(QPDFObjectHandle handle, int lastOld, std::map<int, QPDFObjectHandle> &found)
{
    if (handle.isIndirect()) {
        if (handle.getObjectID() <= lastOld || found.count(handle.getObjectID()))
            return;
        found[handle.getObjectID()] = handle;
    }
    if (handle.isStream()) {
        collectNewObjects(handle.getDict(), lastOld, found);
    } else if (handle.isArray()) {
        for (int k = 0; k < handle.getArrayNItems(); k++)
            collectNewObjects(handle.getArrayItem(k), lastOld, found);
    } else if (handle.isDictionary()) {
        for (const auto &key : handle.getKeys())
            collectNewObjects(handle.getKey(key), lastOld, found);
    }
}

// The offset the file's last "startxref" names, or -1.
long long lastCrossReferenceOffset(const zkc::Data &bytes)
{
    const char *text = reinterpret_cast<const char *>(bytes.bytes());
    size_t length = bytes.length();
    std::string tail(text + (length > 1024 ? length - 1024 : 0), text + length);
    size_t at = tail.rfind("startxref");
    if (at == std::string::npos)
        return -1;
    long long offset = std::atoll(tail.c_str() + at + 9);
    if (offset <= 0 || size_t(offset) + 4 > length || std::memcmp(text + offset, "xref", 4) != 0)
        return -1;
    return offset;
}

// Writes `target`: the base's bytes with the changed and new objects
// appended as an update of the file (a new cross-reference section whose
// /Prev is the base's), so the base's own objects are neither read whole
// nor written again.
void appendUpdate(QPDF &into, const zkc::Data &baseBytes, long long previous,
                  const std::map<int, QPDFObjectHandle> &objects, const std::string &target)
{
    std::string out(reinterpret_cast<const char *>(baseBytes.bytes()), baseBytes.length());
    if (out.empty() || out.back() != '\n')
        out += '\n';
    std::map<int, std::pair<size_t, int>> offsets;
    int highest = 0;
    for (auto [number, object] : objects) {
        offsets[number] = {out.size(), object.getGeneration()};
        highest = std::max(highest, number);
        out += std::to_string(number) + " " + std::to_string(object.getGeneration()) + " obj\n";
        if (object.isStream()) {
            std::shared_ptr<Buffer> raw = object.getRawStreamData();
            QPDFObjectHandle dictionary = object.getDict().shallowCopy();
            dictionary.replaceKey("/Length", QPDFObjectHandle::newInteger(raw ? (long long)raw->getSize() : 0));
            out += dictionary.unparse() + "\nstream\n";
            if (raw)
                out.append(reinterpret_cast<const char *>(raw->getBuffer()), raw->getSize());
            out += "\nendstream";
        } else {
            out += object.unparseResolved();
        }
        out += "\nendobj\n";
    }
    size_t table = out.size();
    out += "xref\n";
    for (auto entry = offsets.begin(); entry != offsets.end();) {
        auto end = entry;
        int count = 0;
        while (end != offsets.end() && end->first == entry->first + count) {
            ++end;
            ++count;
        }
        out += std::to_string(entry->first) + " " + std::to_string(count) + "\n";
        for (; entry != end; ++entry) {
            char line[32];
            std::snprintf(line, sizeof line, "%010zu %05d n \n", entry->second.first, entry->second.second);
            out += line;
        }
    }
    QPDFObjectHandle trailer = into.getTrailer();
    long long size = trailer.getKey("/Size").isInteger() ? trailer.getKey("/Size").getIntValue() : 0;
    out += "trailer\n<< /Size " + std::to_string(std::max<long long>(size, highest + 1)) + " /Root " +
           trailer.getKey("/Root").unparse() + " /Prev " + std::to_string(previous);
    if (trailer.hasKey("/Info"))
        out += " /Info " + trailer.getKey("/Info").unparse();
    if (trailer.hasKey("/ID"))
        out += " /ID " + trailer.getKey("/ID").unparseResolved();
    out += " >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
    FILE *file = std::fopen(target.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot write " + target);
    bool whole = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    if (std::fclose(file) != 0 || !whole)
        throw std::runtime_error("cannot write " + target);
}

} // namespace

std::shared_ptr<zkc::BaseError<>> splicePdfPages(const std::string &base, const std::string &pages, size_t first,
                                                 bool dropRest, const std::string &target, size_t appendLimit,
                                                 bool *appended)
{
    if (appended)
        *appended = false;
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
        // Pages replaced in place, and nothing dropped: an update appended
        // to the base does, while the base is small enough.
        long long previous = -1;
        if (first + added.size() <= old.size() && (!dropRest || first + added.size() == old.size()) &&
            baseBytes->length() < appendLimit)
            previous = lastCrossReferenceOffset(*baseBytes);
        int lastOld = 0;
        if (previous > 0)
            for (const auto &[objGen, entry] : into.getXRefTable())
                lastOld = std::max(lastOld, objGen.getObj());
        std::vector<QPDFObjectHandle> changed;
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
                changed.push_back(kept);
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
            if (view.isArray() && view.getArrayNItems() > 0 && view.getArrayItem(0).isIndirect() &&
                replaced.count(view.getArrayItem(0).getObjGen()))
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
            changed.push_back(names.isIndirect() ? names : root);
            if (!root.getKey("/Names").isIndirect() || root.getKey("/Names").getObjectID() > lastOld)
                changed.push_back(root);
            QPDFObjectHandle list = QPDFObjectHandle::newArray();
            for (const auto &[name, destination] : destinations) {
                list.appendItem(QPDFObjectHandle::newString(name));
                list.appendItem(destination);
            }
            QPDFObjectHandle tree = QPDFObjectHandle::newDictionary();
            tree.replaceKey("/Names", list);
            names.replaceKey("/Dests", into.makeIndirectObject(tree));
        }

        if (previous > 0) {
            std::map<int, QPDFObjectHandle> objects;
            for (auto &object : changed)
                if (object.isIndirect())
                    objects[object.getObjectID()] = object;
            for (auto &object : changed)
                for (const auto &key : object.getKeys())
                    collectNewObjects(object.getKey(key), lastOld, objects);
            appendUpdate(into, *baseBytes, previous, objects, written);
            if (appended)
                *appended = true;
        } else {
            QPDFWriter writer(into, written.c_str());
            writer.setObjectStreamMode(qpdf_o_preserve);
            // Streams are copied as they are, neither decoded nor compressed
            // again.
            writer.setDecodeLevel(qpdf_dl_none);
            writer.setCompressStreams(true);
            writer.write();
        }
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
