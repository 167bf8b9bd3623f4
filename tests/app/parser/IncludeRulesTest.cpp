// What include commands report, the requirements that commands and packages
// record, the completions and markers they leave, as tables of cases.
#include "tests/app/AppTestSupport.h"
#include "tests/app/parser/IncludeSupport.h"
#include "tests/app/parser/ParserTestSupport.h"

#include "app/core/Settings.h"
#include "app/editor/AutocompleteItem.h"
#include "app/parser/IncludeKinds.h"
#include "app/parser/TemplateActions.h"
#include "app/typeset/ProcessorRuns.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace qd::testing;
using V = std::vector<std::string>;

std::string requestsText(const RecordingWorkspace &workspace)
{
    std::string out;
    for (const auto &r : workspace.requests) {
        if (!out.empty()) {
            out += " | ";
        }
        out += r.name + " [" + r.folder + "] k" + std::to_string(r.kind) + (r.relative ? " rel" : "");
    }
    return out;
}

TEST(IncludeKinds, CommandNamesAndKinds)
{
    struct Case {
        const char *name;
        long long kind;
    } cases[] = {{"include", 0},
                 {"subfile", 0},
                 {"bibliography", 1},
                 {"addbibresource", 1},
                 {"nobibliography", 1},
                 {"usepackage", 3},
                 {"RequirePackage", 3},
                 {"usetheme", 3},
                 {"documentclass", 4},
                 {"documentstyle", 4},
                 {"bibliographystyle", 5},
                 {"LoadLetterOption", 6},
                 {"loadglsentries", 7},
                 {"includegraphics", 8},
                 {"section", 9},
                 {"Include", 9},
                 {"", 9}};
    for (const auto &c : cases) {
        EXPECT_EQ((long long)qd::includeFileTypeForCommand(zkc::String(c.name)), c.kind) << c.name;
    }
    // "input" is no base name: it names an included file once the completion
    // definitions, which other tests of this process may have read, declare
    // it a form of "include", and then it is in that kind's names.
    bool inputDeclared = qd::includeCommandNamesForFileType(0).count(zkc::String("input")) > 0;
    EXPECT_EQ((long long)qd::includeFileTypeForCommand(zkc::String("input")), inputDeclared ? 0 : 9);
    // No name gives kind 2: its names are kind 1's.
    EXPECT_EQ(qd::includeCommandNamesForFileType(2), qd::includeCommandNamesForFileType(1));
    EXPECT_TRUE(qd::includeCommandNamesForFileType(9).empty());
    EXPECT_TRUE(qd::includeCommandNamesForFileType(10).empty());
    for (long long kind = 0; kind <= 9; ++kind) {
        EXPECT_EQ(qd::isTextIncludeFileType(kind), kind < 8) << kind;
    }
    auto all = qd::allIncludeCommandNames();
    for (const char *name : {"bibliographystyle", "LoadLetterOption", "loadglsentries", "include", "bibliography",
                             "usepackage", "documentclass", "includegraphics"}) {
        EXPECT_TRUE(all.count(zkc::String(name))) << name;
    }
    EXPECT_EQ(all, qd::allIncludeCommandNames());

    // A form declared later joins its class at once for the kind lookup; the
    // union of all names stays as first taken.
    EXPECT_EQ(qd::includeFileTypeForCommand(zkc::String("zkincludesform")), qd::EQDDocumentIncludeFileTypeNone);
    EXPECT_TRUE(qd::declareIncludeCommandForm(zkc::String("includegraphics"), zkc::String("zkincludesform")));
    EXPECT_EQ(qd::includeFileTypeForCommand(zkc::String("zkincludesform")), qd::EQDDocumentIncludeFileTypeImage);
    EXPECT_FALSE(qd::declareIncludeCommandForm(zkc::String("nosuchcommand"), zkc::String("x")));
    EXPECT_FALSE(qd::allIncludeCommandNames().count(zkc::String("zkincludesform")));
}

