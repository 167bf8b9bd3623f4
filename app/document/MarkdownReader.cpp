#include "app/document/MarkdownReader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qd {

// --- Buffers -------------------------------------------------------------------

MarkdownBuffer *markdownBufferNew(uint64_t unit)
{
    auto *buffer = static_cast<MarkdownBuffer *>(std::malloc(sizeof(MarkdownBuffer)));
    if (buffer) {
        buffer->data = nullptr;
        buffer->size = 0;
        buffer->allocated = 0;
        buffer->unit = unit;
        buffer->referenceCount = 1;
    }
    return buffer;
}

bool markdownBufferGrow(MarkdownBuffer *buffer, uint64_t n)
{
    if (!buffer || buffer->unit == 0) {
        return false;
    }
    if (buffer->allocated >= n) {
        return true;
    }
    uint64_t target = buffer->allocated + buffer->unit;
    while (target < n) {
        // Whole units, doubling the step so that a long text grows in few
        // moves.
        uint64_t step = std::max<uint64_t>(buffer->unit, target / 2 / buffer->unit * buffer->unit);
        target += step;
    }
    auto *grown = static_cast<uint8_t *>(std::realloc(buffer->data, target));
    if (!grown) {
        return false;
    }
    buffer->data = grown;
    buffer->allocated = target;
    return true;
}

void markdownBufferPut(MarkdownBuffer *buffer, const void *bytes, uint64_t length)
{
    if (!buffer || length == 0) {
        return;
    }
    if (buffer->size + length > buffer->allocated && !markdownBufferGrow(buffer, buffer->size + length)) {
        return;
    }
    std::memcpy(buffer->data + buffer->size, bytes, length);
    buffer->size += length;
}

void markdownBufferPuts(MarkdownBuffer *buffer, const char *text)
{
    markdownBufferPut(buffer, text, std::strlen(text));
}

void markdownBufferPutc(MarkdownBuffer *buffer, uint8_t byte)
{
    if (!buffer) {
        return;
    }
    if (buffer->size + 1 > buffer->allocated && !markdownBufferGrow(buffer, buffer->size + 1)) {
        return;
    }
    buffer->data[buffer->size++] = byte;
}

void markdownBufferRelease(MarkdownBuffer *buffer)
{
    if (!buffer || buffer->unit == 0) {
        return;
    }
    if (--buffer->referenceCount <= 0) {
        std::free(buffer->data);
        std::free(buffer);
    }
}

static inline uint8_t foldLower(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') ? uint8_t(c + 32) : c;
}

