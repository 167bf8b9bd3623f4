#include "engine/pdf/PdfOutlinePass.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "engine/pdf/PdfObjectTexts.h"

namespace zkt {

namespace {

// The object a piece of PDF syntax stands for, or a null handle when it is
// not one whole object.
QPDFObjectHandle parsed(const std::string &syntax, const std::string &what)
{
    try {
        return QPDFObjectHandle::parse(syntax, what);
    } catch (const std::exception &) {
        return QPDFObjectHandle();
    }
}

} // namespace

PdfFileStep pdfOutlinesStep(std::vector<OutlineEntry> entries, std::vector<std::string> *dropped)
{
    return [entries = std::move(entries), dropped](QPDF &pdf) {
        if (entries.empty())
            return false;
        auto drop = [&](const std::string &line) {
            if (dropped)
                dropped->push_back(line);
        };
        PdfObjectTexts *texts = PdfObjectTexts::of(pdf);
        if (!texts)
            throw std::logic_error("the outline is added in a pass over the file");
        std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
        QPDFObjectHandle root = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        root.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));

        // Each item waiting for children, with how many it still takes.
        struct Open {
            int64_t remaining;
            size_t index;
        };
        std::vector<Open> parents;
        // Each item's parent and last child so far (entries.size() for the
        // outline itself, and for none).
        const size_t none = entries.size();
        std::vector<size_t> parentOf(entries.size()), lastChild(entries.size() + 1, none);
        // The items are made direct, each referred to by an object of the
        // document that is given the item's text at the end: a long
        // document's thousands of entries are not held as qpdf's objects.
        std::vector<QPDFObjectHandle> items, references;
        items.reserve(entries.size());
        references.reserve(entries.size());
        auto itemOrRoot = [&](size_t k) { return k == none ? root : items[k]; };
        auto referenceOrRoot = [&](size_t k) { return k == none ? root : references[k]; };
        for (size_t k = 0; k < entries.size(); k++) {
            const OutlineEntry &entry = entries[k];
            std::string where = "outline entry " + std::to_string(k + 1);
            QPDFObjectHandle item = QPDFObjectHandle::newDictionary();
            // Its object is made before its action's, as the file numbers them.
            references.push_back(PdfObjectTexts::reserve(pdf));
            // The title as a PDF literal string reads it, escapes and all.
            QPDFObjectHandle title = parsed("(" + entry.title + ")", where);
            if (!title.isInitialized() || !title.isString()) {
                drop("the title of " + where + ", which is not a PDF string: " + entry.title);
                title = QPDFObjectHandle::newString(entry.title);
            }
            item.replaceKey("/Title", title);

            QPDFObjectHandle action = QPDFObjectHandle::newDictionary();
            switch (entry.action) {
            case OutlineEntry::Action::name:
                action.replaceKey("/S", QPDFObjectHandle::newName("/GoTo"));
                action.replaceKey("/D", QPDFObjectHandle::newString(entry.target));
                break;
            case OutlineEntry::Action::page: {
                QPDFObjectHandle view = parsed("[" + entry.target + "]", where);
                if (entry.page < 1 || size_t(entry.page) > pages.size() || !view.isInitialized() || !view.isArray() ||
                    view.getArrayNItems() == 0) {
                    drop(where + " to page " + std::to_string(entry.page) + " with the view \"" + entry.target +
                         "\", which the file cannot show");
                    action = QPDFObjectHandle();
                    break;
                }
                QPDFObjectHandle destination = QPDFObjectHandle::newArray();
                destination.appendItem(pages[size_t(entry.page - 1)]);
                for (int n = 0; n < view.getArrayNItems(); n++)
                    destination.appendItem(view.getArrayItem(n));
                action.replaceKey("/S", QPDFObjectHandle::newName("/GoTo"));
                action.replaceKey("/D", destination);
                break;
            }
            case OutlineEntry::Action::dictionary:
                action = parsed(entry.target, where);
                if (!action.isInitialized() || !action.isDictionary()) {
                    drop("the action of " + where + ", which is not a PDF dictionary: " + entry.target);
                    action = QPDFObjectHandle();
                }
                break;
            }
            if (action.isInitialized())
                item.replaceKey("/A", texts->add(pdf, action));
            if (!entry.attributes.empty()) {
                QPDFObjectHandle attributes = parsed("<<" + entry.attributes + ">>", where);
                if (attributes.isInitialized() && attributes.isDictionary()) {
                    for (const auto &key : attributes.getKeys())
                        item.replaceKey(key, attributes.getKey(key));
                } else {
                    drop("the attributes of " + where + ", which are not PDF dictionary entries: " + entry.attributes);
                }
            }

            // Its place: the last child of the item waiting for children,
            // or of the outline itself.
            size_t parent = parents.empty() ? none : parents.back().index;
            parentOf[k] = parent;
            items.push_back(item);
            item.replaceKey("/Parent", referenceOrRoot(parent));
            size_t previous = lastChild[parent];
            if (previous != none) {
                items[previous].replaceKey("/Next", references[k]);
                item.replaceKey("/Prev", references[previous]);
            } else {
                itemOrRoot(parent).replaceKey("/First", references[k]);
            }
            itemOrRoot(parent).replaceKey("/Last", references[k]);
            lastChild[parent] = k;
            if (!parents.empty())
                parents.back().remaining--;
            if (entry.count != 0) {
                parents.push_back(Open{std::llabs(int64_t(entry.count)), k});
            } else {
                while (!parents.empty() && parents.back().remaining <= 0)
                    parents.pop_back();
            }
        }
        // The counts as readers take them: the entries shown below an item
        // when it is open (its children, and the entries shown below those
        // of them that are open), negated for an item shown closed; the
        // outline itself counts those shown at first.
        std::vector<int64_t> shown(entries.size() + 1, 0);
        for (size_t k = entries.size(); k-- > 0;) {
            size_t parent = parentOf[k];
            shown[parent] += 1 + (entries[k].count > 0 ? shown[k] : 0);
            if (shown[k] != 0)
                items[k].replaceKey("/Count",
                                    QPDFObjectHandle::newInteger(entries[k].count > 0 ? shown[k] : -shown[k]));
        }
        root.replaceKey("/Count", QPDFObjectHandle::newInteger(shown[entries.size()]));
        for (size_t k = 0; k < entries.size(); k++) {
            texts->give(references[k], items[k]);
            items[k] = QPDFObjectHandle();
        }
        QPDFObjectHandle catalog = pdf.getRoot();
        catalog.replaceKey("/Outlines", root);
        return true;
    };
}

} // namespace zkt
