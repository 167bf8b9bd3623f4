// Every TFM file of the installed TeX Live tree, read by the font layer and
// by tftopl: the same design size, checksum, parameters, boundary character
// and, for every character, the same dimensions, charlist link, extensible
// recipe and lig/kern program (fix_words within one unit).

#include <gtest/gtest.h>

#include "tests/support/MissingOracle.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/base/Data.h"
#include "core/base/Reader.h"
#include "engine/fonts/TFMFile.h"
#include "tests/engine/fonts/oracle/OracleSupport.h"
#include "tests/engine/fonts/oracle/PropertyList.h"

namespace zkt::test {

namespace {

const char *const tfmTree = "/usr/share/texlive/texmf-dist/fonts/tfm";

int ligatureOperation(const std::string &name)
{
    static const std::map<std::string, int> ops = {{"LIG", 0},   {"LIG/", 1},  {"/LIG", 2},   {"/LIG/", 3},
                                                   {"LIG/>", 5}, {"/LIG>", 6}, {"/LIG/>", 7}, {"/LIG/>>", 11}};
    auto it = ops.find(name);
    return it == ops.end() ? -1 : it->second;
}

struct Step {
    int kind = 0; // 1 kern, 2 ligature
    int64_t next = 0;
    int64_t amount = 0; // kern fix_word
    int64_t ligature = 0;
    int op = 0;
};

// One lig/kern step of a property list: (KRN C a R x) or (LIG C a C b).
bool parseStep(const PLNode &n, Step &s)
{
    bool ok = true;
    if (n.head() == "KRN") {
        s.kind = 1;
        s.next = plValue(n.items, 1, ok);
        s.amount = plValue(n.items, 3, ok);
    } else if (ligatureOperation(n.head()) >= 0) {
        s.kind = 2;
        s.op = ligatureOperation(n.head());
        s.next = plValue(n.items, 1, ok);
        s.ligature = plValue(n.items, 3, ok);
    } else {
        return false;
    }
    return ok;
}

// Compares one font; returns the differences found (empty when none).
std::string compareFont(const std::string &bytes, const std::string &pl)
{
    std::ostringstream out;
    auto data = std::make_shared<zkc::Data>(bytes.data(), bytes.size());
    zkc::DataReader reader;
    reader.init(data);
    TFMFile file;
    if (!file.initWithReader(reader))
        return "refused a file that tftopl reads";

    auto near = [](int64_t a, int64_t b) { return std::llabs(a - b) <= 1; };
    std::vector<PLNode> top = parsePropertyList(pl);
    std::vector<bool> listed(256, false);
    std::vector<Step> ligTable;
    std::map<std::string, size_t> labels;
    for (const PLNode &node : top) {
        bool ok = true;
        const std::string &h = node.head();
        if (h == "DESIGNSIZE") {
            int64_t fix = plValue(node.items, 1, ok);
            if (fix >> 4 != file.designSize())
                out << "design size " << (fix >> 4) << " vs " << file.designSize() << "\n";
        } else if (h == "CHECKSUM") {
            if (uint32_t(plValue(node.items, 1, ok)) != file.checksum())
                out << "checksum\n";
        } else if (h == "BOUNDARYCHAR") {
            if (plValue(node.items, 1, ok) != file.rightBoundaryCharacter())
                out << "boundary character\n";
        } else if (h == "FONTDIMEN") {
            int32_t n = 0;
            for (size_t k = 1; k < node.items.size(); k++) {
                const PLNode &p = node.items[k];
                n = p.head() == "PARAMETER" ? int32_t(plValue(p.items, 1, ok)) : n + 1;
                int64_t fix = plValue(p.items, p.head() == "PARAMETER" ? 3 : 1, ok);
                bool same = n == 1 ? (fix >> 4) == file.parameter(1) : near(fix, file.parameter(n));
                if (!same)
                    out << "parameter " << n << ": " << fix << " vs " << file.parameter(n) << "\n";
            }
            if (n != file.numberOfParameters())
                out << "parameter count " << n << " vs " << file.numberOfParameters() << "\n";
        } else if (h == "LIGTABLE") {
            for (size_t k = 1; k < node.items.size(); k++) {
                const PLNode &p = node.items[k];
                if (p.head() == "LABEL") {
                    std::string key = p.items.size() > 2 ? p.items[1].atom + p.items[2].atom : p.items[1].atom;
                    labels[key] = ligTable.size();
                } else if (p.head() == "STOP" || p.head() == "SKIP") {
                    Step marker;
                    marker.kind = p.head() == "STOP" ? -1 : -2;
                    marker.next = p.head() == "SKIP" ? plValue(p.items, 1, ok) : 0;
                    ligTable.push_back(marker);
                } else {
                    Step s;
                    if (parseStep(p, s))
                        ligTable.push_back(s);
                }
            }
        } else if (h == "CHARACTER") {
            int64_t c = plValue(node.items, 1, ok);
            if (!ok || c < 0 || c > 255) {
                out << "character code\n";
                continue;
            }
            listed[size_t(c)] = true;
            const TFMFile::CharacterRecord &r = file.character(uint32_t(c));
            if (!r.exists) {
                out << "character " << c << " missing\n";
                continue;
            }
            int64_t wd = 0, ht = 0, dp = 0, ic = 0, next = -1;
            std::array<int64_t, 4> recipe{0, 0, 0, 0};
            std::vector<Step> program;
            for (size_t k = 3; k < node.items.size(); k++) {
                const PLNode &p = node.items[k];
                if (p.head() == "CHARWD")
                    wd = plValue(p.items, 1, ok);
                else if (p.head() == "CHARHT")
                    ht = plValue(p.items, 1, ok);
                else if (p.head() == "CHARDP")
                    dp = plValue(p.items, 1, ok);
                else if (p.head() == "CHARIC")
                    ic = plValue(p.items, 1, ok);
                else if (p.head() == "NEXTLARGER")
                    next = plValue(p.items, 1, ok);
                else if (p.head() == "VARCHAR") {
                    for (size_t j = 1; j < p.items.size(); j++) {
                        const PLNode &piece = p.items[j];
                        int slot = piece.head() == "TOP"   ? 0
                                   : piece.head() == "MID" ? 1
                                   : piece.head() == "BOT" ? 2
                                                           : 3;
                        recipe[size_t(slot)] = plValue(piece.items, 1, ok);
                    }
                } else if (p.head() == "COMMENT") {
                    for (size_t j = 1; j < p.items.size(); j++) {
                        Step s;
                        if (p.items[j].isList() && parseStep(p.items[j], s))
                            program.push_back(s);
                    }
                }
            }
            if (!near(wd, r.width) || !near(ht, r.height) || !near(dp, r.depth) || !near(ic, r.italicCorrection))
                out << "dimensions of " << c << "\n";
            if (next != (r.tag == 2 ? r.nextLarger : -1))
                out << "next larger of " << c << "\n";
            for (size_t k = 0; k < 4; k++)
                if (recipe[k] != int64_t(r.tag == 3 ? r.extensibleRecipe[k] : 0))
                    out << "extensible recipe of " << c << "\n";
            std::vector<LigKernInstruction> ours;
            for (const LigKernInstruction &i : file.characterProgram(uint32_t(c)))
                if (i.kind() != 0)
                    ours.push_back(i);
            if (ours.size() != program.size()) {
                out << "program length of " << c << ": " << ours.size() << " vs " << program.size() << "\n";
                continue;
            }
            for (size_t k = 0; k < ours.size(); k++) {
                const Step &s = program[k];
                const LigKernInstruction &i = ours[k];
                bool same = i.kind() == s.kind && i.nextCharacter() == s.next;
                if (same && s.kind == 1)
                    same = near(i.kernAmount(), s.amount);
                if (same && s.kind == 2)
                    same = i.ligatureCharacter() == s.ligature && i.replacesLeft() == ((s.op & 2) == 0) &&
                           i.replacesRight() == ((s.op & 1) == 0) && i.skipCount() == uint64_t(s.op >> 2);
                if (!same)
                    out << "program step " << k << " of " << c << "\n";
            }
        }
        if (!ok)
            out << "unreadable " << h << "\n";
    }
    for (uint32_t c = 0; c < 256; c++)
        if (file.character(c).exists && !listed[c])
            out << "character " << c << " not in tftopl's list\n";

    // The left boundary program: the steps from the boundary label on; a
    // STOP after a step ends it, SKIP D n passes over n further steps.
    auto boundary = labels.find("BOUNDARYCHAR");
    std::vector<Step> left;
    if (boundary != labels.end()) {
        size_t k = boundary->second, n = ligTable.size();
        auto passMarkers = [&] {
            while (k < n && ligTable[k].kind < 0)
                k++;
        };
        while (k < n) {
            if (ligTable[k].kind < 0) {
                k++;
                continue;
            }
            left.push_back(ligTable[k++]);
            if (k < n && ligTable[k].kind == -1)
                break;
            if (k < n && ligTable[k].kind == -2) {
                int64_t skip = ligTable[k++].next;
                for (; skip > 0 && k < n; skip--) {
                    k++;
                    passMarkers();
                }
            }
        }
    }
    std::vector<LigKernInstruction> ours;
    for (const auto &i : file.leftBoundaryProgram())
        if (i.kind() != 0)
            ours.push_back(i);
    bool sameLeft = ours.size() == left.size();
    for (size_t k = 0; sameLeft && k < ours.size(); k++)
        sameLeft = ours[k].kind() == left[k].kind && ours[k].nextCharacter() == left[k].next;
    if (!sameLeft)
        out << "left boundary program: " << ours.size() << " vs " << left.size() << "\n";
    return out.str();
}

} // namespace

TEST(TftoplOracle, EveryInstalledTfmReadsAsTftoplPrintsIt)
{
    if (!toolExists("tftopl"))
        ZK_MISSING_ORACLE() << "tftopl is not installed";
    std::vector<std::string> files = filesBelow(tfmTree, ".tfm");
    ASSERT_GT(files.size(), 100u) << "no TeX Live fonts under " << tfmTree;
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path.empty());

