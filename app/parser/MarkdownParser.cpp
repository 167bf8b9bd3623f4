#include "app/parser/MarkdownParser.h"

#include "app/document/DocumentModel.h"
#include "app/parser/ParseResults.h"
#include "app/parser/ParserScope.h"
#include "app/parser/ScopePool.h"

namespace qd {

void TextScan::noteWide(char32_t c)
{
    if (!_kana && zkc::isKanaCodepoint(c)) {
        _kana = true;
    }
    if (!_marks && zkc::CharacterSet::combiningMarks().contains(c)) {
        _marks = true;
    }
}

std::shared_ptr<ScopeTraits> TextScan::traits() const
{
    auto traits = std::make_shared<ScopeTraits>();
    if (_kana) {
        traits->setTrait(EQDScopeTraitContainsKana);
    }
    if (_marks) {
        traits->setTrait(EQDScopeTraitContainsCombiningMarks);
    }
    return traits;
}

namespace {

// The model's text as whole code points (never cut to 16 bits).
struct Codepoints {
    zkc::String text;
    const char32_t *data = nullptr;
    uint64_t length = 0;

    explicit Codepoints(const std::shared_ptr<DocumentModel> &model)
    {
        static const char32_t none[1] = {0};
        data = none;
        if (!model) {
            return;
        }
        text = model->text();
        text.convertStorage(2);
        if (auto storage = text.utf32Storage()) {
            data = storage->codepoints();
            length = text.length();
        }
    }
};

} // namespace

void PlainTextParser::parse(const std::shared_ptr<DocumentModel> &model)
{
    Parser::parse(model);
    _countedWords = 0;
    _textTraits = std::make_shared<ScopeTraits>();
    _root = nullptr;
}

std::shared_ptr<ParserScope> PlainTextParser::rootScope()
{
    if (!_root) {
        build();
        registerMadeLocations();
    }
    return _root;
}

void PlainTextParser::build()
{
    Codepoints text(documentModel());
    TextScan scan;
    for (uint64_t i = 0; i < text.length; ++i) {
        scan.take(text.data[i]);
    }
    scan.take(U'\n');
    _countedWords = scan.words();
    _textTraits = scan.traits();
    auto root = makePooled<ParserScope>();
    root->initWithLocation(_location);
    _root = root;
}

void MarkdownParser::build()
{
    auto model = documentModel();
    Codepoints text(model);
    const zkc::CharacterSet &newlines = zkc::CharacterSet::newlines();
    const zkc::CharacterSet &trimmed = zkc::CharacterSet::whitespaceAndNewlines();

    // The headings in text order, each with the index of its parent (or -1).
    struct Heading {
        uint64_t start;
        long long level;
        zkc::String title;
        long long parent;
        std::vector<size_t> children;
    };
    std::vector<Heading> headings;
    std::vector<size_t> roots;
    // The open sections: heading indices, levels decreasing from the bottom.
    std::vector<size_t> open;

    enum class Line { Start, Other, Heading } state = Line::Start;
    uint64_t lineStart = 0;
    uint64_t titleStart = 0;
    long long hashes = 0;
    bool leadingRun = false;
    // A CR LF pair is one line break: the next line starts after the LF.
    auto nextLineStart = [&](uint64_t i) {
        return i + 1 < text.length && text.data[i] == U'\r' && text.data[i + 1] == U'\n' ? i + 2 : i + 1;
    };
    TextScan scan;
    for (uint64_t i = 0; i <= text.length; ++i) {
        char32_t c = i < text.length ? text.data[i] : U'\n';
        scan.take(c);
        switch (state) {
        case Line::Start:
            if (c == U'#') {
                titleStart = i + 1;
                hashes = 1;
                leadingRun = true;
                state = Line::Heading;
            } else if (c != U' ' && c != U'\t' && c != U'>' && !newlines.contains(c)) {
                state = Line::Other;
            }
            break;
        case Line::Other:
            if (newlines.contains(c)) {
                lineStart = nextLineStart(i);
                state = Line::Start;
            }
            break;
        case Line::Heading:
            if (c == U'#' && leadingRun) {
                ++hashes;
                titleStart = i + 1;
            } else if (newlines.contains(c)) {
                zkc::String title;
                if (titleStart < i) {
                    title.loadDataToUTF32Storage(text.data + titleStart, i - titleStart);
                    title = title.stringByTrimmingCharactersInSet(trimmed);
                }
                if (!title.isEmpty()) {
                    long long level = hashes >= 7 ? 1 : 7 - hashes;
                    while (!open.empty() && headings[open.back()].level <= level) {
                        open.pop_back();
                    }
                    long long parent = open.empty() ? -1 : (long long)open.back();
                    headings.push_back(Heading{lineStart, level, title, parent, {}});
                    size_t index = headings.size() - 1;
                    if (parent < 0) {
                        roots.push_back(index);
                    } else {
                        headings[(size_t)parent].children.push_back(index);
                    }
                    open.push_back(index);
                }
                lineStart = nextLineStart(i);
                state = Line::Start;
            } else {
                leadingRun = false;
            }
            break;
        }
    }
    _countedWords = scan.words();
    _textTraits = scan.traits();

    // Each section reaches to the start of its next sibling, or to the end of
    // its parent's section (the end of the text for the top level).
    auto root = makePooled<ParserScope>();
    root->initWithLocation(_location);
    struct Pending {
        std::shared_ptr<ParserScope> scope;
        const std::vector<size_t> *siblings;
        uint64_t end;
    };
    std::vector<Pending> pending{{root, &roots, text.length}};
    while (!pending.empty()) {
        Pending work = std::move(pending.back());
        pending.pop_back();
        const std::vector<size_t> &siblings = *work.siblings;
        std::vector<std::shared_ptr<ParserScope>> made(siblings.size());
        uint64_t end = work.end;
        for (size_t k = siblings.size(); k-- > 0;) {
            const Heading &heading = headings[siblings[k]];
            uint64_t start = std::min(heading.start, end);
            auto section = makePooled<ParserStructureScope>();
            section->init(makeLocation(start, end - start), heading.level, heading.title);
            made[k] = section;
            if (!heading.children.empty()) {
                pending.push_back({section, &heading.children, end});
            }
            end = start;
        }
        work.scope->adoptChildren(std::move(made));
    }
    _root = root;
}

} // namespace qd
