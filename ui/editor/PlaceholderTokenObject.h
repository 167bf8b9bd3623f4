#pragma once

#include <QObject>
#include <QTextFormat>
#include <QTextObjectInterface>

namespace qd {

class SourceTextView;

// Draws placeholder tokens: a rounded box with the token's text, grey, or
// in the accent colour while the token alone is selected.
class PlaceholderTokenObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    static constexpr int objectType = QTextFormat::UserObject + 1;
    static constexpr int textProperty = QTextFormat::UserProperty + 1;

    explicit PlaceholderTokenObject(SourceTextView *view);
    QSizeF intrinsicSize(QTextDocument *doc, int position, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int position,
                    const QTextFormat &format) override;

private:
    SourceTextView *_view;
};

} // namespace qd