TEST(IncludeCommands, ReportedNamesFoldersKindsAndPrefixes)
{
    struct Case {
        const char *text;
        const char *requests;
    } cases[] = {
        {"\\input{chapter1}", "chapter1 [] k0"},
        {"\\input{\"my chapter\"}", "my chapter [] k0"},
        {"\\input{ chapter1 }", " chapter1  [] k0"},
        {"\\input chapter1 ", "chapter1 [] k0"},
        {"\\input{}", ""},
        {"\\include{intro}", "intro [] k0"},
        {"\\include{chap 1}", "chap [] k0 | 1 [] k0"},
        {"\\include{a \"b c\" d}", "b c [] k0 | a [] k0 | d [] k0"},
        {"\\subfile{parts/one}", "parts/one [] k0"},
        {"\\usepackage{mystyle}", "mystyle [] k3"},
        // Package lists split at commas, trimmed.
        {"\\usepackage{amsmath,mystyle}", "amsmath [] k3 | mystyle [] k3"},
        {"\\usepackage[x]{amsmath, mystyle ,}", "amsmath [] k3 | mystyle [] k3"},
        {"\\RequirePackage{a,b}", "a [] k3 | b [] k3"},
        {"\\usepackage{,,}", ""},
        {"\\documentclass[11pt]{thesis}", "thesis [] k4"},
        {"\\includegraphics[width=3cm]{figure}", "figure [] k8"},
        {"\\includegraphics{\"my figure\".png}", "my figure [] k8 | .png [] k8"},
        {"\\LoadLetterOption{DIN}", "DIN [] k6"},
        {"\\loadglsentries{terms}", "terms [] k7"},
        {"\\cvsection[work]{Experience}", "work [] k0"},
        {"\\cvsection{Experience}", ""},
        {"\\photo[64pt][0.4pt]{picture}", "picture [] k8"},
        {"\\photo{picture}", ""},
        {"\\subimport{chapters/}{intro}", "intro [chapters/] k0 rel"},
        {"\\import{/srv/shared/}{intro}", "intro [/srv/shared/] k0"},
        {"\\subincludefrom{a/}{b}", "b [a/] k0 rel"},
        {"\\loadselectedproblems[set1]{p1,p2}{problems}", "problems [] k0"},
        {"\\loadallproblems{problems}", "problems [] k0"},
        {"\\bibliography{refs, more ,}", "refs [] k1 | more [] k1"},
        {"\\bibliography{ , }", ""},
        {"\\bibliographystyle{plain}", "plain [] k5"},
        {"\\nobibliography{refs}", "refs [] k1"},
        {"\\addbibresource{refs.bib}", "refs.bib [] k1"},
        {"\\bibliography*{refs}", "refs [] k1"},
        // Beamer themes name files after their kind.
        {"\\usetheme{Warsaw}", "beamerthemeWarsaw [] k3"},
        {"\\usecolortheme{whale}\\usefonttheme{serif}", "beamercolorthemewhale [] k3 | beamerfontthemeserif [] k3"},
        {"\\useinnertheme{circles}\\useoutertheme{tree}", "beamerinnerthemecircles [] k3 | beamerouterthemetree [] k3"},
        // Names holding "#", "\" or U+FFFC are never asked for.
        {"\\include{#1}", ""},
        {"\\input{\\x}", ""},
        {"\\include{a\xef\xbf\xbc}", ""},
        {"\\include{a #1 b}", "a [] k0 | b [] k0"},
        {"\\input{one}\\input{two}", "one [] k0 | two [] k0"},
    };
    for (const auto &c : cases) {
        auto workspace = std::make_shared<RecordingWorkspace>();
        parseInProject(c.text, workspace);
        EXPECT_EQ(requestsText(*workspace), c.requests) << c.text;
    }
}

