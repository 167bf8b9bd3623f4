#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/output/platform/PdfContentLexer.h"

namespace zkt {

// A rewriting of a content stream that takes its operations one at a time
// from another rewriting of the same stream, as that one writes them: the
// stream is read once and written once for both.
class PdfContentFollower {
public:
    virtual ~PdfContentFollower() = default;

    // The operation whose `count` operands come before its operator,
    // operands[count], each lying in `data` where its offsets say (the
    // stream's own text, or the text the other rewriting gave it). True,
    // with `replacement` set, when the operation's whole text (from its
    // first operand to its operator's end) is to be replaced.
    virtual bool follow(const std::vector<PdfContentObject> &operands, size_t count, std::string_view data,
                        std::string &replacement) = 0;
    // The stream could not be read to its end: nothing of it changes.
    virtual void unreadable() = 0;
    // The same rewriting alone over a stream's whole text: the text
    // rewritten, empty when nothing changed or it cannot be read.
    virtual std::string rewrite(std::string_view data) = 0;
};

} // namespace zkt
