// Text selection of the GPU viewer over pages of known words: drags in both
// directions and across pages (one of them without text), whole-word drags,
// extending clicks, hyphenated line ends and Select All, without a display.

#include <gtest/gtest.h>

#include "app/viewer/DisplayableDocument.h"
#include "app/viewer/GPUViewer.h"
#include "ui/projectwindow/platform/PopplerPageSource.h"

namespace {

// The host's geometry, all of the document in view at magnification 1.
class FixedContainer final : public qd::IGPUControlContainer {
public:
    BoundsAndMagnification visibleBoundsAndMagnification() override { return {1.0, _origin}; }
    void setBoundsOriginAndMagnification(double, const zkc::Point &) override {}
    zkc::Size frame() override { return zkc::Size(800, 4000); }
    zkc::Size bounds() override { return _bounds; }
    void setFrame(const zkc::Size &size) override { _bounds = size; }
    void setNeedsDisplay() override {}

private:
    zkc::Point _origin;
    zkc::Size _bounds;
};

class Document final : public qd::DisplayableDocument {
public:
    int pageCount() const override { return 3; }
    std::shared_ptr<qd::SyncDatabase> syncDatabase() override { return nullptr; }
    bool openedFromDisk() const override { return true; }
};

// Lines of words 50 points wide, 20 apart, from (50, 100); a line's words
// are separated by spaces.
std::vector<qd::DisplayableWord> lines(const std::vector<std::vector<std::string>> &text)
{
    std::vector<qd::DisplayableWord> words;
    for (size_t line = 0; line < text.size(); line++) {
        for (size_t i = 0; i < text[line].size(); i++) {
            qd::DisplayableWord word;
            word.rect = zkc::Rect(50 + 60 * double(i), 100 + 20 * double(line), 50, 12);
            word.text = zkc::String(text[line][i]);
            word.endsLine = i + 1 == text[line].size();
            word.spaceAfter = !word.endsLine;
            words.push_back(word);
        }
    }
    return words;
}

// Page 1 of words, page 2 a picture without text, page 3 with a word broken
// at a line's end (joined without its hyphen, as pdftotext joins it) and a
// hyphen inside a line (kept).
class WordSource final : public qd::IDisplayablePageSource {
public:
    int pageCount() const override { return 3; }
    zkc::Size pageSize(int) const override { return zkc::Size(612, 792); }
    std::shared_ptr<zkt::GPURasterisable> texture(int, double, bool &exact) override
    {
        exact = true;
        return nullptr;
    }
    void setReadyCallback(std::function<void()>) override {}
    zkc::String text(int page, const zkc::Rect &) override { return page == 1 ? "figure" : ""; }
    zkc::Rect wordRect(int, const zkc::Point &) override { return zkc::Rect(); }
    std::vector<qd::DisplayableLink> links(int) override { return {}; }
    std::vector<qd::DisplayableWord> words(int page) override
    {
        switch (page) {
        case 0: return lines({{"alpha", "beta", "gamma"}, {"delta", "epsilon"}});
        case 2: return lines({{"an", "inter-"}, {"national", "affair"}, {"well-", "known"}});
        default: return {};
        }
    }
};

class ViewerSelection : public ::testing::Test {
protected:
    void SetUp() override
    {
        qd::GPUViewer::setPageSourceFactory(
            [](const std::shared_ptr<qd::DisplayableDocument> &) { return std::make_shared<WordSource>(); });
        viewer = qd::GPUViewer::create();
        viewer->setContainer(nullptr, std::make_shared<FixedContainer>());
        viewer->setDisplayableDocument(std::make_shared<Document>());
        ASSERT_EQ(viewer->pageFrames().size(), 3u);
    }
    void TearDown() override { qd::PopplerPageSource::install(); }

    // A point of a page in the host's pixels.
    std::shared_ptr<qd::IPointLocation> at(int page, double x, double y)
    {
        const zkc::Rect &f = viewer->pageFrames()[size_t(page)];
        return viewer->pointLocationForPoint(zkc::Point(f.origin.x + x, f.origin.y + y));
    }
    std::string drag(std::shared_ptr<qd::IPointLocation> from, std::shared_ptr<qd::IPointLocation> to, int clicks = 1)
    {
        viewer->mouseDown(from, clicks, 0);
        viewer->mouseMoved(to);
        viewer->mouseUp();
        return viewer->selectedText().stdString();
    }