TEST(IncludeCommands, MissingSubfiles)
{
    struct Case {
        const char *text;
        V missing; // "path kN"
    } cases[] = {
        {"\\input{chapter1}", {"chapter1 k0"}},
        {"\\usepackage{amsmath}", {}},
        {"\\documentclass{article}\\bibliographystyle{plain}\\LoadLetterOption{x}\\loadglsentries{g}", {}},
        {"\\includegraphics{fig.png}", {"fig.png k8"}},
        {"\\includegraphics{fig.pdf}", {}}, // pdf is ignored below
        {"\\bibliography{refs,more}", {"refs k1", "more k1"}},
        {"\\include{a@b}\\input{e}", {"e k0"}},
        {"\\include{c$d}", {}},
        {"\\input{../shared/intro}\\input{/abs/path}", {"../shared/intro k0", "/abs/path k0"}},
        {"\\usetheme{Warsaw}", {}},
        {"\\input{one}\\input{two}", {"one k0", "two k0"}},
        {"\\include{#1}", {}},
    };
    qd::Settings::shared().setIgnoredExtensions({zkc::String("PDF")});
    for (const auto &c : cases) {
        auto parsed = parseInProject(c.text, std::make_shared<RecordingWorkspace>());
        V missing;
        for (const auto &m : parsed.results->missingSubfiles()) {
            missing.push_back(utf8(m.path) + " k" + std::to_string(m.type));
            EXPECT_TRUE(m.location);
        }
        EXPECT_EQ(missing, c.missing) << c.text;
    }
    qd::Settings::shared().setIgnoredExtensions({});

    // A reference inside a skipped range is not recorded.
    auto model = qd::DocumentModel::make(zkc::String("\\input{a}\\input{b}"));
    auto parser = std::make_shared<qd::LatexParser>();
    parser->initWithDocumentModel(model, false);
    parser->addSkipRange(zkc::Range(0, 9));
    parser->rootScope();
    auto results = std::make_shared<qd::ParseResults>();
    results->init();
    parser->updateScopeTraits(results);
    ASSERT_EQ(results->missingSubfiles().size(), 1u);
    EXPECT_EQ(utf8(results->missingSubfiles()[0].path), "b");
}

// The requirements one text records: traits present (+code) and cleared
// (-code), index runs (label/sub-index/log/in/out), bibliography runs (bib:name),
// the index style (ist:), graphics folders (gp:) and the title (title:).
V requirements(const std::shared_ptr<qd::ParseResults> &results)
{
    V out;
    auto traits = results->scopeTraits();
    for (const auto &[code, state] : traits->traits()) {
        if (state == 2) {
            out.push_back("+" + std::to_string(code));
        } else if (state == 0) {
            out.push_back("-" + std::to_string(code));
        }
    }
    for (const auto &run : traits->indexerRuns()) {
        out.push_back(utf8(run->label()) + "/" + utf8(run->subIndexIdentifier()) + "/" + utf8(run->logExtension()) +
                      "/" + utf8(run->infileExtension()) + "/" + utf8(run->outfileExtension()) +
                      (run->usesLocalStylesheet() ? "/local" : ""));
    }
    for (const auto &run : traits->bibliographyRuns()) {
        out.push_back("bib:" + utf8(run->bibliographyName()));
    }
    if (!traits->indexStyleFile().isEmpty()) {
        out.push_back("ist:" + utf8(traits->indexStyleFile()));
    }
    for (const auto &folder : traits->graphicsPaths()) {
        out.push_back("gp:" + utf8(folder));
    }
    if (!traits->title().isEmpty()) {
        out.push_back("title:" + utf8(traits->title()));
    }
    return out;
}

struct TraitCase {
    const char *text;
    V expected;
};

void checkTraits(const std::vector<TraitCase> &cases)
{
    for (const auto &c : cases) {
        auto parsed = parseInProject(c.text, std::make_shared<RecordingWorkspace>());
        EXPECT_EQ(requirements(parsed.results), c.expected) << c.text;
    }
}

TEST(CommandRequirements, EngineAndShellEscapeCommands)
{
    checkTraits({
        {"\\documentclass{article}\\starttext", {"+0", "+1"}},
        {"\\write18{ls}", {"+3"}},
        {"\\immediate\\write18{ls}", {"+3"}},
        {"\\write\\myfile{text}\\write17{text}\\write 18{ls}", {}},
        {"\\tikzexternalize[prefix=figures/]", {"+3"}},
        {"\\usetikzlibrary{graphdrawing}", {"+2"}},
        {"\\usetikzlibrary{graphs,graphdrawing}\\usetikzlibrary{graphdrawing.trees}\\usetikzlibrary{ graphdrawing}",
         {}},
        {"\\directlua{x}\\pdfliteral{y}", {"+2", "+14"}},
        {"\\XeTeXlinebreaklocale \"th\"", {"+23"}},
        {"\\pdfcompresslevel=9", {"+13"}},
        {"\\pdfadjustspacing=2", {"+22"}},
        {"\\PDFINFO\\Pdfinfo", {}},
        {"% \\write18{ls}\n\\begin{verbatim}\\directlua{}\\end{verbatim}", {}},
    });
}

