#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

#include "engine/fonts/TypesetFont.h"
#include "engine/tex/ZKTexCore.h"

namespace zkt::test {

// File services over strings in memory: input files by name, output files
// collected as bytes.
class MemoryFileServices : public TexFileServices {
public:
    std::map<std::string, std::string> inputs;
    std::map<std::string, std::string> outputs;
    std::string errors;
    bool unicode = false;

    struct Handle {
        std::string name;
        std::string text;
        size_t position = 0;
        bool output = false;
    };

    std::map<Handle *, std::unique_ptr<Handle>> open;

    TexFile openInput(const std::string &name, int, std::string &opened) override
    {
        auto it = inputs.find(name);
        if (it == inputs.end())
            return nullptr;
        opened = name;
        auto handle = std::make_unique<Handle>(Handle{name, it->second, 0, false});
        Handle *raw = handle.get();
        open[raw] = std::move(handle);
        return raw;
    }
    TexFile openOutput(const std::string &name, std::string &opened) override
    {
        opened = name;
        outputs[name].clear();
        auto handle = std::make_unique<Handle>(Handle{name, {}, 0, true});
        Handle *raw = handle.get();
        open[raw] = std::move(handle);
        return raw;
    }
    bool readLine(TexFile file, std::u32string &line) override
    {
        auto *h = static_cast<Handle *>(file);
        line.clear();
        if (h->position >= h->text.size())
            return false;
        std::string bytes;
        while (h->position < h->text.size() && h->text[h->position] != '\n')
            bytes.push_back(h->text[h->position++]);
        h->position++;
        for (size_t k = 0; k < bytes.size();) {
            unsigned char b = static_cast<unsigned char>(bytes[k]);
            if (unicode && b >= 0xC0 && b < 0xE0 && k + 1 < bytes.size()) {
                line.push_back(char32_t(((b & 0x1F) << 6) | (bytes[k + 1] & 0x3F)));
                k += 2;
            } else if (unicode && b >= 0xE0 && b < 0xF0 && k + 2 < bytes.size()) {
                line.push_back(char32_t(((b & 0x0F) << 12) | ((bytes[k + 1] & 0x3F) << 6) | (bytes[k + 2] & 0x3F)));
                k += 3;
            } else {
                line.push_back(b);
                k++;
            }
        }
        return true;
    }
    bool readTerminalLine(std::u32string &) override { return false; }
    void write(TexFile file, const char *bytes, size_t count) override
    {
        auto *h = static_cast<Handle *>(file);
        outputs[h->name].append(bytes, count);
    }
    void close(TexFile file) override { open.erase(static_cast<Handle *>(file)); }
    int32_t fileIdForPath(const std::string &) override { return 7; }
    void logError(const std::string &message) override { errors += message + "\n"; }
    void printLines(const char *a, const char *, const char *) override { errors += std::string(a) + "\n"; }
};

struct CoreFixture {
    std::shared_ptr<MemoryFileServices> files = std::make_shared<MemoryFileServices>();
    std::unique_ptr<ZKTexCore> core = std::make_unique<ZKTexCore>(files);
    TexJobSettings job;

    CoreFixture(bool unicode = false)
    {
        files->inputs["main.tex"] = "\n";
        job.inputFilePath = "main.tex";
        job.unicodeMode = unicode;
        files->unicode = unicode;
    }
    TexRunOutcome run(const std::function<void(ZKTexCore &)> &body)
    {
        return core->runWithBody(job, [&] { body(*core); });
    }
    std::string log() const
    {
        auto it = files->outputs.find("main.log");
        return it == files->outputs.end() ? std::string() : it->second;
    }
};

} // namespace zkt::test

namespace zkt::test {

// Helpers that drive the tokenizer and the expansion of a running core
// directly, standing in for main control in tests.
struct Driver {
    ZKTexCore &c;
    MemoryFileServices &files;
    int counter = 0;