    std::shared_ptr<qd::GPUViewer> viewer;
};

TEST_F(ViewerSelection, DragsFlowInReadingOrderAcrossPages)
{
    struct Case {
        const char *what;
        int fromPage;
        double fromX, fromY;
        int toPage;
        double toX, toY;
        const char *text;
    };
    const Case cases[] = {
        // Left half of "beta" to right half of "delta".
        {"within a page", 0, 115, 105, 0, 90, 125, "beta gamma\ndelta"},
        {"backwards", 0, 90, 125, 0, 115, 105, "beta gamma\ndelta"},
        // Right half of "beta": it is left out.
        {"from a word's right half", 0, 140, 105, 0, 200, 105, "gamma"},
        // Over the page without words to the middle of page 3: the broken
        // word is joined, the text ends at "national".
        {"across pages", 0, 115, 125, 2, 90, 125, "epsilon\nan international"},
        {"ending on a broken word keeps its hyphen", 2, 40, 100, 2, 160, 105, "an inter-"},
        // From the top corner of page 1 to the bottom corner of page 3:
        // everything.
        {"whole pages", 0, 0, 0, 2, 612, 792, "alpha beta gamma\ndelta epsilon\nan international affair\nwell- known"},
        {"a click selects nothing", 0, 115, 105, 0, 116, 105, ""},
        {"a page without words selects nothing", 1, 10, 10, 1, 600, 700, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(drag(at(c.fromPage, c.fromX, c.fromY), at(c.toPage, c.toX, c.toY)), c.text);
        EXPECT_EQ(viewer->hasSelection(), *c.text != 0);
    }
}

TEST_F(ViewerSelection, DragsOverTheGapsBetweenPagesAndWholeWordsAndExtendingClicks)
{
    // A drag ending between pages 1 and 2 goes on from the nearest page.
    const zkc::Rect &first = viewer->pageFrames()[0];
    auto gap = viewer->pointLocationForPoint(zkc::Point(first.origin.x + 300, first.origin.y + first.size.height + 3));
    EXPECT_EQ(drag(at(0, 115, 105), gap), "beta gamma\ndelta epsilon");

    // A double click takes the word, a drag from it whole words either way.
    EXPECT_EQ(drag(at(0, 140, 105), at(0, 140, 105), 2), "beta");
    EXPECT_EQ(drag(at(0, 140, 105), at(0, 55, 125), 2), "beta gamma\ndelta");
    EXPECT_EQ(drag(at(0, 140, 105), at(0, 60, 105), 2), "alpha beta");

    // Shift+click extends from where the selection began.
    drag(at(0, 115, 105), at(0, 175, 105));
    viewer->mouseDown(at(0, 175, 125), 1, 1);
    viewer->mouseUp();
    EXPECT_EQ(viewer->selectedText().stdString(), "beta gamma\ndelta epsilon");
    // One rectangle per line run, covering its words.
    auto rects = viewer->selectionRects(0);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_DOUBLE_EQ(rects[0].origin.x, 110);
    EXPECT_DOUBLE_EQ(rects[0].size.width, 110);
    EXPECT_DOUBLE_EQ(rects[1].origin.x, 50);
    EXPECT_DOUBLE_EQ(rects[1].origin.y, 120);
    EXPECT_TRUE(viewer->selectionRects(1).empty());
}

TEST_F(ViewerSelection, SelectAllTakesOnePageAndPageTextReadsWithoutWords)
{
    viewer->selectAllOfPage(2);
    EXPECT_EQ(viewer->selectedText().stdString(), "an international affair\nwell- known");
    EXPECT_TRUE(viewer->selectionRects(0).empty());
    EXPECT_EQ(viewer->selectionRects(2).size(), 3u);
    // A page without words: nothing to select, its text from the source.
    viewer->selectAllOfPage(1);
    EXPECT_FALSE(viewer->hasSelection());
    EXPECT_EQ(viewer->selectedText().stdString(), "");
    EXPECT_EQ(viewer->pageText(1).stdString(), "figure");
    EXPECT_EQ(viewer->pageText(0).stdString(), "alpha beta gamma\ndelta epsilon\n");
    // Pages out of range are ignored.
    viewer->selectAllOfPage(3);
    EXPECT_FALSE(viewer->hasSelection());
    EXPECT_EQ(viewer->pageText(7).stdString(), "");
    // A new document drops the selection.
    viewer->selectAllOfPage(0);
    EXPECT_TRUE(viewer->hasSelection());
    viewer->setDisplayableDocument(std::make_shared<Document>());
    EXPECT_FALSE(viewer->hasSelection());
}

} // namespace
