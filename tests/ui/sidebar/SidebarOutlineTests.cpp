// The contents pane's outline after edits of its document: the rows of the
// entries that stay are the same rows (so the table keeps their selection,
// expansion and views), a changed title updates its row alone, and a section
// typed in before the selected entry leaves that entry selected, numbered
// one further, with no jump.

#include <gtest/gtest.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QTest>
#include <QTreeView>

#include <functional>
#include <string>
#include <vector>

#include "app/core/Settings.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/parser/Markers.h"
#include "app/workspace/DocumentStructure.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "core/base/Data.h"
#include "core/platform/qt/QtBridge.h"
#include "core/text/Encoding.h"
#include "ui/sidebar/QDOSXProjectSidebarDocumentStructureCellData.h"
#include "ui/sidebar/QDOSXProjectSidebarStructureView.h"
#include "ui/widgets/table/QDOSXTableView.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"

namespace {

const bool kSidebarOutlineFolders = uitest::isolateApplicationFolders();

class MemoryBackend : public qd::DocumentCommonBackend {
public:
    void forceDiskWrite() override {}
    void setDocumentCommon(std::weak_ptr<qd::DocumentCommon>) override {}
    zkc::String filePath() override { return zkc::String("/outline/main.tex"); }
    void basePathMovedTo(const zkc::String &) override {}
    void saveUnsavedChangesCompletion(std::function<void()> completion) override { completion(); }
    void closeDocumentCompletion(std::function<void(bool)> completion) override { completion(true); }
    void revertDocumentToDisk() override {}
    int64_t unixFileModificationDate() override { return 0; }
    void setUnixFileModificationDate(int64_t) override {}
    std::shared_ptr<zkc::ObservableValue<bool>> documentDirtyStateObservable() override { return nullptr; }
};

class CountingJumps : public qd::JumpDelegate {
public:
    void jumpToLocation(const std::shared_ptr<qd::DocumentModelLocation> &location, bool, bool,
                        std::function<void(bool)>) override
    {
        ++jumps;
        last = location;
    }
    void jumpToFileSystemItem(const std::shared_ptr<qd::FileSystemItem> &) override {}
    void focusEditor() override {}
    void revealDocumentModel(const std::shared_ptr<qd::DocumentModel> &) override {}
    int jumps = 0;
    std::shared_ptr<qd::DocumentModelLocation> last;
};

// Two chapters of three sections, each section with a label; the pane over
// the document's outline, shown.
class SidebarOutline : public ::testing::Test {
protected:
    void SetUp() override
    {
        qd::Settings::shared().setExtendedEncoding(zkc::cfStringEncodingForEncoding(zkc::kEncodingUTF8));
        const std::string text = "\\documentclass{report}\n\\begin{document}\n"
                                 "\\chapter{One}\n"
                                 "\\section{Alpha}\\label{a}\nText.\n"
                                 "\\section{Beta}\\label{b}\nText.\n"
                                 "\\section{Gamma}\\label{c}\nText.\n"
                                 "\\chapter{Two}\n"
                                 "\\section{Delta}\\label{d}\nText.\n"
                                 "\\section{Epsilon}\\label{e}\nText.\n"
                                 "\\section{Zeta}\\label{f}\nText.\n"
                                 "\\end{document}\n";
        _document = qd::DocumentCommon::create(std::make_shared<MemoryBackend>(), nullptr, false);
        _document->readFromData(std::make_shared<zkc::Data>(text.data(), text.size()));
        _model = _document->documentModel();
        _model->setParseInBackground(false);
        _metadata = qd::ProjectMetadata::create(zkc::String("main.tex"), nullptr).first;
        reparse();
        _jumps = std::make_shared<CountingJumps>();
        _pane =
            std::make_unique<QDOSXProjectSidebarStructureView>(pf::Rect(0, 0, 260, 500), nullptr, _metadata, _jumps);
        _pane->documentLoadingDidComplete();
        _pane->resize(260, 500);
        _pane->show();
        QCoreApplication::processEvents();
        ASSERT_EQ(titles(), (QStringList{"Begin Document", "One", "Alpha", "Beta", "Gamma", "Two", "Delta", "Epsilon",
                                         "Zeta", "End Document"}));
    }