TEST(CommandRequirements, IndexGlossaryAndBibliographyRuns)
{
    checkTraits({
        {"\\index{a}\\index{b}\\sindex[names]{Smith}", {"index//ilg/idx/ind", "index/names/ilg/idx/ind"}},
        {"\\index[]{x}\\sindex[ names ]{y}", {"index//ilg/idx/ind", "index/ names /ilg/idx/ind"}},
        {"\\printindex", {"index//ilg/idx/ind"}},
        {"\\printindex[names]", {"index/names/ilg/idx/ind"}},
        {"\\printindex[style=custom.ist]", {"index//ilg/idx/ind", "ist:custom.ist"}},
        {"\\printindex[style]", {"index/style/ilg/idx/ind"}},
        {"\\printindex[my-index]", {"index//ilg/idx/ind"}},
        {"\\printindex[idx2]", {"index//ilg/idx/ind"}},
        {"\\printindex[a=\"x y\", b = c, names]", {"index/names/ilg/idx/ind"}},
        {"\\printindex[b = c,names]", {"index//ilg/idx/ind"}},
        // "unbalanced," holds a comma and is dropped; the unclosed quote ends no value.
        {"\\printindex[\"unbalanced, a=\"b]", {"index/a/ilg/idx/ind", "index/b/ilg/idx/ind"}},
        {"\\makeindex[name=names,title=Names]", {"index//ilg/idx/ind", "index/names/ilg/idx/ind"}},
        {"\\makeindex[name = names]", {"index//ilg/idx/ind"}},
        {"\\newindex[Names]{names}", {"index//ilg/idx/ind", "index/names/ilg/idx/ind"}},
        {"\\makeglossaries\\printglossaries", {"glossaries//glg/glo/gls/local"}},
        {"\\newcites{math}{Mathematics}", {"bib:math"}},
        {"\\newcites{}{X}", {}},
        {"\\newcites{a,b}{A,B}", {"bib:a,b"}},
        {"\\makenoidxglossaries", {"+20"}},
        {"\\istfilename{a.ist}\\printindex[style=b.ist]", {"index//ilg/idx/ind", "ist:b.ist"}},
        {"\\istfilename{mystyle.ist}\\istfilename{other.ist}", {"ist:other.ist"}},
        {"\\newglossary{notation}{not}{ntn}", {"notation//glg/ntn/not/local"}},
        {"\\newglossary[nlg]{notation}{not}{ntn}\\newglossary[nlg]{notation}{not}{ntn}",
         {"notation//nlg/ntn/not/local"}},
        {"\\newglossary[]{x}{a}{b}", {"x///b/a/local"}},
        {"\\makenomenclature\\nomenclature{a}{b}\\nomenclature*{c}{d}\\printnomenclature\\usepackage{nomencl}",
         {"nomenclature//nlg/nlo/nls"}},
        {"\\SweaveOpts{echo=FALSE}", {"+11", "+17"}},
        {"\\SweaveOpts*{echo=FALSE}", {"+11", "+17"}},
        {"\\sweaveopts{x}", {}},
        {"\\bibliography{refs}\\bibliographystyle{plain}", {"bib:"}},
        {"\\bibliography{ , }", {}},
        {"\\graphicspath{{figures/}{ images/ }}\\graphicspath{{figures/}}", {"gp:images/", "gp:figures/"}},
        {"\\graphicspath {{figures/}}", {"gp:figures/"}},
        {"\\graphicspath{figures/}\\graphicspath{{\\figdir}}\\graphicspath{}", {}},
        {"\\graphicspath{{}}", {"gp:{}"}},
        {"\\title{A}\\title{B}", {"title:B"}},
    });
}

