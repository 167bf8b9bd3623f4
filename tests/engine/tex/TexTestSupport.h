#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/tex/ZKTexCore.h"

namespace zkt::test {

// File services over strings in memory: input files by name, output files
// collected as bytes.
class MemoryFileServices : public TexFileServices {
public:
    std::map<std::string, std::string> inputs;
    std::map<std::string, std::string> outputs;
    std::string errors;

    struct Handle {
        std::string name;
        std::string text;
        size_t position = 0;
        bool output = false;
    };

    TexFile openInput(const std::string &name, int, std::string &opened) override
    {
        auto it = inputs.find(name);
        if (it == inputs.end())
            return nullptr;
        opened = name;
        return new Handle{name, it->second, 0, false};
    }
    TexFile openOutput(const std::string &name, std::string &opened) override
    {
        opened = name;
        outputs[name].clear();
        return new Handle{name, {}, 0, true};
    }
    bool readLine(TexFile file, std::u32string &line) override
    {
        auto *h = static_cast<Handle *>(file);
        line.clear();
        if (h->position >= h->text.size())
            return false;
        while (h->position < h->text.size() && h->text[h->position] != '\n')
            line.push_back(static_cast<unsigned char>(h->text[h->position++]));
        h->position++;
        return true;
    }
    bool readTerminalLine(std::u32string &) override { return false; }
    void write(TexFile file, const char *bytes, size_t count) override
    {
        auto *h = static_cast<Handle *>(file);
        outputs[h->name].append(bytes, count);
    }
    void close(TexFile file) override { delete static_cast<Handle *>(file); }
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