    void reparse()
    {
        _model->fireFullReparseIfDue();
        _metadata->updateFromRootDocument(_document);
    }

    // Text typed at the place of the first occurrence of `at`, plus `offset`.
    void type(const std::string &at, long long offset, const char *typed)
    {
        const QString text = zkc::qStringFromString(_model->text());
        const int found = text.indexOf(QString::fromStdString(at));
        ASSERT_GE(found, 0) << at;
        _model->replaceCharactersInRange(zkc::Range(found + offset, 0), zkc::String(typed));
        reparse();
    }

    // The table of contents' rows in pre-order.
    std::vector<QDOSXTableRowPtr> rows() const
    {
        std::vector<QDOSXTableRowPtr> all;
        std::function<void(const QDOSXTableRowPtr &)> walk = [&](const QDOSXTableRowPtr &row) {
            for (const auto &child : row->childRows()) {
                all.push_back(child);
                walk(child);
            }
        };
        walk(_pane->sectionRow(0));
        return all;
    }

    QStringList titles() const
    {
        QStringList all;
        for (const auto &row : rows()) {
            all << row->primaryCell()->title();
        }
        return all;
    }

    static std::shared_ptr<QDOSXProjectSidebarDocumentStructureCellData> entry(const QDOSXTableRowPtr &row)
    {
        return std::dynamic_pointer_cast<QDOSXProjectSidebarDocumentStructureCellData>(row->primaryCell());
    }

    QModelIndex indexOf(const QDOSXTableRowPtr &row) const { return _pane->table()->model()->indexOfRow(row.get()); }

    std::shared_ptr<qd::DocumentCommon> _document;
    std::shared_ptr<qd::DocumentModel> _model;
    std::shared_ptr<qd::ProjectMetadata> _metadata;
    std::shared_ptr<CountingJumps> _jumps;
    std::unique_ptr<QDOSXProjectSidebarStructureView> _pane;
};

TEST_F(SidebarOutline, ATitleEditUpdatesItsRowAloneAndKeepsSelectionAndExpansion)
{
    auto *outline = _pane->table()->underlyingOutlineView();
    const auto before = rows();
    std::vector<QDOSXTableCellPtr> cells;
    for (const auto &row : before) {
        cells.push_back(row->primaryCell());
    }
    // "Zeta" selected (no jump counted from here on), chapter "One"
    // collapsed by the user, chapter "Two" open.
    _pane->table()->selectRow(before[8]);
    const int jumps = _jumps->jumps;
    outline->collapse(indexOf(before[1]));
    ASSERT_TRUE(outline->isExpanded(indexOf(before[5])));

    type("\\section{Beta", 13, "x");
    ASSERT_TRUE(uitest::spinUntil([&] { return titles().contains(QStringLiteral("Betax")); }, 5000))
        << titles().join(u',').toStdString();

    const auto after = rows();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i], before[i]) << "row " << i << " was made anew";
        auto cell = entry(after[i]);
        ASSERT_TRUE(cell);
        if (i == 3) {
            // The edited row shows its new title, read out as such.
            EXPECT_NE(after[i]->primaryCell(), cells[i]);
            EXPECT_EQ(cell->title(), QStringLiteral("Betax"));
            EXPECT_EQ(cell->index(), 4u);
            EXPECT_EQ(indexOf(after[i]).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Section: Betax"));
        } else {
            EXPECT_EQ(after[i]->primaryCell(), cells[i]) << "row " << i << " was given a new cell";
            EXPECT_EQ(cell->index(), i + 1);
        }
        // Every row holds the marker of the new parse, so jumps and the
        // cursor bar follow the document as it is now.
        const auto markers = _metadata->documentStructure()->tocMarkerSet()->markers();
        EXPECT_NE(std::find(markers.begin(), markers.end(), cell->marker()), markers.end()) << "row " << i;
    }
    EXPECT_EQ(_pane->table()->selectedRows(), std::vector<QDOSXTableRowPtr>{before[8]});
    EXPECT_FALSE(outline->isExpanded(indexOf(before[1])));
    EXPECT_TRUE(outline->isExpanded(indexOf(before[5])));
    EXPECT_EQ(_jumps->jumps, jumps);

    // The title typed back: the row again, a new cell again.
    auto edited = after[3]->primaryCell();
    const QString text = zkc::qStringFromString(_model->text());
    _model->replaceCharactersInRange(zkc::Range(text.indexOf(QStringLiteral("Betax")) + 4, 1), zkc::String());
    reparse();
    ASSERT_TRUE(uitest::spinUntil([&] { return titles().contains(QStringLiteral("Beta")); }, 5000));
    EXPECT_EQ(rows(), before);
    EXPECT_NE(rows()[3]->primaryCell(), edited);
    EXPECT_EQ(rows()[4]->primaryCell(), cells[4]);
}