TEST(CommandRequirements, PackageAndClassRules)
{
    checkTraits({
        {"\\usepackage{fontspec, minted}", {"+3", "-4", "+5"}},
        {"\\usepackage[outputdir=.marqeltmp]{minted}", {"+3"}},
        {"\\usepackage[OutputDir = .MARQELTMP]{minted}", {"+3"}},
        {"\\usepackage[x]{gnuplottex}", {"+3", "-4"}},
        {"\\tcbuselibrary{skins,minted}", {"+3", "-4"}},
        {"\\tcbuselibrary{skins}", {}},
        {"\\usepackage[most]{tcolorbox}", {"+22"}},
        {"\\usepackage{tcolorbox}", {}},
        {"\\usepackage{pst-node}\\usepackage{pstricks-add}", {"+12"}},
        {"\\usepackage{pstool}", {}},
        {"\\usepackage{psfrag}", {"+12"}},
        {"\\usepackage{luatexja-fontspec}", {"+2"}},
        {"\\usepackage[bidi = basic-r]{babel}", {"+2"}},
        {"\\usepackage[bidi=default]{babel}", {}},
        {"\\usepackage[final,Kerning=true]{microtype}", {"+13", "+15"}},
        {"\\usepackage{microtype}", {"+15"}},
        {"\\usepackage{Microtype}", {}},
        {"\\usepackage{Sweave}", {"+11", "+17"}},
        {"\\usepackage{epstopdf}", {"+3", "+19"}},
        {"\\usepackage[convert]{standalone}", {"+3"}},
        {"\\usepackage[dvipdfmx]{graphicx}", {"+18"}},
        {"\\usepackage[pdftex]{hyperref}", {"+13"}},
        {"\\usepackage[PDFTeX]{hyperref}", {}},
        {"\\usepackage{unicode-math}", {"+5", "+22"}},
        {"\\usepackage{xeCJK}\\usepackage{thuthesis}", {"+23"}},
        {"\\usepackage{biblatex}", {"+6", "bib:"}},
        {"\\usepackage[backend=bibtex8]{biblatex}", {"+8", "bib:"}},
        {"\\usepackage[style=apa, backend = BibTeX]{biblatex}", {"+7", "bib:"}},
        {"\\usepackage[style=apa]{biblatex}", {"+6", "bib:"}},
        {"\\usepackage{biblatex-chicago}", {"+6", "bib:"}},
        {"\\usepackage[acronym,xindy]{glossaries}",
         {"+9", "glossaries//glg/glo/gls/local", "acronyms//alg/acn/acr/local"}},
        {"\\usepackage{Glossaries-Extra}", {"glossaries//glg/glo/gls/local"}},
        {"\\usepackage[numbers,symbols,index,abbreviations]{glossaries}",
         {"glossaries//glg/glo/gls/local", "numbers//nlg/nlo/nls/local", "symbols//slg/slo/sls/local",
          "index//ilg/idx/ind/local", "abbreviations//glg-abr/glo-abr/gls-abr/local"}},
        {"\\usepackage{makeidx}\\usepackage{makeidx}", {"index//ilg/idx/ind"}},
        {"\\RequirePackage{fontspec}", {"+5"}},
        {"\\documentclass[a4paper,pdftex]{article}", {"+0", "+13"}},
        {"\\documentclass{ ltjsarticle }", {"+0", "+2", "+21"}},
        {"\\documentclass{ctexbook}", {"+0", "+5"}},
        {"\\documentclass{thuthesis}", {"+0", "+23"}},
        {"\\documentstyle{article}", {"+0"}},
        {"\\include{chapter}\\includegraphics{figure}", {}},
        {"\\usepackage{}", {}},
    });
}

