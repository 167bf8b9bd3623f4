#include "engine/pdf/PdfOutlinePass.h"

#include <cstdlib>
#include <exception>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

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
        std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
        QPDFObjectHandle root = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        root.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));

        // Each item waiting for children, with how many it still takes.
        struct Open {
            QPDFObjectHandle item;
            int64_t remaining;
            size_t index;
        };
        std::vector<Open> parents;
        auto lastChild = [](QPDFObjectHandle parent) { return parent.getKey("/Last"); };
        // Each item's parent (entries.size() for the outline itself).
        std::vector<size_t> parentOf(entries.size());
        std::vector<QPDFObjectHandle> items;
        for (size_t k = 0; k < entries.size(); k++) {
            const OutlineEntry &entry = entries[k];
            std::string where = "outline entry " + std::to_string(k + 1);
            QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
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
                if (entry.page < 1 || size_t(entry.page) > pages.size() || !view.isInitialized()
                    || !view.isArray() || view.getArrayNItems() == 0) {
                    drop(where + " to page " + std::to_string(entry.page) + " with the view \"" + entry.target
                         + "\", which the file cannot show");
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
                item.replaceKey("/A", pdf.makeIndirectObject(action));
            if (!entry.attributes.empty()) {
                QPDFObjectHandle attributes = parsed("<<" + entry.attributes + ">>", where);
                if (attributes.isInitialized() && attributes.isDictionary()) {
                    for (const auto &key : attributes.getKeys())
                        item.replaceKey(key, attributes.getKey(key));
                } else {
                    drop("the attributes of " + where + ", which are not PDF dictionary entries: "
                         + entry.attributes);
                }
            }

            // Its place: the last child of the item waiting for children,
            // or of the outline itself.
            QPDFObjectHandle parent = parents.empty() ? root : parents.back().item;
            parentOf[k] = parents.empty() ? entries.size() : parents.back().index;
            items.push_back(item);
            item.replaceKey("/Parent", parent);
            QPDFObjectHandle previous = lastChild(parent);
            if (previous.isDictionary()) {
                previous.replaceKey("/Next", item);
                item.replaceKey("/Prev", previous);
            } else {
                parent.replaceKey("/First", item);
            }
            parent.replaceKey("/Last", item);
            if (!parents.empty())
                parents.back().remaining--;
            if (entry.count != 0) {
                parents.push_back(Open{item, std::llabs(int64_t(entry.count)), k});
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
                items[k].replaceKey("/Count", QPDFObjectHandle::newInteger(entries[k].count > 0 ? shown[k]
                                                                                             : -shown[k]));
        }
        root.replaceKey("/Count", QPDFObjectHandle::newInteger(shown[entries.size()]));
        QPDFObjectHandle catalog = pdf.getRoot();
        catalog.replaceKey("/Outlines", root);
        return true;
    };
}

} // namespace zkt
