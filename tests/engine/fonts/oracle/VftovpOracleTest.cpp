// Every installed virtual font (the ae fonts among them), read by the font
// layer and by vftovp: the same local fonts and, for every character, the
// same packet.

#include <gtest/gtest.h>

#include "tests/support/MissingOracle.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/base/Data.h"
#include "core/base/Reader.h"
#include "engine/fonts/VFFile.h"
#include "tests/engine/fonts/oracle/OracleSupport.h"
#include "tests/engine/fonts/oracle/PropertyList.h"

namespace zkt::test {

namespace {

const char *const vfTree = "/usr/share/texlive/texmf-dist/fonts/vf";

// Our commands in vftovp's words: a put is a set between a push and a pop,
// a font is named by its place among the definitions.
std::vector<std::string> ourPacket(const std::vector<VFCommand> &commands, const std::vector<uint32_t> &fontNumbers)
{
    std::vector<std::string> out;
    for (const VFCommand &c : commands) {
        switch (c.kind) {
        case vfSetCharacter: out.push_back("SETCHAR " + std::to_string(c.values[0])); break;
        case vfPutCharacter:
            out.push_back("PUSH");
            out.push_back("SETCHAR " + std::to_string(c.values[0]));
            out.push_back("POP");
            break;
        case vfSetRule:
        case vfPutRule:
            if (c.kind == vfPutRule)
                out.push_back("PUSH");
            out.push_back("SETRULE " + std::to_string(c.values[1]) + " " + std::to_string(c.values[0]));
            if (c.kind == vfPutRule)
                out.push_back("POP");
            break;
        case vfMoveRight: out.push_back("MOVERIGHT " + std::to_string(c.values[0])); break;
        case vfMoveDown: out.push_back("MOVEDOWN " + std::to_string(c.values[0])); break;
        case vfPush: out.push_back("PUSH"); break;
        case vfPop: out.push_back("POP"); break;
        case vfSelectFont: {
            auto it = std::find(fontNumbers.begin(), fontNumbers.end(), uint32_t(c.values[0]));
            out.push_back("SELECTFONT " + std::to_string(it - fontNumbers.begin()));
            break;
        }
        default: out.push_back("?");
        }
    }
    return out;
}

std::vector<std::string> theirPacket(const PLNode &map)
{
    std::vector<std::string> out;
    for (size_t k = 1; k < map.items.size(); k++) {
        const PLNode &p = map.items[k];
        bool ok = true;
        const std::string &h = p.head();
        if (h == "SETCHAR" || h == "SELECTFONT")
            out.push_back(h + " " + std::to_string(plValue(p.items, 1, ok)));
        else if (h == "MOVERIGHT" || h == "MOVEDOWN")
            out.push_back(h + " " + std::to_string(plValue(p.items, 1, ok)));
        else if (h == "SETRULE")
            out.push_back(h + " " + std::to_string(plValue(p.items, 1, ok)) + " " +
                          std::to_string(plValue(p.items, 3, ok)));
        else if (h == "PUSH" || h == "POP")
            out.push_back(h);
        else if (h == "SPECIAL" || h == "SPECIALHEX")
            continue;
        else
            out.push_back("unknown " + h);
        if (!ok)
            out.push_back("unreadable " + h);
    }
    return out;
}

std::string compareVirtualFont(const std::string &path, const std::string &vpl)
{
    std::ostringstream out;
    std::string bytes = readWholeFile(path);
    auto data = std::make_shared<zkc::Data>(bytes.data(), bytes.size());
    zkc::DataReader reader;
    reader.init(data);
    VFFile file;
    if (!file.initWithReader(reader))
        return "refused a file that vftovp reads";
    std::vector<uint32_t> fontNumbers;
    for (const auto &[k, font] : file.localFonts())
        fontNumbers.push_back(k);

    std::vector<bool> mapped(256, false);
    size_t fontIndex = 0;
    for (const PLNode &node : parsePropertyList(vpl)) {
        bool ok = true;
        if (node.head() == "MAPFONT") {
            if (fontIndex >= fontNumbers.size()) {
                out << "more local fonts than ours\n";
                continue;
            }
            const VFFile::LocalFont &font = file.localFonts().at(fontNumbers[fontIndex++]);
            for (size_t k = 3; k < node.items.size(); k++) {
                const PLNode &p = node.items[k];
                if (p.head() == "FONTNAME" && p.items.size() > 1 && p.items[1].atom != font.name)
                    out << "local font name " << p.items[1].atom << " vs " << font.name << "\n";
                if (p.head() == "FONTAT" && plValue(p.items, 1, ok) != font.scaledSizeFixWord)
                    out << "local font size of " << font.name << "\n";
            }
        } else if (node.head() == "CHARACTER") {
            int64_t c = plValue(node.items, 1, ok);
            if (c < 0 || c > 255)
                continue;
            for (size_t k = 3; k < node.items.size(); k++) {
                if (node.items[k].head() != "MAP")
                    continue;
                mapped[size_t(c)] = true;
                const std::vector<VFCommand> *commands = file.commandsForCharacterIndex(uint32_t(c));
                if (!commands) {
                    out << "no packet for " << c << "\n";
                    continue;
                }
                std::vector<std::string> ours = ourPacket(*commands, fontNumbers);
                std::vector<std::string> theirs = theirPacket(node.items[k]);
                if (ours != theirs) {
                    out << "packet of " << c << " differs:";
                    for (const auto &t : ours)
                        out << " [" << t << "]";
                    out << " vs";
                    for (const auto &t : theirs)
                        out << " [" << t << "]";
                    out << "\n";
                }
            }
        } else if (node.head() == "DESIGNSIZE") {
            if (plValue(node.items, 1, ok) != int64_t(file.designSizeFixWord()))
                out << "design size\n";
        }
    }
    if (fontIndex != fontNumbers.size())
        out << "local fonts: " << fontNumbers.size() << " vs " << fontIndex << "\n";
    return out.str();
}

} // namespace

TEST(VftovpOracle, EveryInstalledVirtualFontReadsAsVftovpPrintsIt)
{
    if (!toolExists("vftovp"))
        ZK_MISSING_ORACLE() << "vftovp is not installed";
    std::vector<std::string> files = filesBelow(vfTree, ".vf");
    if (files.empty())
        ZK_MISSING_ORACLE() << "no virtual fonts under " << vfTree;
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path.empty());
    // A virtual font over metrics that vftovp stops at in their header
    // checks (found as vftovp finds them) needs no run of vftovp: they are
    // four fifths of the tree. Those at every twenty-fifth place of the
    // list still run, and vftovp must refuse them too.
    std::vector<std::string> metricNames;
    for (const std::string &file : files)
        metricNames.push_back(std::filesystem::path(file).stem().string() + ".tfm");
    std::map<std::string, std::string> metrics = kpathseaPaths(metricNames, scratch.path);
    std::atomic<size_t> nextFile{0}, compared{0}, skipped{0}, aeFonts{0}, notTfm{0};
    std::mutex failuresMutex;
    std::vector<std::string> failures;
    auto work = [&](int worker) {
        std::string vplPath = scratch.path + "/out" + std::to_string(worker) + ".vpl";
        std::string messagesPath = scratch.path + "/msg" + std::to_string(worker) + ".txt";
        for (size_t i; (i = nextFile++) < files.size();) {
            std::string stem = std::filesystem::path(files[i]).stem().string();
            auto metric = metrics.find(stem + ".tfm");
            bool headerRefused = metric != metrics.end() && refusedByTheHeaderChecks(readWholeFile(metric->second));
            if (headerRefused && i % 25 != 0) {
                skipped++;
                notTfm++;
                continue;
            }
            // vftovp looks up the font's metrics and its local fonts by name
            // through TeX Live's file-name databases, as TeX would.
            int status = runProgram({"vftovp", files[i], stem + ".tfm", vplPath}, messagesPath);
            std::string vpl = readWholeFile(vplPath);
            std::string messages = readWholeFile(messagesPath);
            std::filesystem::remove(vplPath);
            bool refused = messages.find("are you sure this is a TFM?") != std::string::npos;
            if (headerRefused && !refused) {
                std::lock_guard<std::mutex> lock(failuresMutex);
                failures.push_back(files[i] + ": vftovp does not stop at metrics (" + metric->second +
                                   ") whose header its checks refuse\n" + messages);
                continue;
            }
            // Files that vftovp finds fault with (characters missing from
            // a local font, unbalanced packets) are left out.
            if (status != 0 || !messages.empty() || vpl.empty()) {
                skipped++;
                // pTeX's Japanese virtual fonts sit over JFM metrics, which
                // vftovp does not take for TFM files at all.
                if (refused)
                    notTfm++;
                continue;
            }
            std::string differences = compareVirtualFont(files[i], vpl);
            compared++;
            if (files[i].find("/ae/") != std::string::npos)
                aeFonts++;
            if (!differences.empty()) {
                std::lock_guard<std::mutex> lock(failuresMutex);
                failures.push_back(files[i] + ":\n" + differences);
            }
        }
    };
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; w++)
        workers.emplace_back(work, w);
    for (auto &t : workers)
        t.join();
    std::sort(failures.begin(), failures.end());
    for (size_t k = 0; k < failures.size() && k < 20; k++)
        ADD_FAILURE() << failures[k];
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << compared << " virtual fonts differ";
    EXPECT_GT(compared.load(), (files.size() - notTfm) / 2) << skipped << " skipped";
    std::cout << "compared " << compared << " virtual fonts (" << aeFonts << " ae), " << skipped
              << " skipped because vftovp found faults (" << notTfm << " over metrics that are not TFM files)\n";
}

} // namespace zkt::test
