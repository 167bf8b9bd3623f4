// The editing keys over a text-backed editor: each row is the text with its
// selection before, the key, and the text with its selection after.
#include "EditorKeysTestSupport.h"

#include <gtest/gtest.h>

namespace qd::testing {
namespace {

struct KeyCase {
    const char *what;
    int64_t indentSize;
    int64_t key;
    const char *before;
    const char *after;
    bool autoIndent = true;
    bool match = true;
    bool latex = true;
};

// Runs the rows through the editor's behaviours in their dispatch order.
void runKeyCases(const std::vector<KeyCase> &cases)
{
    EditorSettingsScope settings;
    for (const KeyCase &c : cases) {
        settings.set(c.indentSize, c.autoIndent, c.match);
        const MarkedText before = parseMarked(c.before);
        TextManipulator editor(before.text);
        editor.selection = before.selection;
        editor.latex = c.latex;
        auto behaviours = makeEditorManipulations(nullptr);
        // The behaviours hold the editor weakly: a strong owner stays alive.
        auto owner = std::shared_ptr<IEditorManipulator>(&editor, [](IEditorManipulator *) {});
        for (const auto &behaviour : behaviours) {
            behaviour->setManipulator(owner);
        }
        passKey(behaviours, editor, c.key);
        EXPECT_EQ(marked(editor.text(), editor.selection), std::string(c.after)) << c.what;
    }
}

TEST(EditorKeys, ReturnCarriesIndentationClosesEnvironmentsAndContinuesItems)
{
    runKeyCases({
        {"unclosed environment", 4, EditorControlKey::Return, "  \\begin{itemize}‸",
         "  \\begin{itemize}\n      ‸\n  \\end{itemize}\n"},
        {"closed later", 4, EditorControlKey::Return, "\\begin{figure*}‸\n\\end{figure*}",
         "\\begin{figure*}\n‸\n\\end{figure*}"},
        {"another begin first", 4, EditorControlKey::Return, "\\begin{figure*}‸\n\\begin{figure*}\n\\end{figure*}",
         "\\begin{figure*}\n    ‸\n\\end{figure*}\n\n\\begin{figure*}\n\\end{figure*}"},
        {"end on the line", 4, EditorControlKey::Return, "\\begin{x}\\end{x}‸", "\\begin{x}\\end{x}\n‸"},
        {"end on the line in capitals", 4, EditorControlKey::Return, "\\begin{x} \\END‸", "\\begin{x} \\END\n‸"},
        {"inner of nested", 4, EditorControlKey::Return, "\\begin{itemize}\n\\begin{itemize}‸\n\\end{itemize}",
         "\\begin{itemize}\n\\begin{itemize}\n‸\n\\end{itemize}"},
        {"blank before the brace", 4, EditorControlKey::Return, "\\begin {x}‸", "\\begin {x}\n    ‸\n\\end {x}\n"},
        {"closing end with a blank", 4, EditorControlKey::Return, "\\begin{x}‸\n\\end {x}", "\\begin{x}\n‸\n\\end {x}"},
        {"tabs as the unit", 0, EditorControlKey::Return, "\\begin{x}‸", "\\begin{x}\n\t‸\n\\end{x}\n"},
        {"not a LaTeX document", 4, EditorControlKey::Return, "\\begin{x}‸", "\\begin{x}\n‸", true, true, false},
        {"matching switched off", 4, EditorControlKey::Return, "\\begin{x}‸", "\\begin{x}\n‸", true, false},
        {"no indentation when off", 4, EditorControlKey::Return, "  \\begin{x}‸", "  \\begin{x}\n  ‸\n  \\end{x}\n",
         false},
        {"indentation carried", 4, EditorControlKey::Return, "\t  x‸", "\t  x\n\t  ‸"},
        {"indentation not carried", 4, EditorControlKey::Return, "  x‸", "  x\n‸", false},
        {"item continued", 4, EditorControlKey::Return, "    \\item word‸", "    \\item word\n    \\item ‸"},
        {"item continued outside LaTeX", 4, EditorControlKey::Return, "  \\item a‸", "  \\item a\n  \\item ‸", true,
         true, false},
        {"item without indentation", 4, EditorControlKey::Return, "  \\item a‸", "  \\item a\n\\item ‸", false},
        {"bare item", 4, EditorControlKey::Return, "  \\item‸", "  \\item\n  ‸"},
        {"selection replaced", 4, EditorControlKey::Return, "a«bc»d", "a\n‸d"},
        {"start of the document", 4, EditorControlKey::Return, "‸abc", "\n‸abc"},
        {"CR LF line", 4, EditorControlKey::Return, "a\r\n  x‸", "a\r\n  x\n  ‸"},
        {"lone CR line", 4, EditorControlKey::Return, "a\r  x‸", "a\r  x\n  ‸"},
        // A dot in the name is a dot, not any character.
        {"name with a dot", 4, EditorControlKey::Return, "\\begin{a.c}‸\n\\end{abc}",
         "\\begin{a.c}\n    ‸\n\\end{a.c}\n\n\\end{abc}"},
        {"name with a plus", 4, EditorControlKey::Return, "\\begin{a+}‸\n\\end{aa}",
         "\\begin{a+}\n    ‸\n\\end{a+}\n\n\\end{aa}"},
        {"star closed", 4, EditorControlKey::Return, "\\begin{a*}‸\n\\end{a*}", "\\begin{a*}\n‸\n\\end{a*}"},
        // U+2000A is no line feed: the line starts at the text's start.
        {"astral character before", 4, EditorControlKey::Return, "𠀊  x‸", "𠀊  x\n‸"},
    });
}

TEST(EditorKeys, TabPadsToTheNextIndentStop)
{
    runKeyCases({
        {"column 0", 4, EditorControlKey::Tab, "‸x", "    ‸x"},
        {"column 1", 4, EditorControlKey::Tab, "a‸", "a   ‸"},
        {"column 3", 4, EditorControlKey::Tab, "abc‸", "abc ‸"},
        {"column 4", 4, EditorControlKey::Tab, "abcd‸", "abcd    ‸"},
        {"second line", 2, EditorControlKey::Tab, "abc\nd‸", "abc\nd ‸"},
        {"tab counts one column", 4, EditorControlKey::Tab, "\t‸", "\t   ‸"},
        {"tabs", 0, EditorControlKey::Tab, "ab‸", "ab\t‸"},
        {"selection replaced", 4, EditorControlKey::Tab, "a«bc»", "a   ‸"},
        {"astral character counts one column", 4, EditorControlKey::Tab, "𠀊x‸", "𠀊x  ‸"},
    });
}

TEST(EditorKeys, BlockCommandsWorkOnTheLinesOfTheSelection)
{
    runKeyCases({
        {"indent three lines", 4, EditorControlKey::BlockIndent, "«a\nb\nc»", "«    a\n    b\n    c»"},
        {"final break spares the next line", 4, EditorControlKey::BlockIndent, "«a\nb\n»c", "«    a\n    b\n»c"},
        {"caret inside a line", 4, EditorControlKey::BlockIndent, "x\nab‸cd", "x\n«    ab»cd"},
        {"indent with tabs", 0, EditorControlKey::BlockIndent, "«a\nb»", "«\ta\n\tb»"},
        {"CR, CR LF and LF", 2, EditorControlKey::BlockIndent, "«a\rb\r\nc\nd»", "«  a\r  b\r\n  c\n  d»"},
        {"CR LF that ends the selection", 2, EditorControlKey::BlockIndent, "«a\r\n»b", "«  a\r\n»b"},
        {"empty lines indented", 2, EditorControlKey::BlockIndent, "«a\n\nb»", "«  a\n  \n  b»"},
        {"first line of the document", 2, EditorControlKey::BlockIndent, "‸", "«  »"},
        {"comment", 4, EditorControlKey::BlockComment, "«  a\n\nb»", "«%  a\n%\n%b»"},
        {"comment spares the next line", 4, EditorControlKey::BlockComment, "«a\n»b", "«%a\n»b"},
        {"unindent spaces and tabs", 4, EditorControlKey::BlockUnindent, "«    a\n\tb\n  c»", "«a\nb\nc»"},
        {"unindent one step only", 2, EditorControlKey::BlockUnindent, "«    a»", "«  a»"},
        {"unindent with tabs", 0, EditorControlKey::BlockUnindent, "«\t\ta\n      b»", "«\ta\n  b»"},
        {"unindent leaves empty lines", 2, EditorControlKey::BlockUnindent, "«  a\n\n  b»", "«a\n\nb»"},
        {"unindent spares the next line", 2, EditorControlKey::BlockUnindent, "«  a\n»  b", "«a\n»  b"},
        {"unindent of an unindented line", 2, EditorControlKey::BlockUnindent, "«a»", "«a»"},
        {"uncomment keeps the blanks", 4, EditorControlKey::BlockUncomment, "«   % word»", "«    word»"},
        {"uncomment after a word", 4, EditorControlKey::BlockUncomment, "«word % x»", "«word % x»"},
        {"uncomment at a caret", 4, EditorControlKey::BlockUncomment, "%ab‸c", "«ab»c"},
        {"uncomment at a line start", 4, EditorControlKey::BlockUncomment, "x\n‸%abc", "x\n‸abc"},
        {"uncomment one percent", 4, EditorControlKey::BlockUncomment, "«%%a\n%b»", "«%a\nb»"},
        {"toggle off", 4, EditorControlKey::ToggleBlockComment, "«%a\n%b»", "«a\nb»"},
        {"toggle mixed", 4, EditorControlKey::ToggleBlockComment, "«%a\nb»", "«%%a\n%b»"},
        {"toggle looks at column 0", 4, EditorControlKey::ToggleBlockComment, "‸  %x", "«%  %x»"},
        {"toggle with an empty line", 4, EditorControlKey::ToggleBlockComment, "«a\n\nb»", "«%a\n%\n%b»"},
        {"toggle at a caret takes the line", 4, EditorControlKey::ToggleBlockComment, "a‸b\nc", "«%ab\n»c"},
        {"toggle stops at a line start", 4, EditorControlKey::ToggleBlockComment, "«a\n»b", "«%a\n»b"},
        {"toggle on the empty last line", 4, EditorControlKey::ToggleBlockComment, "a\n‸", "a\n«%»"},
        {"toggle over CR LF", 4, EditorControlKey::ToggleBlockComment, "«%a\r\n%b»", "«a\r\nb»"},
        // Characters beyond U+FFFF whose low 16 bits are "%", a line feed or
        // a space are none of these.
        {"toggle before an astral character", 4, EditorControlKey::ToggleBlockComment, "«𠀥abc»", "«%𠀥abc»"},
        {"uncomment before an astral character", 4, EditorControlKey::BlockUncomment, "«𠀥x»", "«𠀥x»"},
        {"indent over an astral character", 4, EditorControlKey::BlockIndent, "«a𠀊b»", "«    a𠀊b»"},
        {"unindent before an astral character", 4, EditorControlKey::BlockUnindent, "«𠀠  a»", "«𠀠  a»"},
    });
}

TEST(EditorKeys, BackspaceKeysDeleteIndentWordsAndLines)
{
    runKeyCases({
        {"six spaces", 4, EditorControlKey::Backspace, "      ‸", "    ‸"},
        {"eight spaces", 4, EditorControlKey::Backspace, "x\n        ‸", "x\n    ‸"},
        {"spaces after letters", 4, EditorControlKey::Backspace, "ab  ‸", "ab ‸"},
        {"no indent size", 0, EditorControlKey::Backspace, "    ‸", "   ‸"},
        {"line break", 4, EditorControlKey::Backspace, "a\n‸", "a‸"},
        {"selection", 4, EditorControlKey::Backspace, "a«bc»d", "a‸d"},
        {"start of the text", 4, EditorControlKey::Backspace, "‸abc", "‸abc"},
        {"astral character", 4, EditorControlKey::Backspace, "a𠀊‸", "a‸"},
        // U+20020 is no space: one of the three spaces goes.
        {"spaces after an astral character", 4, EditorControlKey::Backspace, "𠀠   ‸", "𠀠  ‸"},
        {"word", 4, EditorControlKey::WordBackspace, "one two‸", "one ‸"},
        {"word before blanks", 4, EditorControlKey::WordBackspace, "one two \t ‸", "one ‸"},
        {"inside a word", 4, EditorControlKey::WordBackspace, "one tw‸o", "one ‸o"},
        {"word before a line break", 4, EditorControlKey::WordBackspace, "a\n  ,, ‸", "‸"},
        {"nothing before", 4, EditorControlKey::WordBackspace, "  ,, ‸", "‸"},
        {"word selection", 4, EditorControlKey::WordBackspace, "a«bc»d", "a‸d"},
        {"word at start", 4, EditorControlKey::WordBackspace, "‸ab", "‸ab"},
        {"line", 4, EditorControlKey::LineBackspace, "ab\ncd‸ef", "ab\n‸ef"},
        {"line at its start", 4, EditorControlKey::LineBackspace, "ab\n‸cd", "ab\n‸cd"},
        {"line after a lone CR", 4, EditorControlKey::LineBackspace, "ab\rcd‸", "ab\r‸"},
        {"line selection", 4, EditorControlKey::LineBackspace, "a«bc»d", "a‸d"},
    });
}

TEST(EditorKeys, AnAutomaticItemGoesInOneBackspaceUntilAnotherKey)
{
    EditorSettingsScope settings;
    settings.set(4);
    auto behaviours = makeEditorManipulations(nullptr);
    TextManipulator editor;
    auto owner = std::shared_ptr<IEditorManipulator>(&editor, [](IEditorManipulator *) {});
    for (const auto &behaviour : behaviours) {
        behaviour->setManipulator(owner);
    }
    auto start = [&] {
        const MarkedText before = parseMarked("  \\item one‸");
        editor.setText(before.text);
        editor.selection = before.selection;
        passKey(behaviours, editor, EditorControlKey::Return);
        EXPECT_EQ(marked(editor.text(), editor.selection), "  \\item one\n  \\item ‸");
        EXPECT_EQ(editor.pending, zkc::Range(14, 6));
    };
    start();
    passKey(behaviours, editor, EditorControlKey::Backspace);
    EXPECT_EQ(marked(editor.text(), editor.selection), "  \\item one\n  ‸");
    EXPECT_EQ(editor.pending, zkc::Range(-1, 0));

    // Any other key first: Backspace deletes one character.
    start();
    passKey(behaviours, editor, EditorControlKey::Up);
    passKey(behaviours, editor, EditorControlKey::Backspace);
    EXPECT_EQ(marked(editor.text(), editor.selection), "  \\item one\n  \\item‸");

    // A moved caret no longer stands at the range's end.
    start();
    editor.selection = zkc::Range(13, 0);
    passKey(behaviours, editor, EditorControlKey::Backspace);
    EXPECT_EQ(encodeUtf8(editor.text()), "  \\item one\n \\item ");
}

TEST(EditorKeys, BadSelectionsChangeNothing)
{
    EditorSettingsScope settings;
    settings.set(4);
    auto behaviours = makeEditorManipulations(nullptr);
    TextManipulator editor(U"abc\n  def");
    auto owner = std::shared_ptr<IEditorManipulator>(&editor, [](IEditorManipulator *) {});
    for (const auto &behaviour : behaviours) {
        behaviour->setManipulator(owner);
    }
    for (zkc::Range selection : {zkc::Range(-1, 0), zkc::Range(5, 10), zkc::Range(20, 0)}) {
        for (int64_t key :
             {EditorControlKey::BlockIndent, EditorControlKey::BlockUnindent, EditorControlKey::BlockComment,
              EditorControlKey::BlockUncomment, EditorControlKey::ToggleBlockComment, EditorControlKey::Tab,
              EditorControlKey::Return, EditorControlKey::Backspace, EditorControlKey::WordBackspace,
              EditorControlKey::LineBackspace}) {
            editor.selection = selection;
            passKey(behaviours, editor, key);
            EXPECT_EQ(encodeUtf8(editor.text()), "abc\n  def") << key << " at " << selection.location;
            EXPECT_EQ(editor.edits, 0);
        }
    }
    // blockRemove says why it refused.
    editor.selection = zkc::Range(5, 10);
    LogCapture capture;
    blockRemove(editor, {IndentationUnit{' ', 4}});
    bool logged = false;
    for (const std::string &message : capture.messages()) {
        logged = logged || message.find("blockRemove:number: crazy range bug caught") != std::string::npos;
    }
    EXPECT_TRUE(logged);
}

TEST(EditorKeys, IndentationUnitsFollowTheIndentSize)
{
    EditorSettingsScope settings;
    settings.set(4);
    EXPECT_EQ(indentationUnit(true), (IndentationUnit{' ', 4}));
    EXPECT_EQ(indentationUnit(false), (IndentationUnit{'\t', 1}));
    EXPECT_EQ(utf8(Settings::shared().autoIndentUnit()), "    ");
    settings.set(0);
    EXPECT_EQ(indentationUnit(true), (IndentationUnit{'\t', 1}));
    EXPECT_EQ(indentationUnit(false), (IndentationUnit{' ', 4}));
    EXPECT_EQ(utf8(Settings::shared().autoIndentUnit()), "\t");
    settings.set(2, false);
    EXPECT_EQ(utf8(Settings::shared().autoIndentUnit()), "");
}

} // namespace
} // namespace qd::testing
