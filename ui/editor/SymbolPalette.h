#pragma once

// The symbol palette: every category of the symbol table as a header and a
// grid of its symbols (the picture over the command). Headers of categories
// scrolled past pile up at the top, those still below at the bottom; a
// header's click scrolls its category in under the headers before it. Only
// the categories in sight have cells. Choosing a symbol (click, or Return or
// Space on a focused cell) hands its command to the handler and closes the
// palette.

#include <QPointer>
#include <QRect>
#include <QScrollArea>
#include <QToolButton>

#include <functional>
#include <memory>
#include <vector>

namespace qd {

class Image;
class Symbol;
class SymbolTable;

class SymbolPaletteView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int paletteWidth = 480;
    static constexpr int paletteHeight = 560;
    static constexpr int columns = 6;
    static constexpr int headerHeight = 16;
    static constexpr int descriptionHeight = 22;

    explicit SymbolPaletteView(const std::shared_ptr<SymbolTable> &table, QWidget *parent = nullptr);

    // Shorter commands first, then by code points.
    static std::vector<std::shared_ptr<Symbol>> sortedSymbols(std::vector<std::shared_ptr<Symbol>> symbols);

    std::function<void(const QString &command)> textEntryHandler;
    std::function<void()> closeMe;

    int categoryCount() const { return (int)_segments.size(); }
    QRect segmentRect(int index) const { return _segments[(size_t)index].rect; }
    bool segmentOnScreen(int index) const { return _segments[(size_t)index].view != nullptr; }
    QWidget *segmentView(int index) const { return _segments[(size_t)index].view; }
    QToolButton *header(int index) const { return _headers[(size_t)index].button; }
    // Scrolls the grid's y to the top of the view.
    void paletteScrollTo(int y);
    void symbolSelected(const std::shared_ptr<Symbol> &symbol);
    QWidget *grid() const { return widget(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Segment {
        QRect rect;
        std::vector<std::shared_ptr<Symbol>> symbols;
        QPointer<QWidget> view;
    };
    struct Header {
        QRect original;
        QToolButton *button = nullptr;
    };
    void updateViews();
    QWidget *createSegmentView(Segment &segment);

    std::vector<Segment> _segments;
    std::vector<Header> _headers;
};

} // namespace qd