int markdownBufferCompareFolded(const MarkdownBuffer *a, const MarkdownBuffer *b)
{
    if (!a || !b) {
        return (a ? 1 : 0) - (b ? 1 : 0);
    }
    uint64_t n = std::min(a->size, b->size);
    for (uint64_t i = 0; i < n; ++i) {
        uint8_t x = foldLower(a->data[i]);
        uint8_t y = foldLower(b->data[i]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return a->size == b->size ? 0 : (a->size < b->size ? -1 : 1);
}

namespace {

// --- Context ---------------------------------------------------------------------

struct LinkReference {
    MarkdownBuffer *id;
    MarkdownBuffer *link;
    MarkdownBuffer *title;
};

struct Context;
using SpanHandler = uint64_t (*)(MarkdownBuffer *output, Context *context, const uint8_t *data, uint64_t offset,
                                 uint64_t size);

// Facts about one span text that later handlers of the same text reuse, so
// that runs of unclosed brackets, parentheses, tags or backticks cost linear
// time.
struct SpanMemo {
    const uint8_t *base = nullptr;
    uint64_t size = 0;
    bool bracketsMatched = false;
    std::vector<int64_t> closingBracket; // for each byte: index of the matching "]" of a "[", or -1
    uint64_t noParenFrom = UINT64_MAX;   // no ")" (not after a backslash) at or after this index
    uint64_t noBracketFrom = UINT64_MAX; // no "]" at or after this index
    uint64_t noGreaterFrom = UINT64_MAX; // no ">" at or after this index
    uint64_t codeRunStart = 0;           // the last backtick run that opened no code span
    uint64_t codeRunEnd = 0;
    uint64_t codeTailLongestRun = 0; // the longest run of backticks after it
};

struct Context {
    MarkdownRenderer renderer;
    std::vector<LinkReference> references;
    SpanHandler handlers[256];
    std::vector<MarkdownBuffer *> workBuffers;
    size_t workDepth = 0;
    SpanMemo *memo = nullptr;
};

MarkdownBuffer *takeWork(Context *context)
{
    if (context->workDepth < context->workBuffers.size()) {
        MarkdownBuffer *buffer = context->workBuffers[context->workDepth++];
        buffer->size = 0;
        return buffer;
    }
    MarkdownBuffer *buffer = markdownBufferNew(64);
    context->workBuffers.push_back(buffer);
    ++context->workDepth;
    return buffer;
}

void giveBackWork(Context *context)
{
    if (context->workDepth > 0) {
        --context->workDepth;
    }
}

bool tooDeep(const Context *context)
{
    int32_t maximum = std::max(1, context->renderer.maximumWorkDepth);
    return context->workDepth > (size_t)maximum;
}

inline bool isSpace(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n';
}
inline bool isMarkdownBlank(uint8_t c)
{
    return c == ' ' || c == '\t';
}
inline bool isAlpha(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool isDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}
inline bool isAlnum(uint8_t c)
{
    return isAlpha(c) || isDigit(c);
}

// Puts text through the normal-text callback, or copies it.
void putText(MarkdownBuffer *output, Context *context, const uint8_t *data, uint64_t size)
{
    if (size == 0) {
        return;
    }
    if (context->renderer.normalText) {
        MarkdownBuffer fixed{const_cast<uint8_t *>(data), size, 0, 0, 1};
        context->renderer.normalText(output, &fixed, context->renderer.opaque);
    } else {
        markdownBufferPut(output, data, size);
    }
}

MarkdownBuffer fixedBuffer(const uint8_t *data, uint64_t size)
{
    return MarkdownBuffer{const_cast<uint8_t *>(data), size, 0, 0, 1};
}

void parseInline(MarkdownBuffer *output, Context *context, const uint8_t *data, uint64_t size);
void parseBlock(MarkdownBuffer *output, Context *context, const uint8_t *data, uint64_t size);

// --- References ----------------------------------------------------------------------

// The id with leading and trailing whitespace removed and inner runs of
// whitespace made one space.
MarkdownBuffer *normalisedId(const uint8_t *data, uint64_t size)
{
    MarkdownBuffer *id = markdownBufferNew(64);
    bool pendingSpace = false;
    for (uint64_t i = 0; i < size; ++i) {
        uint8_t c = data[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            pendingSpace = id->size > 0;
            continue;
        }
        if (pendingSpace) {
            markdownBufferPutc(id, ' ');
            pendingSpace = false;
        }
        markdownBufferPutc(id, c);
    }
    return id;
}

bool lessReference(const LinkReference &a, const LinkReference &b)
{
    return markdownBufferCompareFolded(a.id, b.id) < 0;
}

const LinkReference *findReference(const Context *context, const MarkdownBuffer *id)
{
    LinkReference probe{const_cast<MarkdownBuffer *>(id), nullptr, nullptr};
    auto found = std::lower_bound(context->references.begin(), context->references.end(), probe, lessReference);
    if (found == context->references.end() || markdownBufferCompareFolded(found->id, id) != 0) {
        return nullptr;
    }
    return &*found;
}

// A reference definition at `begin`: stores it and gives the index of the
// line end that closes it (which stays in the text), or 0.
uint64_t readReference(const uint8_t *data, uint64_t begin, uint64_t end, std::vector<LinkReference> &references)
{
    uint64_t i = begin;
    if (begin + 3 >= end) {
        return 0;
    }
    for (int spaces = 0; spaces < 4 && data[i] == ' '; ++spaces) {
        if (spaces == 3) {
            return 0;
        }
        ++i;
    }
    if (data[i] != '[') {
        return 0;
    }
    ++i;
    uint64_t idOffset = i;
    while (i < end && data[i] != '\n' && data[i] != '\r' && data[i] != ']') {
        ++i;
    }
    if (i >= end || data[i] != ']') {
        return 0;
    }
    uint64_t idEnd = i;
    ++i;
    if (i >= end || data[i] != ':') {
        return 0;
    }
    ++i;
    while (i < end && isMarkdownBlank(data[i])) {
        ++i;
    }
    if (i < end && (data[i] == '\n' || data[i] == '\r')) {
        ++i;
        if (i < end && data[i] == '\r' && data[i - 1] == '\n') {
            ++i;
        }
    }
    while (i < end && isMarkdownBlank(data[i])) {
        ++i;
    }
    if (i >= end) {
        return 0;
    }
    if (data[i] == '<') {
        ++i;
    }
    uint64_t linkOffset = i;
    while (i < end && data[i] != ' ' && data[i] != '\t' && data[i] != '\n' && data[i] != '\r') {
        ++i;
    }
    uint64_t linkEnd = (i > linkOffset && data[i - 1] == '>') ? i - 1 : i;
    while (i < end && isMarkdownBlank(data[i])) {
        ++i;
    }
    if (i < end && data[i] != '\n' && data[i] != '\r' && data[i] != '\'' && data[i] != '"' && data[i] != '(') {
        return 0;
    }
    uint64_t lineEnd = 0;
    if (i >= end || data[i] == '\r' || data[i] == '\n') {
        lineEnd = i;
    }
    if (i + 1 < end && data[i] == '\n' && data[i + 1] == '\r') {
        lineEnd = i + 1;
    }
    if (lineEnd) {
        i = lineEnd + 1;
        while (i < end && isMarkdownBlank(data[i])) {
            ++i;
        }
    }
    uint64_t titleOffset = 0;
    uint64_t titleEnd = 0;
    if (i + 1 < end && (data[i] == '\'' || data[i] == '"' || data[i] == '(')) {
        ++i;
        titleOffset = i;
        while (i < end && data[i] != '\n' && data[i] != '\r') {
            ++i;
        }
        uint64_t afterTitle = (i + 1 < end && data[i] == '\n' && data[i + 1] == '\r') ? i + 1 : i;
        uint64_t j = i;
        while (j > titleOffset && isMarkdownBlank(data[j - 1])) {
            --j;
        }
        if (j > titleOffset && (data[j - 1] == '\'' || data[j - 1] == '"' || data[j - 1] == ')')) {
            lineEnd = afterTitle;
            titleEnd = j - 1;
        } else {
            titleOffset = titleEnd = 0;
        }
    }
    if (!lineEnd || linkEnd == linkOffset) {
        return 0;
    }
    MarkdownBuffer *id = normalisedId(data + idOffset, idEnd - idOffset);
    if (id->size == 0) {
        markdownBufferRelease(id);
        return 0;
    }
    LinkReference reference{id, markdownBufferNew(64), nullptr};
    markdownBufferPut(reference.link, data + linkOffset, linkEnd - linkOffset);
    if (titleEnd > titleOffset) {
        reference.title = markdownBufferNew(64);
        markdownBufferPut(reference.title, data + titleOffset, titleEnd - titleOffset);
    }
    references.push_back(reference);
    // The line end itself stays in the text, so that the definition reads
    // as a blank line; a definition at the very end has none.
    return lineEnd < begin + 1 ? begin + 1 : lineEnd;
}

// --- Span handlers --------------------------------------------------------------------

// The next emphasis character from the second byte on, passing over code
// spans and link brackets.
uint64_t findEmphasisCharacter(const uint8_t *data, uint64_t size, uint8_t c)
{
    uint64_t i = 1;
    while (i < size) {
        while (i < size && data[i] != c && data[i] != '`' && data[i] != '[') {
            ++i;
        }
        if (i == size) {
            return 0;
        }
        if (data[i] == c) {
            return i;
        }
        if (i && data[i - 1] == '\\') {
            ++i;
            continue;
        }
        if (data[i] == '`') {
            uint64_t run = 0;
            uint64_t candidate = 0;
            while (i < size && data[i] == '`') {
                ++i;
                ++run;
            }
            if (i >= size) {
                return 0;
            }
            uint64_t seen = 0;
            while (i < size && seen < run) {
                if (!candidate && data[i] == c) {
                    candidate = i;
                }
                seen = data[i] == '`' ? seen + 1 : 0;
                ++i;
            }
            if (i >= size) {
                return candidate;
            }
        } else {
            uint64_t candidate = 0;
            ++i;
            while (i < size && data[i] != ']') {
                if (!candidate && data[i] == c) {
                    candidate = i;
                }
                ++i;
            }
            ++i;
            while (i < size && (data[i] == ' ' || data[i] == '\n')) {
                ++i;
            }
            if (i >= size) {
                return candidate;
            }
            if (data[i] != '[' && data[i] != '(') {
                if (candidate) {
                    return candidate;
                }
                continue;
            }
            uint8_t closing = data[i] == '[' ? ']' : ')';
            ++i;
            while (i < size && data[i] != closing) {
                if (!candidate && data[i] == c) {
                    candidate = i;
                }
                ++i;
            }
            if (i >= size) {
                return candidate;
            }
            ++i;
        }
    }
    return 0;
}

uint64_t parseEmphasis1(MarkdownBuffer *output, Context *context, const uint8_t *data, uint64_t size, uint8_t c)
{
    if (!context->renderer.emphasis) {
        return 0;
    }
    uint64_t i = 0;
    if (size > 1 && data[0] == c && data[1] == c) {
        i = 1;
    }
    while (i < size) {
        uint64_t length = findEmphasisCharacter(data + i, size - i, c);
        if (!length) {
            return 0;
        }
        i += length;
        if (i >= size) {
            return 0;
        }
        if (i + 1 < size && data[i + 1] == c) {
            ++i;
            continue;
        }
        if (data[i] == c && !isSpace(data[i - 1])) {
            MarkdownBuffer *work = takeWork(context);
            parseInline(work, context, data, i);
            int accepted = context->renderer.emphasis(output, work, (char)c, context->renderer.opaque);
            giveBackWork(context);
            return accepted ? i + 1 : 0;
        }
    }
    return 0;
}

uint64_t parseEmphasis2(MarkdownBuffer *output, Context *context, const uint8_t *data, uint64_t size, uint8_t c)
{
    if (!context->renderer.doubleEmphasis) {
        return 0;
    }
    uint64_t i = 0;
    while (i < size) {
        uint64_t length = findEmphasisCharacter(data + i, size - i, c);
        if (!length) {
            return 0;
        }
        i += length;
        if (i + 1 < size && data[i] == c && data[i + 1] == c && i && !isSpace(data[i - 1])) {
            MarkdownBuffer *work = takeWork(context);
            parseInline(work, context, data, i);
            int accepted = context->renderer.doubleEmphasis(output, work, (char)c, context->renderer.opaque);
            giveBackWork(context);
            return accepted ? i + 2 : 0;
        }
        ++i;
    }
    return 0;
}

uint64_t parseEmphasis3(MarkdownBuffer *output, Context *context, const uint8_t *data, uint64_t size, uint8_t c)
{
    // `data` starts after three opening characters; data[-3 .. -1] are valid.
    uint64_t i = 0;
    while (i < size) {
        uint64_t length = findEmphasisCharacter(data + i, size - i, c);
        if (!length) {
            return 0;
        }
        i += length;
        if (data[i] != c || isSpace(data[i - 1])) {
            continue;
        }
        if (i + 2 < size && data[i + 1] == c && data[i + 2] == c && context->renderer.tripleEmphasis) {
            MarkdownBuffer *work = takeWork(context);
            parseInline(work, context, data, i);
            int accepted = context->renderer.tripleEmphasis(output, work, (char)c, context->renderer.opaque);
            giveBackWork(context);
            return accepted ? i + 3 : 0;
        }
        if (i + 1 < size && data[i + 1] == c) {
            uint64_t read = parseEmphasis1(output, context, data - 2, size + 2, c);
            return read ? read - 2 : 0;
        }
        uint64_t read = parseEmphasis2(output, context, data - 2, size + 2, c);
        return read ? read - 2 : 0;
    }
    return 0;
}

uint64_t handleEmphasis(MarkdownBuffer *output, Context *context, const uint8_t *data, uint64_t, uint64_t size)
{
    uint8_t c = data[0];
    if (size > 2 && data[1] != c) {
        if (isSpace(data[1])) {
            return 0;
        }
        uint64_t read = parseEmphasis1(output, context, data + 1, size - 1, c);
        return read ? read + 1 : 0;
    }
    if (size > 3 && data[1] == c && data[2] != c) {
        if (isSpace(data[2])) {
            return 0;
        }
        uint64_t read = parseEmphasis2(output, context, data + 2, size - 2, c);
        return read ? read + 2 : 0;
    }
    if (size > 4 && data[1] == c && data[2] == c && data[3] != c) {
        if (isSpace(data[3])) {
            return 0;
        }
        uint64_t read = parseEmphasis3(output, context, data + 3, size - 3, c);
        return read ? read + 3 : 0;
    }
    return 0;
}

uint64_t handleCodeSpan(MarkdownBuffer *output, Context *context, const uint8_t *data, uint64_t offset, uint64_t size)
{
    SpanMemo *memo = context->memo;
    uint64_t run = 0;
    if (memo && offset > memo->codeRunStart && offset < memo->codeRunEnd) {
        // Inside a run that opened nothing: only its rest is new.
        run = memo->codeRunEnd - offset;
        if (run > memo->codeTailLongestRun) {
            return 0;
        }
    } else {
        while (run < size && data[run] == '`') {
            ++run;
        }
    }
    uint64_t seen = 0;
    uint64_t longest = 0;
    uint64_t end = run;
    while (end < size && seen < run) {
        seen = data[end] == '`' ? seen + 1 : 0;
        longest = std::max(longest, seen);
        ++end;
    }
    if (seen < run) {
        if (memo && !(offset > memo->codeRunStart && offset < memo->codeRunEnd)) {
            memo->codeRunStart = offset;
            memo->codeRunEnd = offset + run;
            memo->codeTailLongestRun = longest;
        }
        return 0;
    }
    uint64_t textBegin = run;
    while (textBegin < end && isMarkdownBlank(data[textBegin])) {
        ++textBegin;
    }
    uint64_t textEnd = end - run;
    while (textEnd > run && isMarkdownBlank(data[textEnd - 1])) {
        --textEnd;
    }
    int accepted;
    if (textBegin < textEnd) {
        MarkdownBuffer text = fixedBuffer(data + textBegin, textEnd - textBegin);
        accepted = context->renderer.codespan(output, &text, context->renderer.opaque);
    } else {
        accepted = context->renderer.codespan(output, nullptr, context->renderer.opaque);
    }
    return accepted ? end : 0;
}

uint64_t handleLineBreak(MarkdownBuffer *output, Context *context, const uint8_t *data, uint64_t offset, uint64_t)
{
    if (offset < 2 || data[-1] != ' ' || data[-2] != ' ') {
        return 0;
    }
    if (output->size && output->data[output->size - 1] == ' ') {
        --output->size;
    }
    return context->renderer.linebreak(output, context->renderer.opaque) ? 1 : 0;
}

uint64_t handleEscape(MarkdownBuffer *output, Context *context, const uint8_t *data, uint64_t, uint64_t size)
{
    if (size < 2) {
        return 0;
    }
    putText(output, context, data + 1, 1);
    return 2;
}

uint64_t handleEntity(MarkdownBuffer *output, Context *context, const uint8_t *data, uint64_t, uint64_t size)
{
    uint64_t end = 1;
    if (end < size && data[end] == '#') {
        ++end;
    }
    while (end < size && isAlnum(data[end])) {
        ++end;
    }
    if (end < size && data[end] == ';') {
        ++end;
    } else {
        return 0;
    }
    if (context->renderer.entity) {
        MarkdownBuffer entity = fixedBuffer(data, end);
        context->renderer.entity(output, &entity, context->renderer.opaque);
    } else {
        markdownBufferPut(output, data, end);
    }
    return end;
}

bool startsWithFolded(const uint8_t *data, uint64_t size, const char *text)
{
    uint64_t n = std::strlen(text);
    if (size < n) {
        return false;
    }
    for (uint64_t i = 0; i < n; ++i) {
        if (foldLower(data[i]) != (uint8_t)text[i]) {
            return false;
        }
    }
    return true;
}

// The length of a tag or autolink at "<", with its kind (0 for a tag).
uint64_t tagLength(Context *context, const uint8_t *data, uint64_t offset, uint64_t size, int *type)
{
    *type = 0;
    if (size < 3 || data[0] != '<') {
        return 0;
    }
    uint64_t i = data[1] == '/' ? 2 : 1;
    if (!isAlpha(data[i])) {
        return 0;
    }
    const uint8_t *after = data + 1;
    uint64_t left = size - 1;
    if ((left >= 7 && (startsWithFolded(after, left, "http:") || startsWithFolded(after, left, "https:"))) ||
        (left >= 6 && startsWithFolded(after, left, "ftp:"))) {
        uint64_t j = 1;
        while (j < size && data[j] != '\t' && data[j] != ' ' && data[j] != '"' && data[j] != '\'' && data[j] != '>') {
            ++j;
        }
        if (j > 1 && j < size && data[j] == '>') {
            *type = MarkdownAutolinkWeb;
            return j + 1;
        }
    } else {
        uint64_t j = 1;
        bool explicitScheme = false;
        if (left >= 8 && startsWithFolded(after, left, "mailto:")) {
            j += 7;
            explicitScheme = true;
        }
        uint64_t at = 0;
        uint64_t start = j;
        while (j < size && (isAlnum(data[j]) || data[j] == '-' || data[j] == '.' || data[j] == '_' || data[j] == '@')) {
            at += data[j] == '@';
            ++j;
        }
        if (j > start && j < size && data[j] == '>' && at == 1) {
            *type = explicitScheme ? MarkdownAutolinkExplicitEmail : MarkdownAutolinkEmail;
            return j + 1;
        }
    }
    SpanMemo *memo = context->memo;
    uint64_t j = i;
    if (memo && offset + j >= memo->noGreaterFrom) {
        return 0;
    }
    while (j < size && data[j] != '>') {
        ++j;
    }
    if (j >= size) {
        if (memo) {
            memo->noGreaterFrom = std::min(memo->noGreaterFrom, offset + i);
        }
        return 0;
    }
    return j + 1;
}

uint64_t handleAngle(MarkdownBuffer *output, Context *context, const uint8_t *data, uint64_t offset, uint64_t size)
{
    int type = 0;
    uint64_t end = tagLength(context, data, offset, size, &type);
    int accepted = 0;
    if (end > 2) {
        if (type && context->renderer.autolink) {
            MarkdownBuffer link = fixedBuffer(data + 1, end - 2);
            accepted = context->renderer.autolink(output, &link, type, context->renderer.opaque);
        } else if (context->renderer.rawHtmlTag) {
            MarkdownBuffer tag = fixedBuffer(data, end);
            accepted = context->renderer.rawHtmlTag(output, &tag, context->renderer.opaque);
        }
    }
    return accepted ? end : 0;
}

void matchBrackets(SpanMemo *memo)
{
    memo->bracketsMatched = true;
    memo->closingBracket.assign(memo->size, -1);
    std::vector<uint64_t> open;
    for (uint64_t k = 0; k < memo->size; ++k) {
        uint8_t c = memo->base[k];
        if ((c != '[' && c != ']') || (k && memo->base[k - 1] == '\\')) {
            continue;
        }
        if (c == '[') {
            open.push_back(k);
        } else if (!open.empty()) {
            memo->closingBracket[open.back()] = (int64_t)k;
            open.pop_back();
        }
    }
}

uint64_t handleLink(MarkdownBuffer *output, Context *context, const uint8_t *data, uint64_t offset, uint64_t size)
{
    bool isImage = offset && data[-1] == '!';
    if ((isImage && !context->renderer.image) || (!isImage && !context->renderer.link)) {
        return 0;
    }
    SpanMemo *memo = context->memo;
    uint64_t textEnd;
    if (memo && memo->base + offset == data) {
        if (!memo->bracketsMatched) {
            matchBrackets(memo);
        }
        int64_t closing = memo->closingBracket[offset];
        if (closing < 0) {
            return 0;
        }
        textEnd = (uint64_t)closing - offset;
    } else {
        int level = 1;
        uint64_t k = 1;
        for (; k < size; ++k) {
            if (data[k - 1] == '\\') {
                continue;
            }
            if (data[k] == '[') {
                ++level;
            } else if (data[k] == ']' && --level == 0) {
                break;
            }
        }
        if (k >= size) {
            return 0;
        }
        textEnd = k;
    }
    uint64_t i = textEnd + 1;
    while (i < size && isSpace(data[i])) {
        ++i;
    }
    MarkdownBuffer *link = nullptr;
    MarkdownBuffer *title = nullptr;
    bool ownLink = false;
    uint64_t consumed;
    if (i < size && data[i] == '(') {
        ++i;
        while (i < size && isSpace(data[i])) {
            ++i;
        }
        uint64_t linkBegin = i;
        if (memo && memo->base + offset == data && offset + i >= memo->noParenFrom) {
            return 0;
        }
        while (i < size && !(data[i] == ')' && data[i - 1] != '\\')) {
            ++i;
        }
        if (i >= size) {
            if (memo && memo->base + offset == data) {
                memo->noParenFrom = std::min(memo->noParenFrom, offset + linkBegin);
            }
            return 0;
        }
        uint64_t close = i;
        uint64_t quote = linkBegin;
        while (quote < close && data[quote] != '"' && data[quote] != '\'') {
            ++quote;
        }
        uint64_t linkEnd = close;
        uint64_t titleBegin = 0;
        uint64_t titleEnd = 0;
        if (quote < close) {
            uint64_t last = close;
            while (last > quote + 1 && isSpace(data[last - 1])) {
                --last;
            }
            if (last > quote + 1 && (data[last - 1] == '"' || data[last - 1] == '\'')) {
                titleBegin = quote + 1;
                titleEnd = last - 1;
            }
            linkEnd = quote;
        }
        while (linkEnd > linkBegin && isSpace(data[linkEnd - 1])) {
            --linkEnd;
        }
        if (linkBegin < linkEnd && data[linkBegin] == '<') {
            ++linkBegin;
        }
        if (linkEnd > linkBegin && data[linkEnd - 1] == '>') {
            --linkEnd;
        }
        link = markdownBufferNew(64);
        ownLink = true;
        for (uint64_t k = linkBegin; k < linkEnd; ++k) {
            if (data[k] != '\\') {
                markdownBufferPutc(link, data[k]);
            }
        }
        if (titleEnd > titleBegin) {
            title = markdownBufferNew(64);
            markdownBufferPut(title, data + titleBegin, titleEnd - titleBegin);
        }
        consumed = close + 1;
    } else if (i < size && data[i] == '[') {
        ++i;
        uint64_t idBegin = i;
        if (memo && memo->base + offset == data && offset + i >= memo->noBracketFrom) {
            return 0;
        }
        while (i < size && data[i] != ']') {
            ++i;
        }
        if (i >= size) {
            if (memo && memo->base + offset == data) {
                memo->noBracketFrom = std::min(memo->noBracketFrom, offset + idBegin);
            }
            return 0;
        }
        MarkdownBuffer *id =
            idBegin == i ? normalisedId(data + 1, textEnd - 1) : normalisedId(data + idBegin, i - idBegin);
        const LinkReference *reference = findReference(context, id);
        markdownBufferRelease(id);
        if (!reference) {
            return 0;
        }
        link = reference->link;
        title = reference->title;
        consumed = i + 1;
    } else {
        MarkdownBuffer *id = normalisedId(data + 1, textEnd - 1);
        const LinkReference *reference = findReference(context, id);
        markdownBufferRelease(id);
        if (!reference) {
            return 0;
        }
        link = reference->link;
        title = reference->title;
        consumed = textEnd + 1;
    }

    int accepted;
    if (isImage) {
        MarkdownBuffer alt = fixedBuffer(data + 1, textEnd - 1);
        bool removed = output->size && output->data[output->size - 1] == '!';
        if (removed) {
            --output->size;
        }
        accepted = context->renderer.image(output, link, title, &alt, context->renderer.opaque);
        if (!accepted && removed) {
            markdownBufferPutc(output, '!');
        }
    } else {
        MarkdownBuffer *content = takeWork(context);
        if (textEnd > 1) {
            parseInline(content, context, data + 1, textEnd - 1);
        }
        accepted = context->renderer.link(output, link, title, content, context->renderer.opaque);
        giveBackWork(context);
    }
    if (ownLink) {
        markdownBufferRelease(link);
        markdownBufferRelease(title);
    }
    return accepted ? consumed : 0;
}

void parseInline(MarkdownBuffer *output, Context *context, const uint8_t *data, uint64_t size)
{
    if (tooDeep(context)) {
        markdownBufferPut(output, data, size);
        return;
    }
    SpanMemo memo;
    memo.base = data;
    memo.size = size;
    SpanMemo *outer = context->memo;
    context->memo = &memo;
    uint64_t i = 0;
    uint64_t end = 0;
    while (i < size) {
        SpanHandler handler = nullptr;
        while (end < size && !(handler = context->handlers[data[end]])) {
            ++end;
        }
        putText(output, context, data + i, end - i);
        if (end >= size) {
            break;
        }
        i = end;
        context->memo = &memo;
        uint64_t consumed = handler(output, context, data + i, i, size - i);
        context->memo = &memo;
        if (!consumed) {
            end = i + 1;
        } else {
            i += consumed;
            end = i;
        }
    }
    context->memo = outer;
}

// --- Blocks ------------------------------------------------------------------------------

// The length of a blank line with its line feed, or 0.
uint64_t isEmpty(const uint8_t *data, uint64_t size)
{
    uint64_t i = 0;
    for (; i < size && data[i] != '\n'; ++i) {
        if (!isMarkdownBlank(data[i])) {
            return 0;
        }
    }
    return i + 1;
}

bool isHrule(const uint8_t *data, uint64_t size)
{
    uint64_t i = 0;
    while (i < 3 && i < size && data[i] == ' ') {
        ++i;
    }
    if (i + 2 >= size || (data[i] != '*' && data[i] != '-' && data[i] != '_')) {
        return false;
    }
    uint8_t c = data[i];
    int count = 0;
    for (; i < size && data[i] != '\n'; ++i) {
        if (data[i] == c) {
            ++count;
        } else if (!isMarkdownBlank(data[i])) {
            return false;
        }
    }
    return count >= 3;
}

int headerLineLevel(const uint8_t *data, uint64_t size)
{
    if (size == 0 || (data[0] != '=' && data[0] != '-')) {
        return 0;
    }
    uint8_t c = data[0];
    uint64_t i = 1;
    while (i < size && data[i] == c) {
        ++i;
    }
    while (i < size && isMarkdownBlank(data[i])) {
        ++i;
    }
    if (i < size && data[i] != '\n') {
        return 0;
    }
    return c == '=' ? 1 : 2;
}

uint64_t prefixQuote(const uint8_t *data, uint64_t size)
{
    uint64_t i = 0;
    while (i < 3 && i < size && data[i] == ' ') {
        ++i;
    }
    if (i < size && data[i] == '>') {
        if (i + 1 < size && isMarkdownBlank(data[i + 1])) {
            return i + 2;
        }
        return i + 1;
    }
    return 0;
}

uint64_t prefixCode(const uint8_t *data, uint64_t size)
{
    if (size > 0 && data[0] == '\t') {
        return 1;
    }
    if (size > 3 && data[0] == ' ' && data[1] == ' ' && data[2] == ' ' && data[3] == ' ') {
        return 4;
    }
    return 0;
}

uint64_t prefixUnordered(const uint8_t *data, uint64_t size)
{
    uint64_t i = 0;
    while (i < 3 && i < size && data[i] == ' ') {
        ++i;
    }
    if (i + 1 >= size || (data[i] != '*' && data[i] != '+' && data[i] != '-') || !isMarkdownBlank(data[i + 1])) {
        return 0;
    }
    return i + 2;
}

uint64_t prefixOrdered(const uint8_t *data, uint64_t size)
{
    uint64_t i = 0;
    while (i < 3 && i < size && data[i] == ' ') {
        ++i;
    }
    if (i >= size || !isDigit(data[i])) {
        return 0;
    }
    while (i < size && isDigit(data[i])) {
        ++i;
    }
    if (i + 1 >= size || data[i] != '.' || !isMarkdownBlank(data[i + 1])) {
        return 0;
    }
    return i + 2;
}

// The header text range of an ATX header line; false when it is empty.
bool atxHeader(const uint8_t *data, uint64_t size, int *level, uint64_t *textBegin, uint64_t *textEnd,
               uint64_t *lineEnd)
{
    if (size == 0 || data[0] != '#') {
        return false;
    }
    int n = 0;
    while ((uint64_t)n < size && data[n] == '#' && n < 6) {
        ++n;
    }
    uint64_t i = (uint64_t)n;
    while (i < size && isMarkdownBlank(data[i])) {
        ++i;
    }
    uint64_t end = i;
    while (end < size && data[end] != '\n') {
        ++end;
    }
    *lineEnd = end;
    while (end > i && data[end - 1] == '#') {
        --end;
    }
    while (end > i && isMarkdownBlank(data[end - 1])) {
        --end;
    }
    *level = n;
    *textBegin = i;
    *textEnd = end;
    return end > i;
}

const char *const blockTags[] = {"p",     "dl",     "h1",     "h2",       "h3",       "h4",        "h5",   "h6",
                                 "ol",    "ul",     "del",    "div",      "ins",      "pre",       "form", "math",
                                 "table", "iframe", "script", "fieldset", "noscript", "blockquote"};

const char *findBlockTag(const uint8_t *data, uint64_t size)
{
    for (const char *tag : blockTags) {
        uint64_t n = std::strlen(tag);
        if (n == size && startsWithFolded(data, size, tag)) {
            return tag;
        }
    }
    return nullptr;
}

// Whether a closing tag "</tag>" at `data` ends an HTML block: the rest of
// its line blank, and the following line (if any) blank; gives the block's
// end through the blank lines.
uint64_t htmlBlockEnd(const char *tag, const uint8_t *data, uint64_t size)
{
    uint64_t n = std::strlen(tag);
    if (n + 3 >= size || data[0] != '<' || data[1] != '/' || !startsWithFolded(data + 2, size - 2, tag) ||
        data[n + 2] != '>') {
        return 0;
    }
    uint64_t i = n + 3;
    uint64_t w = 0;
    if (i < size && (w = isEmpty(data + i, size - i)) == 0) {
        return 0;
    }
    i += w;
    w = 0;
    if (i < size) {
        w = isEmpty(data + i, size - i);
        if (!w) {
            return 0;
        }
    }
    return i + w;
}

uint64_t parseHtmlBlock(MarkdownBuffer *output, Context *context, const uint8_t *data, uint64_t size)
{
    if (size < 2 || data[0] != '<') {
        return 0;
    }
    uint64_t i = 1;
    while (i < size && isAlnum(data[i])) {
        ++i;
    }
    const char *tag = i > 1 ? findBlockTag(data + 1, i - 1) : nullptr;
    auto emit = [&](uint64_t length) {
        MarkdownBuffer block = fixedBuffer(data, length);
        context->renderer.blockhtml(output, &block, context->renderer.opaque);
        return length;
    };
    if (!tag) {
        if (size > 5 && data[1] == '!' && data[2] == '-' && data[3] == '-') {
            uint64_t j = 5;
            while (j < size && !(data[j - 2] == '-' && data[j - 1] == '-' && data[j] == '>')) {
                ++j;
            }
            ++j;
            if (j < size) {
                uint64_t w = isEmpty(data + j, size - j);
                if (w) {
                    return emit(j + w);
                }
            }
        }
        if (size > 4 && (data[1] == 'h' || data[1] == 'H') && (data[2] == 'r' || data[2] == 'R')) {
            uint64_t j = 3;
            while (j < size && data[j] != '>') {
                ++j;
            }
            if (j + 1 < size) {
                ++j;
                uint64_t w = isEmpty(data + j, size - j);
                if (w) {
                    return emit(j + w);
                }
            }
        }
        return 0;
    }
    if (std::strcmp(tag, "ins") == 0 || std::strcmp(tag, "del") == 0) {
        return 0;
    }
    uint64_t j = i;
    while (j < size) {
        ++j;
        while (j < size && !(data[j - 1] == '<' && data[j] == '/')) {
            ++j;
        }
        if (j >= size) {
            break;
        }
        uint64_t end = htmlBlockEnd(tag, data + j - 1, size - (j - 1));
        if (end) {
            return emit(j - 1 + end);
        }
    }
    return 0;
}

uint64_t parseBlockquote(MarkdownBuffer *output, Context *context, const uint8_t *data, uint64_t size)
{
    MarkdownBuffer *taken = takeWork(context);
    MarkdownBuffer *rendered = takeWork(context);
    uint64_t begin = 0;
    uint64_t end = 0;
    while (begin < size) {
        end = begin + 1;
        while (end < size && data[end - 1] != '\n') {
            ++end;
        }
        uint64_t prefix = prefixQuote(data + begin, end - begin);
        if (prefix) {
            begin += prefix;
        } else if (isEmpty(data + begin, end - begin) &&
                   (end >= size || (!prefixQuote(data + end, size - end) && !isEmpty(data + end, size - end)))) {
            break;
        }
        if (begin < end) {
            markdownBufferPut(taken, data + begin, end - begin);
        }
        begin = end;
    }
    parseBlock(rendered, context, taken->data, taken->size);
    context->renderer.blockquote(output, rendered, context->renderer.opaque);
    giveBackWork(context);
    giveBackWork(context);
    return end;
}

uint64_t parseCodeBlock(MarkdownBuffer *output, Context *context, const uint8_t *data, uint64_t size)
{
    MarkdownBuffer *work = takeWork(context);
    uint64_t begin = 0;
    while (begin < size) {
        uint64_t end = begin + 1;
        while (end < size && data[end - 1] != '\n') {
            ++end;
        }
        uint64_t prefix = prefixCode(data + begin, end - begin);
        if (prefix) {
            begin += prefix;
        } else if (!isEmpty(data + begin, end - begin)) {
            break;
        }
        if (begin < end) {
            if (isEmpty(data + begin, end - begin)) {
                markdownBufferPutc(work, '\n');
            } else {
                markdownBufferPut(work, data + begin, end - begin);
            }
        }
        begin = end;
    }
    while (work->size && work->data[work->size - 1] == '\n') {
        --work->size;
    }
    markdownBufferPutc(work, '\n');
    context->renderer.blockcode(output, work, context->renderer.opaque);
    giveBackWork(context);
    return begin;
}

uint64_t parseListItem(MarkdownBuffer *output, Context *context, const uint8_t *data, uint64_t size, int *flags)
{
    uint64_t originalIndent = 0;
    while (originalIndent < 3 && originalIndent < size && data[originalIndent] == ' ') {
        ++originalIndent;
    }
    uint64_t begin = prefixUnordered(data, size);
    if (!begin) {
        begin = prefixOrdered(data, size);
    }
    if (!begin) {
        return 0;
    }
    while (begin < size && isMarkdownBlank(data[begin])) {
        ++begin;
    }
    uint64_t end = begin;
    while (end < size && data[end] != '\n') {
        ++end;
    }
    if (end < size) {
        ++end;
    }
    MarkdownBuffer *work = takeWork(context);
    MarkdownBuffer *rendered = takeWork(context);
    markdownBufferPut(work, data + begin, end - begin);
    begin = end;
    bool inEmpty = false;
    bool hasInsideEmpty = false;
    uint64_t sublist = 0;
    while (begin < size) {
        end = begin + 1;
        while (end < size && data[end - 1] != '\n') {
            ++end;
        }
        if (isEmpty(data + begin, end - begin)) {
            inEmpty = true;
            begin = end;
            continue;
        }
        uint64_t i = 0;
        while (i < 4 && begin + i < end && data[begin + i] == ' ') {
            ++i;
        }
        uint64_t indent = i;
        if (data[begin] == '\t') {
            i = 1;
            indent = 8;
        }
        const uint8_t *line = data + begin + i;
        uint64_t lineSize = end - begin - i;
        bool unordered = prefixUnordered(line, lineSize) && !isHrule(line, lineSize);
        if (unordered || prefixOrdered(line, lineSize)) {
            // An item of the other kind at this item's indentation begins a
            // list of its own, blank line or not, as CommonMark has it.
            if (indent == originalIndent && unordered == bool(*flags & MarkdownListOrdered)) {
                *flags |= MarkdownListEnded;
                break;
            }
            if (inEmpty) {
                hasInsideEmpty = true;
            }
            if (indent == originalIndent) {
                break;
            }
            if (!sublist) {
                sublist = work->size;
            }
        } else if (inEmpty && indent < 4 && data[begin] != '\t') {
            *flags |= MarkdownListEnded;
            break;
        } else if (inEmpty) {
            markdownBufferPutc(work, '\n');
            hasInsideEmpty = true;
        }
        inEmpty = false;
        markdownBufferPut(work, line, lineSize);
        begin = end;
    }
    if (hasInsideEmpty) {
        *flags |= MarkdownListItemBlocks;
    }
    if (*flags & MarkdownListItemBlocks) {
        if (sublist && sublist < work->size) {
            parseBlock(rendered, context, work->data, sublist);
            parseBlock(rendered, context, work->data + sublist, work->size - sublist);
        } else {
            parseBlock(rendered, context, work->data, work->size);
        }
    } else {
        if (sublist && sublist < work->size) {
            parseInline(rendered, context, work->data, sublist);
            parseBlock(rendered, context, work->data + sublist, work->size - sublist);
        } else {
            parseInline(rendered, context, work->data, work->size);
        }
    }
    context->renderer.listitem(output, rendered, *flags, context->renderer.opaque);
    giveBackWork(context);
    giveBackWork(context);
    return begin;
}

uint64_t parseList(MarkdownBuffer *output, Context *context, const uint8_t *data, uint64_t size, int flags)
{
    MarkdownBuffer *work = takeWork(context);
    uint64_t i = 0;
    while (i < size) {
        uint64_t read = parseListItem(work, context, data + i, size - i, &flags);
        i += read;
        if (!read || (flags & MarkdownListEnded)) {
            break;
        }
    }
    context->renderer.list(output, work, flags, context->renderer.opaque);
    giveBackWork(context);
    return i;
}

uint64_t parseParagraph(MarkdownBuffer *output, Context *context, const uint8_t *data, uint64_t size)
{
    uint64_t i = 0;
    uint64_t end = 0;
    int level = 0;
    while (i < size) {
        for (end = i + 1; end < size && data[end - 1] != '\n'; ++end) {}
        if (isEmpty(data + i, size - i)) {
            break;
        }
        if (i > 0 && (level = headerLineLevel(data + i, size - i)) != 0) {
            break;
        }
        if (i > 0 && (data[i] == '#' || isHrule(data + i, size - i))) {
            end = i;
            break;
        }
        i = end;
    }
    uint64_t workSize = i;
    while (workSize && data[workSize - 1] == '\n') {
        --workSize;
    }
    if (!level) {
        MarkdownBuffer *work = takeWork(context);
        parseInline(work, context, data, workSize);
        context->renderer.paragraph(output, work, context->renderer.opaque);
        giveBackWork(context);
        return end;
    }
    // The last line becomes the header; the lines before it a paragraph.
    const uint8_t *headerData = data;
    uint64_t headerSize = workSize;
    uint64_t lastLineStart = workSize;
    while (lastLineStart > 0 && data[lastLineStart - 1] != '\n') {
        --lastLineStart;
    }
    if (lastLineStart > 0) {
        uint64_t before = lastLineStart;
        while (before && data[before - 1] == '\n') {
            --before;
        }
        if (before > 0) {
            MarkdownBuffer *work = takeWork(context);
            parseInline(work, context, data, before);
            context->renderer.paragraph(output, work, context->renderer.opaque);
            giveBackWork(context);
        }
        headerData = data + lastLineStart;
        headerSize = workSize - lastLineStart;
    }
    MarkdownBuffer *work = takeWork(context);
    parseInline(work, context, headerData, headerSize);
    context->renderer.header(output, work, level, context->renderer.opaque);
    giveBackWork(context);
    return end;
}

void parseBlock(MarkdownBuffer *output, Context *context, const uint8_t *data, uint64_t size)
{
    if (tooDeep(context)) {
        markdownBufferPut(output, data, size);
        return;
    }
    uint64_t begin = 0;
    while (begin < size) {
        const uint8_t *text = data + begin;
        uint64_t left = size - begin;
        int level = 0;
        uint64_t textBegin = 0, textEnd = 0, lineEnd = 0;
        uint64_t n;
        if (text[0] == '#' && atxHeader(text, left, &level, &textBegin, &textEnd, &lineEnd)) {
            MarkdownBuffer *work = takeWork(context);
            parseInline(work, context, text + textBegin, textEnd - textBegin);
            if (context->renderer.header) {
                context->renderer.header(output, work, level, context->renderer.opaque);
            }
            giveBackWork(context);
            begin += lineEnd;
        } else if (text[0] == '<' && context->renderer.blockhtml && (n = parseHtmlBlock(output, context, text, left))) {
            begin += n;
        } else if ((n = isEmpty(text, left)) != 0) {
            begin += n;
        } else if (isHrule(text, left)) {
            if (context->renderer.hrule) {
                context->renderer.hrule(output, context->renderer.opaque);
            }
            while (begin < size && data[begin] != '\n') {
                ++begin;
            }
            ++begin;
        } else if (prefixQuote(text, left)) {
            begin += parseBlockquote(output, context, text, left);
        } else if (prefixCode(text, left)) {
            begin += parseCodeBlock(output, context, text, left);
        } else if (prefixUnordered(text, left)) {
            begin += parseList(output, context, text, left, 0);
        } else if (prefixOrdered(text, left)) {
            begin += parseList(output, context, text, left, MarkdownListOrdered);
        } else {
            uint64_t read = parseParagraph(output, context, text, left);
            begin += read ? read : 1;
        }
    }
}

} // namespace

// --- Conversion ---------------------------------------------------------------------------

void renderMarkdown(MarkdownBuffer *output, const MarkdownBuffer *input, const MarkdownRenderer *renderer)
{
    if (!renderer || !output) {
        return;
    }
    Context context;
    context.renderer = *renderer;
    if (context.renderer.maximumWorkDepth < 1) {
        context.renderer.maximumWorkDepth = 1;
    }
    // Missing block callbacks drop their blocks.
    static const auto dropBlock = [](MarkdownBuffer *, const MarkdownBuffer *, void *) {};
    static const auto dropFlagged = [](MarkdownBuffer *, const MarkdownBuffer *, int, void *) {};
    if (!context.renderer.blockcode)
        context.renderer.blockcode = dropBlock;
    if (!context.renderer.blockquote)
        context.renderer.blockquote = dropBlock;
    if (!context.renderer.paragraph)
        context.renderer.paragraph = dropBlock;
    if (!context.renderer.header)
        context.renderer.header = dropFlagged;
    if (!context.renderer.list)
        context.renderer.list = dropFlagged;
    if (!context.renderer.listitem)
        context.renderer.listitem = dropFlagged;

    std::fill(std::begin(context.handlers), std::end(context.handlers), nullptr);
    const MarkdownRenderer &r = context.renderer;
    if (r.emphasis || r.doubleEmphasis || r.tripleEmphasis) {
        for (const char *c = r.emphasisCharacters ? r.emphasisCharacters : ""; *c; ++c) {
            context.handlers[(uint8_t)*c] = handleEmphasis;
        }
    }
    if (r.codespan)
        context.handlers['`'] = handleCodeSpan;
    if (r.linebreak)
        context.handlers['\n'] = handleLineBreak;
    if (r.link || r.image)
        context.handlers['['] = handleLink;
    context.handlers['<'] = handleAngle;
    context.handlers['\\'] = handleEscape;
    context.handlers['&'] = handleEntity;

    // First pass: reference definitions out, line ends made line feeds.
    MarkdownBuffer *text = markdownBufferNew(1024);
    const uint8_t *data = input ? input->data : nullptr;
    uint64_t size = input ? input->size : 0;
    markdownBufferGrow(text, size + 1);
    uint64_t begin = 0;
    while (begin < size) {
        uint64_t end = 0;
        if (begin + 3 < size && (end = readReference(data, begin, size, context.references)) != 0) {
            begin = end;
            continue;
        }
        end = begin;
        while (end < size && data[end] != '\n' && data[end] != '\r') {
            ++end;
        }
        if (end > begin) {
            markdownBufferPut(text, data + begin, end - begin);
        }
        while (end < size && (data[end] == '\n' || data[end] == '\r')) {
            if (data[end] == '\n' || (end + 1 < size && data[end + 1] != '\n')) {
                markdownBufferPutc(text, '\n');
            }
            ++end;
        }
        begin = end;
    }
    std::stable_sort(context.references.begin(), context.references.end(), lessReference);
    if (text->size && text->data[text->size - 1] != '\n' && text->data[text->size - 1] != '\r') {
        markdownBufferPutc(text, '\n');
    }

    if (r.prolog) {
        r.prolog(output, r.opaque);
    }
    if (text->size) {
        parseBlock(output, &context, text->data, text->size);
    }
    if (r.epilog) {
        r.epilog(output, r.opaque);
    }

    markdownBufferRelease(text);
    for (LinkReference &reference : context.references) {
        markdownBufferRelease(reference.id);
        markdownBufferRelease(reference.link);
        markdownBufferRelease(reference.title);
    }
    for (MarkdownBuffer *buffer : context.workBuffers) {
        markdownBufferRelease(buffer);
    }
}

} // namespace qd
