#pragma once

// A reader of Markdown in the manner of a small procedural library: plain
// structures, growable byte buffers and a table of rendering callbacks with an
// opaque pointer. It works on bytes (UTF-8 passes through unchanged), keeps no
// state between calls and never throws.

#include <cstddef>
#include <cstdint>

namespace qd {

struct MarkdownBuffer {
    uint8_t *data;
    uint64_t size;
    uint64_t allocated;
    uint64_t unit; // 0: a fixed buffer that never grows and is never freed
    int32_t referenceCount;
};

MarkdownBuffer *markdownBufferNew(uint64_t unit);
// Grows the allocation (in whole units) to at least `n` bytes.
bool markdownBufferGrow(MarkdownBuffer *buffer, uint64_t n);
void markdownBufferPut(MarkdownBuffer *buffer, const void *bytes, uint64_t length);
void markdownBufferPuts(MarkdownBuffer *buffer, const char *text);
void markdownBufferPutc(MarkdownBuffer *buffer, uint8_t byte);
void markdownBufferRelease(MarkdownBuffer *buffer);
// Byte comparison with ASCII letters folded to lower case; a prefix is smaller
// and a missing buffer smallest.
int markdownBufferCompareFolded(const MarkdownBuffer *a, const MarkdownBuffer *b);

enum : int {
    MarkdownListOrdered = 1,
    MarkdownListItemBlocks = 2,
    MarkdownListEnded = 8,
};

enum : int {
    MarkdownAutolinkWeb = 1,
    MarkdownAutolinkExplicitEmail = 2,
    MarkdownAutolinkEmail = 3,
};

struct MarkdownRenderer {
    void (*prolog)(MarkdownBuffer *output, void *opaque);
    void (*epilog)(MarkdownBuffer *output, void *opaque);
    void (*blockcode)(MarkdownBuffer *output, const MarkdownBuffer *text, void *opaque);
    void (*blockquote)(MarkdownBuffer *output, const MarkdownBuffer *text, void *opaque);
    void (*blockhtml)(MarkdownBuffer *output, const MarkdownBuffer *text, void *opaque);
    void (*header)(MarkdownBuffer *output, const MarkdownBuffer *text, int level, void *opaque);
    void (*hrule)(MarkdownBuffer *output, void *opaque);
    void (*list)(MarkdownBuffer *output, const MarkdownBuffer *text, int flags, void *opaque);
    void (*listitem)(MarkdownBuffer *output, const MarkdownBuffer *text, int flags, void *opaque);
    void (*paragraph)(MarkdownBuffer *output, const MarkdownBuffer *text, void *opaque);
    void (*table)(MarkdownBuffer *output, const MarkdownBuffer *header, const MarkdownBuffer *body, void *opaque);
    void (*tableCell)(MarkdownBuffer *output, const MarkdownBuffer *text, int flags, void *opaque);
    void (*tableRow)(MarkdownBuffer *output, const MarkdownBuffer *text, void *opaque);

    int (*autolink)(MarkdownBuffer *output, const MarkdownBuffer *link, int type, void *opaque);
    int (*codespan)(MarkdownBuffer *output, const MarkdownBuffer *text, void *opaque);
    int (*doubleEmphasis)(MarkdownBuffer *output, const MarkdownBuffer *text, char c, void *opaque);
    int (*emphasis)(MarkdownBuffer *output, const MarkdownBuffer *text, char c, void *opaque);
    int (*image)(MarkdownBuffer *output, const MarkdownBuffer *link, const MarkdownBuffer *title,
                 const MarkdownBuffer *alt, void *opaque);
    int (*linebreak)(MarkdownBuffer *output, void *opaque);
    int (*link)(MarkdownBuffer *output, const MarkdownBuffer *link, const MarkdownBuffer *title,
                const MarkdownBuffer *content, void *opaque);
    int (*rawHtmlTag)(MarkdownBuffer *output, const MarkdownBuffer *tag, void *opaque);
    int (*tripleEmphasis)(MarkdownBuffer *output, const MarkdownBuffer *text, char c, void *opaque);

    void (*entity)(MarkdownBuffer *output, const MarkdownBuffer *entity, void *opaque);
    void (*normalText)(MarkdownBuffer *output, const MarkdownBuffer *text, void *opaque);

    int32_t maximumWorkDepth;
    const char *emphasisCharacters;
    void *opaque;
};

// Converts the whole input, appending to the output. Without a renderer
// nothing happens.
void renderMarkdown(MarkdownBuffer *output, const MarkdownBuffer *input, const MarkdownRenderer *renderer);

} // namespace qd