    // Opens `text` as a new input file level.
    void feed(const std::string &text)
    {
        std::string name = "feed" + std::to_string(counter++);
        files.inputs[name + ".tex"] = text;
        c.cur_name = c.insertStringInCurrentMode(name);
        c.cur_area = c.str(TS::empty);
        c.cur_ext = c.str(TS::dot_tex);
        c.openCurrentInputFile();
    }
    // The standard category codes of plain TeX's special characters.
    void plainCatcodes()
    {
        c.cat_code('{') = left_brace;
        c.cat_code('}') = right_brace;
        c.cat_code('$') = math_shift;
        c.cat_code('&') = tab_mark;
        c.cat_code('#') = mac_param;
        c.cat_code('^') = sup_mark;
        c.cat_code('_') = sub_mark;
        c.cat_code('~') = active_char;
    }
    pointer lookup(const std::string &utf8)
    {
        // The name's character codes: code points in Unicode mode, bytes
        // otherwise.
        std::vector<int32_t> name;
        for (size_t k = 0; k < utf8.size();) {
            unsigned char b = static_cast<unsigned char>(utf8[k]);
            if (c.isUnicodeMode() && b >= 0xC0 && b < 0xE0 && k + 1 < utf8.size()) {
                name.push_back(((b & 0x1F) << 6) | (utf8[k + 1] & 0x3F));
                k += 2;
            } else if (c.isUnicodeMode() && b >= 0xE0 && b < 0xF0 && k + 2 < utf8.size()) {
                name.push_back(((b & 0x0F) << 12) | ((utf8[k + 1] & 0x3F) << 6) | (utf8[k + 2] & 0x3F));
                k += 3;
            } else {
                name.push_back(b);
                k++;
            }
        }
        c.no_new_control_sequence = false;
        for (size_t k = 0; k < name.size(); k++)
            c.buffer[c.first + int32_t(k)] = name[k];
        pointer p = name.size() == 1 ? single_base + name[0] : c.id_lookup(c.first, int32_t(name.size()));
        c.no_new_control_sequence = true;
        return p;
    }
    // \def\name<parameters>{body} (or \edef with expand).
    void define(const std::string &name, const std::string &parametersAndBody, bool expand = false)
    {
        pointer p = lookup(name);
        feed(parametersAndBody);
        c.cur_cs = p;
        c.scan_toks(true, expand);
        c.eq_define(p, call, c.def_ref);
        dropLevel();
    }
    // The text of a balanced text {…} after full expansion, as \message
    // would show it.
    // Expansion happens with mode 0, as for \write.
    std::string expand(const std::string &text)
    {
        feed("{" + text + "}");
        c.cur_cs = 0;
        int16_t oldMode = c.mode();
        c.mode() = 0;
        c.scan_toks(false, true);
        c.mode() = oldMode;
        std::string out = shown(c.def_ref);
        c.flush_list(c.def_ref);
        dropLevel();
        return out;
    }
    // The list as the transcript shows it.
    std::string shown(pointer list)
    {
        uint8_t old = c.selector;
        c.selector = log_only;
        c.print_ln();
        std::string &log = files.outputs["main.log"];
        size_t start = log.size();
        c.token_show(list);
        // The core hands the transcript over a line at a time.
        c.flushOutputBytes();
        std::string out = log.substr(start);
        c.print_ln();
        c.selector = old;
        return out;
    }
    // Drops what is left of the fed input levels.
    void dropLevel()
    {
        while (c.input_ptr > 1) {
            if (c.state() == token_list)
                c.end_token_list();
            else
                c.end_file_reading();
        }
    }
};

// Runs `body` with a driver (plain category codes) inside a fresh run and
// returns the transcript; the run's outcome and the logged errors on request.
inline std::string withDriver(bool unicode, const std::function<void(ZKTexCore &, Driver &)> &body,
                              TexRunOutcome *outcome = nullptr, std::string *errors = nullptr)
{
    CoreFixture f(unicode);
    auto result = f.run([&](ZKTexCore &c) {
        Driver d{c, *f.files};
        d.plainCatcodes();
        body(c, d);
    });
    if (outcome)
        *outcome = result;
    if (errors)
        *errors = f.files->errors;
    return f.log();
}

inline std::string withDriver(const std::function<void(ZKTexCore &, Driver &)> &body, TexRunOutcome *outcome = nullptr,
                              std::string *errors = nullptr)
{
    return withDriver(false, body, outcome, errors);
}

// What `body` prints through the new_string selector.
inline std::string captured(ZKTexCore &c, const std::function<void()> &body)
{
    uint8_t old = c.selector;
    c.selector = new_string;
    int32_t start = c.pool_ptr;
    body();
    std::string out;
    for (int32_t k = start; k < c.pool_ptr; k++)
        out.push_back(char(c.str_pool(k)));
    c.pool_ptr = start;
    c.selector = old;
    return out;
}

} // namespace zkt::test

namespace zkt::test {

// Links the nodes one after the other; returns the first (null for none).
inline pointer chain(ZKTexCore &c, std::initializer_list<pointer> nodes)
{
    pointer head = null, last = null;
    for (pointer p : nodes) {
        if (last == null)
            head = p;
        else
            c.link(last) = p;
        last = p;
    }
    return head;
}

// A test font that sets whole words and has no character programs: every
// code from 0 to 65535 exists, nothing ligatures or kerns, the design size
// is 10pt. Tests give it their own word measure.
class WordSettingTestFont : public TypesetFont {
public:
    LigKernInstruction ligKernInstructionForCharPair(uint32_t, uint32_t) override { return {}; }
    int32_t characterTag(uint32_t) override { return 0; }
    bool shouldCollectWords() override { return true; }
    std::array<int64_t, 4> characterInsets(uint32_t) override { return {0, 0, 0, 0}; }
    int32_t nextCharacter(uint32_t) override { return -1; }
    std::array<int32_t, 4> extensibleRecipe(uint32_t) override { return {0, 0, 0, 0}; }
    bool characterExists(uint32_t) override { return true; }
    const TexCharacterMetrics *metricsForCharacter(uint32_t) override { return &TexCharacterMetrics::empty(); }
    int32_t firstCharacter() override { return 0; }
    int32_t lastCharacter() override { return 65535; }
    int64_t designSize() override { return 10 * 65536; }
    int32_t rightBoundaryCharacter() override { return -1; }
    bool hasLeftBoundary() override { return false; }
    void initialiseParameters() override {}
    OutputFontDescription outputFontDescription() override { return {}; }
};

} // namespace zkt::test