TEST(CommandResults, LabelsCitationsAndDefinitionsAsCompletions)
{
    auto parsed =
        parseInProject("\\section{Introduction}\\label{sec:intro}\n"
                       "\\label{a\\#b}\\label{#1}\\label{x\xef\xbf\xbc}\\thlabel{th}\n"
                       "\\bibitem[Knuth]{knuth84}\\bibitem{lamport94}\n"
                       "\\newcommand{\\vect}[2]{\\mathbf{#1}_{#2}}\\newcommand\\foo{bar}\n"
                       "\\renewcommand{\\opt}[2][x]{y}\\newcommand{\\big}[999999999]{z}\n"
                       "\\newcommand{\\neg}[-1]{n}\\newcommand{\\nan}[x]{n}\\newcommand{nobs}{n}\n"
                       "\\newcommand{\\foo}{second}\\def\\dd#1{x}\\let\\ll=\\relax\\DeclareMathOperator{\\sgn}{sgn}\n"
                       "\\newenvironment{proofsketch}{a}{b}\\newtheorem{lemma}{Lemma}\\newenvironment{}{}{}\n",
                       std::make_shared<RecordingWorkspace>(), "/project/macros.tex");
    auto items = parsed.results->autocompleteItems();
    std::map<std::string, std::shared_ptr<qd::AutocompleteItem>> labels, cites, commands;
    for (const auto &[key, item] : items->itemsOfKind(1)) {
        labels[utf8(key)] = item;
    }
    for (const auto &[key, item] : items->itemsOfKind(0)) {
        cites[utf8(key)] = item;
    }
    for (const auto &[key, item] : items->itemsOfKind(2)) {
        commands[utf8(key)] = item;
    }
    V labelKeys, citeKeys, commandKeys;
    for (auto &[k, v] : labels)
        labelKeys.push_back(k);
    for (auto &[k, v] : cites)
        citeKeys.push_back(k);
    for (auto &[k, v] : commands)
        commandKeys.push_back(k);
    EXPECT_EQ(labelKeys, (V{"a\\#b", "sec:intro", "th"}));
    EXPECT_EQ(citeKeys, (V{"knuth84", "lamport94"}));
    EXPECT_EQ(commandKeys, (V{"big", "dd", "foo", "ll", "nan", "neg", "opt", "sgn", "vect"}));

    auto parts = [](const std::shared_ptr<qd::AutocompleteItem> &item) {
        V out;
        for (const auto &part : item->parts()) {
            out.push_back(utf8(part.text));
        }
        return out;
    };
    EXPECT_EQ(parts(labels["sec:intro"]), (V{"Label: sec:intro", "Section: Introduction\n"}));
    EXPECT_EQ(parts(labels["th"]), (V{"Label: th", "Section: Introduction\n"}));
    EXPECT_EQ(parts(cites["knuth84"]), (V{"Defined in LaTeX file macros.tex"}));
    const std::string note = "Defined in: macros.tex\n\n";
    EXPECT_EQ(parts(commands["vect"]), (V{note + "Expands to:\n\\mathbf{#1}_{#2}"}));
    EXPECT_EQ(utf8(commands["vect"]->insertionText()), "\\vect{arg 1}{arg 2}");
    EXPECT_EQ(utf8(commands["vect"]->displayText()), "\\vect");
    EXPECT_EQ(utf8(commands["opt"]->insertionText()), "\\opt{arg 1}{arg 2}");
    // The first definition stays; the count is capped at nine placeholders.
    EXPECT_EQ(parts(commands["foo"]), (V{note + "Expands to:\nbar"}));
    EXPECT_EQ(utf8(commands["foo"]->insertionText()), "");
    std::string nine = "\\big";
    for (int i = 1; i <= 9; ++i) {
        nine += "{arg " + std::to_string(i) + "}";
    }
    EXPECT_EQ(utf8(commands["big"]->insertionText()), nine);
    EXPECT_EQ(utf8(commands["neg"]->insertionText()), "");
    EXPECT_EQ(utf8(commands["nan"]->insertionText()), "");
    EXPECT_EQ(parts(commands["dd"]), (V{note}));
    EXPECT_EQ(parts(commands["sgn"]), (V{note + "Expands to:\nsgn"}));

    const auto &groups = items->groups();
    ASSERT_TRUE(groups.count(zkc::String("begin")));
    V environments;
    for (const auto &[key, item] : groups.at(zkc::String("begin"))) {
        environments.push_back(utf8(key));
        EXPECT_EQ(utf8(item->priorityKey()), "begin:" + utf8(key));
        EXPECT_EQ(parts(item), (V{note}));
        ASSERT_TRUE(item->generator());
        EXPECT_EQ(utf8(std::get<0>(item->generator()(zkc::String("  "), zkc::String(), item))),
                  "\\begin{" + utf8(key) + "}\n  " + utf8(qd::Settings::shared().indentString()) + "\n  \\end{" +
                      utf8(key) + "}");
    }
    EXPECT_EQ(environments, (V{"lemma", "proofsketch"}));

    // Without a path the notes go.
    auto bare = parseInProject("\\bibitem{k}\\DeclareMathOperator{\\sgn}{sgn}\\def\\foo{}",
                               std::make_shared<RecordingWorkspace>(), "");
    auto bareItems = bare.results->autocompleteItems();
    EXPECT_TRUE(bareItems->itemsOfKind(0).at(zkc::String("k"))->parts().empty());
    EXPECT_TRUE(bareItems->itemsOfKind(2).at(zkc::String("foo"))->parts().empty());
    EXPECT_EQ(parts(bareItems->itemsOfKind(2).at(zkc::String("sgn"))), (V{"Expands to:\nsgn"}));
}