TEST_F(SidebarOutline, ASectionInsertedBeforeTheSelectionKeepsTheSelectedEntry)
{
    auto *outline = _pane->table()->underlyingOutlineView();
    const auto before = rows();
    auto gamma = before[4];
    _pane->table()->selectRow(gamma);
    const int jumps = _jumps->jumps;
    outline->collapse(indexOf(before[5]));

    // A section typed in before "Alpha", and a label list entry before "a".
    type("\\section{Alpha}", 0, "\\section{New}\\label{new}\n");
    ASSERT_TRUE(uitest::spinUntil([&] { return titles().contains(QStringLiteral("New")); }, 5000));

    EXPECT_EQ(titles(), (QStringList{"Begin Document", "One", "New", "Alpha", "Beta", "Gamma", "Two", "Delta",
                                     "Epsilon", "Zeta", "End Document"}));
    const auto after = rows();
    // Every entry that was there keeps its row.
    std::vector<QDOSXTableRowPtr> kept(after.begin(), after.end());
    kept.erase(kept.begin() + 2);
    EXPECT_EQ(kept, before);
    // The selected entry stays selected, one further down in the running
    // numbers (its accessibility identifier), and nothing jumped.
    EXPECT_EQ(_pane->table()->selectedRows(), std::vector<QDOSXTableRowPtr>{gamma});
    EXPECT_EQ(entry(gamma)->title(), QStringLiteral("Gamma"));
    EXPECT_EQ(entry(gamma)->index(), 6u);
    EXPECT_EQ(entry(after[2])->index(), 3u);
    EXPECT_EQ(entry(after[10])->index(), 11u);
    EXPECT_TRUE(outline->isExpanded(indexOf(before[1])));
    EXPECT_FALSE(outline->isExpanded(indexOf(before[5])));
    EXPECT_EQ(_jumps->jumps, jumps);

    // The labels: the selected one stays selected as one comes before it.
    auto labels = _pane->sectionRow(3);
    _pane->table()->expandRow(labels, false);
    ASSERT_EQ(labels->childRows().size(), 7u);
    auto labelC = labels->childRows()[3];
    ASSERT_EQ(labelC->primaryCell()->title(), QStringLiteral("c"));
    _pane->table()->selectRow(labelC);
    type("\\section{Alpha}", 0, "\\label{first}");
    ASSERT_TRUE(uitest::spinUntil([&] { return labels->childRows().size() == 8u; }, 5000));
    EXPECT_EQ(labels->childRows()[4], labelC);
    EXPECT_EQ(_pane->table()->selectedRows(), std::vector<QDOSXTableRowPtr>{labelC});
    EXPECT_EQ(entry(labelC)->index(), 5u);
}

