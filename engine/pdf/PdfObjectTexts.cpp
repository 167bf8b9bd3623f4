#include "engine/pdf/PdfObjectTexts.h"

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <qpdf/QPDF.hh>

namespace zkt {

namespace {

std::mutex tablesMutex;

// The tables of the documents being passed over, by document.
std::map<const QPDF *, std::unique_ptr<PdfObjectTexts>> &tables()
{
    static std::map<const QPDF *, std::unique_ptr<PdfObjectTexts>> all;
    return all;
}

} // namespace

PdfObjectTexts *PdfObjectTexts::of(const QPDF &pdf)
{
    std::lock_guard<std::mutex> lock(tablesMutex);
    auto found = tables().find(&pdf);
    return found == tables().end() ? nullptr : found->second.get();
}

PdfObjectTexts::Attached::Attached(const QPDF &pdf) : _pdf(pdf)
{
    std::lock_guard<std::mutex> lock(tablesMutex);
    tables()[&pdf] = std::make_unique<PdfObjectTexts>();
}

PdfObjectTexts::Attached::~Attached()
{
    std::unique_ptr<PdfObjectTexts> table;
    std::lock_guard<std::mutex> lock(tablesMutex);
    auto found = tables().find(&_pdf);
    if (found != tables().end()) {
        table = std::move(found->second);
        tables().erase(found);
    }
}

const std::string &PdfObjectTexts::name(const std::string &key)
{
    auto [found, added] = _names.try_emplace(key);
    if (added)
        found->second = QPDFObjectHandle::newName(key).unparse();
    return found->second;
}

void PdfObjectTexts::append(Text &into, QPDFObjectHandle object)
{
    if (object.isIndirect()) {
        into.references.emplace_back(into.text.size(), object);
        return;
    }
    if (object.isArray()) {
        into.text += '[';
        for (auto &item : object.getArrayAsVector()) {
            into.text += ' ';
            append(into, item);
        }
        into.text += " ]";
    } else if (object.isDictionary()) {
        into.text += "<<";
        for (auto &[key, value] : object.getDictAsMap()) {
            if (value.isNull())
                continue;
            into.text += ' ';
            into.text += name(key);
            into.text += ' ';
            append(into, value);
        }
        into.text += " >>";
    } else if (object.isStream()) {
        throw std::logic_error("a stream inside an object");
    } else {
        into.text += object.unparseResolved();
    }
}

QPDFObjectHandle PdfObjectTexts::reserve(QPDF &pdf)
{
    return QPDFObjectHandle::newReserved(&pdf);
}

void PdfObjectTexts::give(QPDFObjectHandle reserved, Text text)
{
    text.text.shrink_to_fit();
    text.references.shrink_to_fit();
    _texts[reserved.getObjectID()] = std::move(text);
}

void PdfObjectTexts::give(QPDFObjectHandle reserved, QPDFObjectHandle object)
{
    Text text;
    append(text, object);
    give(reserved, std::move(text));
}

QPDFObjectHandle PdfObjectTexts::add(QPDF &pdf, Text text)
{
    QPDFObjectHandle object = reserve(pdf);
    give(object, std::move(text));
    return object;
}

QPDFObjectHandle PdfObjectTexts::add(QPDF &pdf, QPDFObjectHandle object)
{
    QPDFObjectHandle reserved = reserve(pdf);
    give(reserved, object);
    return reserved;
}

const PdfObjectTexts::Text *PdfObjectTexts::find(int id) const
{
    auto found = _texts.find(id);
    return found == _texts.end() ? nullptr : &found->second;
}

} // namespace zkt