TEST(CommandResults, MarkersAndTitles)
{
    struct Case {
        const char *text;
        V markers; // kind:text:reference
    } cases[] = {
        {"\\label{sec:intro}", {"1:sec:intro:\\ref{sec:intro}"}},
        {"\\label{#1}", {"1:#1:\\ref{#1}"}},
        {"\\thlabel{x}", {"1:x:\\ref{x}"}},
        {"\\abstract", {"4:\\abstract:"}},
        {"\\bibitem[Knuth]{knuth84}", {"7:knuth84:\\ref{knuth84}"}},
        {"\\bibliography{refs, more ,}", {"3:Bibliography: refs, more ,:"}},
        {"\\nobibliography{refs}", {"3:Bibliography: refs:"}},
        {"\\bibliographystyle{plain}", {"3:Bibliography Style: plain:"}},
        {"\\bibliography[x]{refs}", {"3:Bibliography: refs:"}},
        {"\\bibliography{ , }", {}},
    };
    for (const auto &c : cases) {
        auto parsed = parseInProject(c.text, std::make_shared<RecordingWorkspace>());
        V markers;
        for (const auto &marker : parsed.results->markers()) {
            auto item = std::dynamic_pointer_cast<qd::ItemMarker>(marker);
            ASSERT_TRUE(item) << c.text;
            markers.push_back(std::to_string(item->kind()) + ":" + utf8(item->text()) + ":" +
                              utf8(item->referenceCommand()));
            EXPECT_EQ(item->modelIdentifier(), parsed.model->uniqueID());
        }
        EXPECT_EQ(markers, c.markers) << c.text;
    }
    // A marker's range is the whole command.
    auto parsed = parseInProject("ab \\label{x} cd", std::make_shared<RecordingWorkspace>());
    ASSERT_EQ(parsed.results->markers().size(), 1u);
    EXPECT_EQ(parsed.results->markers()[0]->range(), zkc::Range(3, 9));
}

TEST(CommandRequirements, HostileInputStaysBounded)
{
    std::string options(2 * 1024 * 1024, ',');
    for (size_t i = 0; i < options.size(); i += 7) {
        options[i] = i % 3 ? 'a' : '"';
    }
    std::string text = "\\usepackage[" + options + "]{biblatex,glossaries}\\printindex[" + options.substr(0, 200000) +
                       "]\\makeindex[" + options.substr(0, 100000) + "]\\usepackage{" + std::string(100000, ',') +
                       "}\\bibliography{" + std::string(50000, ',') + "}";
    auto workspace = std::make_shared<RecordingWorkspace>();
    auto parsed = parseInProject(text, workspace);
    auto traits = parsed.results->scopeTraits();
    EXPECT_TRUE(traits->hasTrait(qd::EQDScopeTraitUsesBiber));
    EXPECT_EQ(requestsText(*workspace), "biblatex [] k3 | glossaries [] k3");
    EXPECT_LT(traits->indexerRuns().size(), 64u);
}

} // namespace