// The table under the outline, on its own: rows that stay keep their place
// in the model through an update of their parent's rows in any order of
// comings and goings, and nothing reads the rows coming and going as a click.
TEST(SidebarOutlineTable, RowsThatStayKeepSelectionAndExpansionAndNoClickIsReported)
{
    auto make = [](const char *title) {
        auto row = QDOSXTableRowData::create(false);
        row->setCells({std::make_shared<QDOSXTableCellData>(QString::fromLatin1(title), nullptr)});
        return row;
    };
    auto root = QDOSXTableRowData::create(true);
    auto a = make("a"), b = make("b"), c = make("c"), d = make("d"), e = make("e");
    auto child = make("b.1");
    b->setChildRows({child});
    root->setChildRows({a, b, c, d});
    auto parameters = std::make_shared<QDOSXTableDisplayParameters>();
    parameters->setAllowsMultipleSelection(true);
    QDOSXTableView table(pf::Rect(0, 0, 200, 300), parameters);
    table.setRootRow(root);
    int clicks = 0;
    table.setClickHandler([&](const QDOSXTableRowPtr &, const QDOSXTableCellPtr &, int32_t) { ++clicks; });
    table.expandRow(b, false);
    table.selectRow(b);
    auto *selection = table.underlyingOutlineView()->selectionModel();
    selection->select(table.model()->indexOfRow(d.get()), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const int before = clicks;
    const QPersistentModelIndex kept(table.model()->indexOfRow(b.get()));

    struct Case {
        const char *what;
        std::vector<QDOSXTableRowPtr> rows;
        std::vector<QDOSXTableRowPtr> selected;
    };
    const Case cases[] = {
        {"one comes before", {e, a, b, c, d}, {b, d}},
        {"one goes between", {e, a, b, d}, {b, d}},
        {"a selected one goes", {e, a, b}, {b}},
        {"two come around", {c, e, a, b, d}, {b}},
        {"the first row moves to the end", {e, a, b, d, c}, {b}},
        {"the row above moves below", {e, b, a, d, c}, {b}},
    };
    for (const auto &test : cases) {
        root->setChildRows(test.rows);
        table.updateRow(root);
        std::vector<QDOSXTableRowPtr> shown;
        for (int i = 0; i < table.model()->rowCount(); ++i) {
            shown.push_back(table.model()->rowAt(table.model()->index(i, 0)));
        }
        EXPECT_EQ(shown, test.rows) << test.what;
        EXPECT_EQ(table.selectedRows(), test.selected) << test.what;
        EXPECT_TRUE(kept.isValid() && table.model()->rowAt(kept) == b) << test.what;
        EXPECT_TRUE(table.underlyingOutlineView()->isExpanded(kept)) << test.what;
        EXPECT_EQ(clicks, before) << test.what;
    }
    // A row given a new cell stays, and shows the new title.
    b->setCells({std::make_shared<QDOSXTableCellData>(QStringLiteral("b!"), nullptr)});
    table.updateRow(root);
    EXPECT_EQ(kept.data(Qt::DisplayRole).toString(), QStringLiteral("b!"));
    EXPECT_EQ(table.selectedRows(), std::vector<QDOSXTableRowPtr>{b});
}

// A click on an entry puts the caret at the start of its heading and
// selects nothing: a chapter's entry spans the whole chapter, and a
// selection of it would be replaced by the next key typed.
TEST_F(SidebarOutline, AClickedEntryPutsTheCaretOnItsHeadingSelectingNothing)
{
    auto *outline = _pane->table()->underlyingOutlineView();
    const QString text = zkc::qStringFromString(_model->text());
    const auto all = rows();
    struct Case {
        size_t row;
        const char *heading;
    };
    // "End Document" spans the whole body and lands on its \end command.
    for (const Case &c : {Case{1, "\\chapter{One}"}, Case{3, "\\section{Beta}"}, Case{5, "\\chapter{Two}"},
                          Case{0, "\\begin{document}"}, Case{9, "\\end{document}"}}) {
        SCOPED_TRACE(c.heading);
        auto cell = entry(all[c.row]);
        ASSERT_TRUE(cell && cell->marker());
        const zkc::Range spanned = cell->marker()->range();
        const int jumps = _jumps->jumps;
        const QModelIndex index = indexOf(all[c.row]);
        outline->scrollTo(index);
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(index).center());
        ASSERT_TRUE(uitest::spinUntil([&] { return _jumps->jumps > jumps; }, 3000)) << "the click jumped nowhere";
        ASSERT_TRUE(_jumps->last);
        EXPECT_EQ(_jumps->last->documentModel(), _model);
        EXPECT_EQ(_jumps->last->range().length, 0u);
        // The caret lies on the heading's own line.
        const int heading = text.indexOf(QString::fromUtf8(c.heading));
        ASSERT_GE(heading, 0);
        const long long at = _jumps->last->range().location;
        EXPECT_EQ(text.left(int(at)).count(u'\n'), text.left(heading).count(u'\n'));
        // The entry's own marker still spans its part of the document.
        EXPECT_EQ(cell->marker()->range().location, spanned.location);
        EXPECT_EQ(cell->marker()->range().length, spanned.length);
    }
}

} // namespace
