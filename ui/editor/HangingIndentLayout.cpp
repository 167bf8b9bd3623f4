#include "ui/editor/HangingIndentLayout.h"

#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>

#include "ui/editor/SourceTextView.h"

namespace qd {

namespace {

// Past any line's bottom: the whole text below a block repaints.
constexpr double kRepaintEverywhere = 1000000000.;
// Positions closer than this are one.
constexpr double kSamePosition = 0.01;

} // namespace

HangingIndentLayout::HangingIndentLayout(QTextDocument *document, SourceTextView *view)
    : QPlainTextDocumentLayout(document), _view(view)
{}

QRectF HangingIndentLayout::blockBoundingRect(const QTextBlock &block) const
{
    QRectF r = QPlainTextDocumentLayout::blockBoundingRect(block);
    if (block.isValid() && needsHanging(block)) {
        const_cast<HangingIndentLayout *>(this)->hang(block);
        r = QPlainTextDocumentLayout::blockBoundingRect(block);
    }
    return r;
}

void HangingIndentLayout::documentChanged(int from, int removed, int added)
{
    QTextDocument *doc = document();
    // A change inside one line (typing, or its colours set again) lays
    // that line out once, with its continuations hung, and repaints it
    // alone while its height stays; the plain layout would lay it out
    // flush and then again. The new text of one line with the block
    // count unchanged is one line of the old text too.
    const QTextBlock first = doc->findBlock(from);
    const bool oneBlock = first.isValid() && first.length() > 0 && doc->blockCount() == _blockCount &&
                          first == doc->findBlock(std::max(0, from + std::max(removed, added) - 1)) &&
                          _view->lineWrapMode() != QPlainTextEdit::NoWrap && _view->viewport()->width() > 0;
    const double oldHeight = oneBlock && first.layout()->lineCount() > 0 ? blockHeight(first) : -1;
    // Changed blocks whose colours are stale get them now (the
    // neighbours' classes until the core's highlighting comes), before
    // they are laid out: a block is laid out once per change.
    _view->colourStaleBlocks(from, from + added);
    if (oldHeight >= 0) {
        hang(first);
        if (blockHeight(first) != oldHeight) {
            emit update(QRectF(0., -doc->documentMargin(), kRepaintEverywhere, kRepaintEverywhere));
        } else {
            emit updateBlock(first);
        }
        return;
    }
    const bool sameBlockCount = doc->blockCount() == _blockCount;
    QPlainTextDocumentLayout::documentChanged(from, removed, added);
    _blockCount = doc->blockCount();
    // The plain layout lays out again at once only a change inside one
    // block; blocks of a larger change are left without lines, to be
    // laid out (and hung, through blockBoundingRect) when first shown.
    // Asking each of them for its layout would make one for every line
    // of a newly opened text.
    if (!sameBlockCount || first != doc->findBlock(std::max(0, from + removed + added - 1))) {
        return;
    }
    if (first.isValid() && needsHanging(first)) {
        hang(first);
    }
}

double HangingIndentLayout::wrapWidth() const
{
    const int width = _view->viewport()->width();
    return _view->lineWrapMode() == QPlainTextEdit::NoWrap || width <= 0 ? (double)INT_MAX : (double)width;
}

double HangingIndentLayout::headIndent(const QTextBlock &block) const
{
    const TextViewTextStorage &storage = _view->storage();
    if (!storage.hangingIndentOn()) {
        return 0;
    }
    const double width = wrapWidth() - 2 * document()->documentMargin();
    // The line's indent as the storage's records hold it (the layout
    // runs after the storage took the change), not counted again in a
    // copy of the line.
    const size_t start = _view->storageIndexForViewPosition(block.position());
    const int spaces = start < storage.length() ? storage.stateCache().indentAtIndex(start) : 0;
    // A continuation keeps at least half the width.
    return std::min(storage.headIndentForLeadingSpaces(spaces), std::max(0.0, width / 2));
}

bool HangingIndentLayout::needsHanging(const QTextBlock &block) const
{
    QTextLayout *layout = block.layout();
    if (!layout || layout->lineCount() < 1) {
        return false;
    }
    // A piece that continues a long line hangs from its first line on.
    const int k = _view->blockContinuesLine(block) ? 0 : 1;
    if (layout->lineCount() <= k) {
        return false;
    }
    const double expected = document()->documentMargin() + headIndent(block);
    return std::fabs(layout->lineAt(k).x() - expected) > kSamePosition;
}

double HangingIndentLayout::blockHeight(const QTextBlock &block)
{
    return block.isVisible() ? block.layout()->boundingRect().bottom() : 0;
}

void HangingIndentLayout::hang(const QTextBlock &block)
{
    QTextLayout *layout = block.layout();
    const double margin = document()->documentMargin();
    const double indent = headIndent(block);
    const double width = wrapWidth() - 2 * margin;
    const int before = document()->lineCount();
    const bool continues = _view->blockContinuesLine(block);
    layout->setTextOption(document()->defaultTextOption());
    layout->beginLayout();
    double y = 0;
    for (int k = 0;; ++k) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLeadingIncluded(true);
        const bool first = k == 0 && !continues;
        line.setLineWidth(first ? width : width - indent);
        line.setPosition(QPointF(margin + (first ? 0 : indent), y));
        y += line.height();
        if (line.leading() < 0) {
            y += std::ceil(line.leading());
        }
    }
    layout->endLayout();
    const_cast<QTextBlock &>(block).setLineCount(block.isVisible() ? layout->lineCount() : 0);
    if (document()->lineCount() != before) {
        emit documentSizeChanged(documentSize());
    }
}

} // namespace qd
