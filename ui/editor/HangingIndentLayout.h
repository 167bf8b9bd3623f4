#pragma once

#include <QPlainTextDocumentLayout>
#include <QTextBlock>

namespace qd {

class SourceTextView;

// The plain text layout, with every wrapped continuation of a line starting
// under the line's first non-blank character plus the hanging indent.
class HangingIndentLayout : public QPlainTextDocumentLayout {
public:
    HangingIndentLayout(QTextDocument *document, SourceTextView *view);

    QRectF blockBoundingRect(const QTextBlock &block) const override;

protected:
    void documentChanged(int from, int removed, int added) override;

private:
    // The width the plain text layout wraps at.
    double wrapWidth() const;
    double headIndent(const QTextBlock &block) const;
    bool needsHanging(const QTextBlock &block) const;
    // The height of a laid-out block, as the plain layout gives it.
    static double blockHeight(const QTextBlock &block);
    void hang(const QTextBlock &block);

    SourceTextView *_view;
    // The blocks the plain layout counted at its last change.
    int _blockCount = -1;
};

} // namespace qd
