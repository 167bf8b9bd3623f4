// Real text as the oracle: LaTeX's own base sources, selected whole, come
// back byte for byte after BlockComment then BlockUncomment, and after two
// ToggleBlockComments.
#include "EditorKeysTestSupport.h"
#include "support/MissingOracle.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qd::testing {
namespace {

// The file's code points: UTF-8 when it is valid, else one per byte.
std::u32string decodeFile(const std::string &bytes, bool &latin1)
{
    zkc::String text(bytes.data(), bytes.size());
    latin1 = !bytes.empty() && text.isEmpty();
    if (!latin1) {
        return text.codepoints();
    }
    return std::u32string(bytes.begin(), bytes.end());
}

std::string encodeFile(const std::u32string &text, bool latin1)
{
    if (!latin1) {
        return encodeUtf8(text);
    }
    std::string out;
    for (char32_t c : text) {
        out.push_back((char)(unsigned char)c);
    }
    return out;
}

TEST(BlockCommentRealText, BaseSourcesComeBackByteForByte)
{
    const std::string folder = "/usr/share/texlive/texmf-dist/tex/latex/base";
    std::vector<std::string> files;
    if (DIR *dir = opendir(folder.c_str())) {
        while (dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && (name.substr(name.size() - 4) == ".tex" || name.substr(name.size() - 4) == ".sty")) {
                files.push_back(folder + "/" + name);
            }
        }
        closedir(dir);
    }
    if (files.empty()) {
        ZK_MISSING_ORACLE() << folder << " holds no .tex or .sty file (texlive-latex-base)";
    }
    std::sort(files.begin(), files.end());
    EditorSettingsScope settings;
    settings.set(2);
    auto behaviours = makeEditorManipulations(nullptr);
    TextManipulator editor;
    auto owner = std::shared_ptr<IEditorManipulator>(&editor, [](IEditorManipulator *) {});
    for (const auto &behaviour : behaviours) {
        behaviour->setManipulator(owner);
    }
    size_t commentedLines = 0;
    for (const std::string &path : files) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string bytes = buffer.str();
        ASSERT_FALSE(bytes.empty()) << path;
        bool latin1 = false;
        const std::u32string text = decodeFile(bytes, latin1);
        const std::vector<std::pair<int64_t, int64_t>> roads = {
            {EditorControlKey::BlockComment, EditorControlKey::BlockUncomment},
            {EditorControlKey::ToggleBlockComment, EditorControlKey::ToggleBlockComment}};
        for (const auto &[there, back] : roads) {
            editor.setText(text);
            editor.selection = zkc::Range(0, text.size());
            EXPECT_TRUE(passKey(behaviours, editor, there));
            const std::u32string commented = editor.text();
            EXPECT_GT(commented.size(), text.size()) << path;
            // Every line now starts with "%".
            size_t lines = 0;
            for (size_t i = 0; i < commented.size(); ++i) {
                if (i == 0 || commented[i - 1] == '\n') {
                    EXPECT_EQ(commented[i], U'%') << path << " at " << i;
                    ++lines;
                }
            }
            commentedLines += lines;
            EXPECT_EQ(editor.selection, zkc::Range(0, commented.size())) << path;
            EXPECT_TRUE(passKey(behaviours, editor, back));
            EXPECT_TRUE(encodeFile(editor.text(), latin1) == bytes) << path << " after " << there;
            EXPECT_EQ(editor.selection, zkc::Range(0, text.size())) << path;
        }
    }
    EXPECT_GT(commentedLines, 10000u);
}

} // namespace
} // namespace qd::testing