    std::atomic<size_t> nextFile{0};
    std::atomic<size_t> compared{0}, skipped{0}, notTfm{0};
    std::mutex failuresMutex;
    std::vector<std::string> failures;
    auto work = [&](int worker) {
        std::string plPath = scratch.path + "/out" + std::to_string(worker) + ".pl";
        std::string messagesPath = scratch.path + "/msg" + std::to_string(worker) + ".txt";
        for (size_t i; (i = nextFile++) < files.size();) {
            // A file tftopl stops at in its header checks needs no run of
            // tftopl (they are nearly two thirds of the tree); those at every
            // twenty-fifth place of the list still run, and tftopl must
            // refuse them too.
            std::string bytes = readWholeFile(files[i]);
            bool headerRefused = refusedByTheHeaderChecks(bytes);
            if (headerRefused && i % 25 != 0) {
                skipped++;
                notTfm++;
                continue;
            }
            // tftopl gets each file by its full path: kpathsea need not load
            // TeX Live's file-name databases and font-name maps, which take
            // three quarters of each run, to find it.
            int status = runProgram({"tftopl", files[i], plPath}, messagesPath,
                                    {"TEXMFDBS=/nonexistent", "TEXFONTMAPS=/nonexistent"});
            std::string pl = readWholeFile(plPath);
            std::string messages = readWholeFile(messagesPath);
            std::filesystem::remove(plPath);
            // Bytes after the declared length are ignored by both readers.
            const std::string junk = "There's some extra junk at the end of the TFM file,\n"
                                     "but I'll proceed as if it weren't there.\n";
            if (messages.rfind(junk, 0) == 0)
                messages.erase(0, junk.size());
            // Files tftopl finds fault with are left out: they are not what
            // this comparison is about.
            bool refused = messages.find("are you sure this is a TFM?") != std::string::npos;
            if (headerRefused && !refused) {
                std::lock_guard<std::mutex> lock(failuresMutex);
                failures.push_back(files[i] + ": tftopl does not stop at a header its checks refuse\n" + messages);
                continue;
            }
            if (status != 0 || !messages.empty() || pl.find("THE TFM FILE WAS BAD") != std::string::npos) {
                skipped++;
                // pTeX's Japanese metrics (JFM) share the extension but are
                // not TFM files to tftopl.
                if (refused)
                    notTfm++;
                continue;
            }
            std::string differences = compareFont(bytes, pl);
            compared++;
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
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << compared << " fonts differ";
    EXPECT_GT(compared.load(), (files.size() - notTfm) * 9 / 10) << skipped << " fonts skipped";
    std::cout << "compared " << compared << " fonts, " << skipped << " skipped because tftopl found faults (" << notTfm
              << " not TFM files)\n";
}

} // namespace zkt::test
