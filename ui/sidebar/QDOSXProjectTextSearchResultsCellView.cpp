#include "ui/sidebar/QDOSXProjectTextSearchResultsCellView.h"

#include <QAccessible>
#include <QPointer>
#include <QTimer>

#include "app/core/UserDefaults.h"
#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "app/search/GlobalSearchResults.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "core/platform/qt/QtBridge.h"
#include "core/queue/Queue.h"
#include "ui/platform/Button.h"
#include "ui/platform/Graphics.h"
#include "ui/sidebar/QDOSXProjectTextSearchResultsCellData.h"
#include "ui/sidebar/SidebarMainThread.h"
#include "ui/sidebar/SidebarRowImages.h"
#include "ui/sidebar/SidebarSearchParts.h"

using zkc::qStringFromString;
using zkc::stringFromQString;

QDOSXProjectTextSearchResultsCellView::QDOSXProjectTextSearchResultsCellView(
    const pf::Rect &frame, const std::shared_ptr<QDOSXProjectTextSearchResultsCellData> &data)
    : QDOSXTableCellView(frame), _data(data)
{
    _lineNumberField = new QDOSXLabel(pf::Rect(0, 0, 10, 10), contentView());
    _lineNumberField->setMultiline(false);
    _lineNumberField->setHorizontalAlignment(0);
    _lineNumberField->setVerticalAlignment(1);
    _titleField = new QDOSXAttributedLabel(pf::Rect(0, 0, 10, 10), contentView());
    _titleField->setMultiline(false);
    _titleField->setTruncateWithEllipsis(true);
    _titleField->setHorizontalAlignment(1);
    _titleField->setVerticalAlignment(1);
    _tickView = new QDOSXImageView(pf::Rect(0, 0, 10, 10), pf::EdgeInsets(), contentView());
    _tickView->setImage(sidebar::tickImage());
    _tickView->setHorizontalAlignment(2);
    _tickView->setVerticalAlignment(2);
    update();
}

void QDOSXProjectTextSearchResultsCellView::setObjectValue(const std::shared_ptr<QDOSXTableCellData> &cell)
{
    _data = std::dynamic_pointer_cast<QDOSXProjectTextSearchResultsCellData>(cell);
    QDOSXTableCellView::setObjectValue(cell);
    update();
}

void QDOSXProjectTextSearchResultsCellView::update()
{
    if (!_data) {
        return;
    }
    auto result = _data->result();
    auto *style = qd::InterfaceStyle::shared();
    const bool white = backgroundStyle() == QDOSXTableBackgroundStyleEmphasized;
    _lineNumberField->setFont(style->boldStandardFont());
    _lineNumberField->setTextColour(style->secondaryTextColour());
    _lineNumberField->setText(result ? QStringLiteral("%1.").arg(result->lineNumber()) : QString());

    if (result) {
        const QString before = qStringFromString(result->textBeforeMatch());
        const QString match = qStringFromString(result->matchedText());
        const QString after = qStringFromString(result->textAfterMatch());
        pf::AttributedString snippet;
        snippet.text = before + match + after;
        snippet.font = pf::qFontFromFont(style->standardFont());
        snippet.colour = pf::qColorFromColour(style->secondaryTextColour());
        snippet.hasColour = true;
        QTextLayout::FormatRange hit;
        hit.start = static_cast<int>(before.size());
        hit.length = static_cast<int>(match.size());
        QColor tint = pf::qColorFromColour(style->accentColour());
        QColor control = pf::qColorFromColour(style->controlBackgroundColour());
        QColor blend((tint.red() + control.red()) / 2, (tint.green() + control.green()) / 2,
                     (tint.blue() + control.blue()) / 2);
        if (!white) {
            hit.format.setBackground(blend);
        }
        hit.format.setForeground(pf::qColorFromColour(style->primaryTextColour()));
        snippet.formats.append(hit);
        _titleField->setAttributedString(snippet);
    } else {
        _titleField->setAttributedString(std::nullopt);
    }
    _lineNumberField->setWhiteout(white);
    _titleField->setWhiteout(white);

    setAccessibilityRole(QAccessible::Row);
    setAccessibilityLabel(QStringLiteral("Search Result"));
    if (result) {
        const QString file = _data->fileName().isEmpty() ? QStringLiteral("unsaved") : _data->fileName();
        const QString key =
            QStringLiteral("Search Results Table File %1 Result %2").arg(file).arg(_data->resultIndex());
        _lineNumberField->setAccessibilityLabel(key + QStringLiteral(" Line Number"));
        _lineNumberField->setAccessibilityValue(QString::number(result->lineNumber()));
        _titleField->setAccessibilityLabel(key + QStringLiteral(" Text Found"));
        _titleField->setAccessibilityValue(qStringFromString(result->contextSnippet()));
        setAccessibilityValue(qStringFromString(result->contextSnippet()));
        setAccessibilityIdentifier(_data->accessibilityIdentifier());
    }
    setTicked(result && result->isReplaced());
}

void QDOSXProjectTextSearchResultsCellView::recomputeContentViewTessellation()
{
    double numberWidth = 20;
    if (auto font = _lineNumberField->font()) {
        numberWidth = font->widthOfString(stringFromQString(_lineNumberField->text())) + 6;
    }
    auto result = _data ? _data->result() : nullptr;
    // The tiles are made once and only resized: a replaced tile would take
    // its label along when it goes.
    if (!_tickViewTile) {
        _numberTile =
            std::make_shared<QDOSXTile>(pf::Size(numberWidth, 0), pf::EdgeInsets{0, 3, 0, 3}, _lineNumberField);
        _titleTile = std::make_shared<QDOSXTile>(pf::Size(20, 0), defaultTextInsets(), _titleField);
        _tickViewTile = std::make_shared<QDOSXTile>(pf::Size(20, 0), pf::EdgeInsets{3, 0, 0, 0}, _tickView);
        _tickViewTile->setActive(result && result->isReplaced());
        contentView()->setHeadTiles({_numberTile, _titleTile});
        contentView()->setTailTiles({_tickViewTile});
        contentView()->designateTileAsMainTile(_titleTile, pf::Size(20, 0));
    }
    _numberTile->setSize(pf::Size(numberWidth, 0));
    _tickViewTile->setActive(result && result->isReplaced());
    contentView()->retile();
}

void QDOSXProjectTextSearchResultsCellView::updateLabelTextColoursForBackgroundStyle(int style)
{
    QDOSXTableCellView::updateLabelTextColoursForBackgroundStyle(style);
    // A selected row draws its text white.
    const bool white = style == QDOSXTableBackgroundStyleEmphasized;
    if (_lineNumberField->whiteout() != white || _titleField->whiteout() != white) {
        update();
    }
}

void QDOSXProjectTextSearchResultsCellView::viewDidChangeEffectiveAppearance()
{
    QDOSXTableCellView::viewDidChangeEffectiveAppearance();
    // The snippet's colours follow the new appearance a second later.
    QPointer<QDOSXProjectTextSearchResultsCellView> self(this);
    QTimer::singleShot(1000, this, [self] {
        if (self) {
            self->update();
            self->setNeedsDisplay();
        }
    });
}

bool QDOSXProjectTextSearchResultsCellView::ticked() const
{
    return _tickViewTile && _tickViewTile->active();
}

void QDOSXProjectTextSearchResultsCellView::setTicked(bool ticked)
{
    if (!_tickViewTile || ticked == this->ticked()) {
        return;
    }
    _tickViewTile->setActive(ticked);
    contentView()->retile();
}
