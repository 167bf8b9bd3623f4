#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

class QPDF;

namespace zkt {

// Objects a step adds to a document as the text the file writes for them,
// rather than as qpdf's objects: a long document's thousands of link
// annotations and its named destinations would otherwise sit in qpdf's
// object model, a dozen small objects each, until the file is written. Each
// is a reserved object of the document, which the file's writer writes from
// its text; the references in the text are written under the file's
// numbers. A pass over a file (rewritePdfFile) gives its document a table of
// its own for as long as the document is open.
class PdfObjectTexts {
public:
    // An object's text, with the objects it refers to and where each
    // reference goes in the text.
    struct Text {
        std::string text;
        std::vector<std::pair<size_t, QPDFObjectHandle>> references;
    };

    // The table of the pass over `pdf`; null outside a pass.
    static PdfObjectTexts *of(const QPDF &pdf);

    // Appends `object` (direct, made of arrays, dictionaries, other direct
    // objects and references) to `into` as the file's writer writes it.
    void append(Text &into, QPDFObjectHandle object);
    // A new indirect object of the document, written as `text`.
    QPDFObjectHandle add(QPDF &pdf, Text text);
    // A new indirect object of the document, to be given its text (by
    // `give`) before the file is written: objects that refer to each other.
    static QPDFObjectHandle reserve(QPDF &pdf);
    void give(QPDFObjectHandle reserved, Text text);
    void give(QPDFObjectHandle reserved, QPDFObjectHandle object);
    // A new indirect object of the document, written as `object` is.
    QPDFObjectHandle add(QPDF &pdf, QPDFObjectHandle object);
    // The text of object `id`; null when it is an object of qpdf's own.
    const Text *find(int id) const;

    // A table for `pdf` while it lives.
    class Attached {
    public:
        explicit Attached(const QPDF &pdf);
        ~Attached();
        Attached(const Attached &) = delete;
        Attached &operator=(const Attached &) = delete;

    private:
        const QPDF &_pdf;
    };

private:
    const std::string &name(const std::string &key);

    std::unordered_map<int, Text> _texts;
    std::unordered_map<std::string, std::string> _names;
};

} // namespace zkt
