#pragma once

// The rounded filter field above a table: a filter icon, the text, the count
// of matching rows and a clear button; and the thin utility bar that holds
// such a field with small icon buttons beside it.

#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

#include <cstdint>
#include <functional>
#include <memory>

#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTessellation.h"
#include "ui/widgets/QDOSXFilterTextFieldFocusDelegate.h"
#include "ui/widgets/QDOSXFilterTextField.h"

namespace qd::platform {
class PlatformImage;
}

class QDOSXFilterTextField;

class QDOSXFilterField : public QDOSXView, public QDOSXFilterTextFieldFocusDelegate {
    Q_OBJECT
public:
    // Without an icon, the desktop theme's search icon.
    explicit QDOSXFilterField(const pf::Rect &frame, std::shared_ptr<qd::platform::PlatformImage> icon = nullptr,
                              QWidget *parent = nullptr);
    ~QDOSXFilterField() override;

    std::function<void(const QString &)> textChangeHandler() const { return _textChangeHandler; }
    void setTextChangeHandler(std::function<void(const QString &)> handler) { _textChangeHandler = std::move(handler); }

    uint64_t filterCount() const { return _filterCount; }
    // Shows the count (not laid out again here).
    void setFilterCount(uint64_t count);
    // Sent by the table after filtering.
    virtual void updateFilterResultCount(uint64_t count);
    void filterTextChanged();
    void clearButtonPressed();
    void clear() { clearButtonPressed(); }
    void recomputeTessellation();
    void resizeSubviewsWithOldSize(const pf::Size &oldSize) override;

    void textFieldDidBecomeFirstResponder(QDOSXFilterTextField *field) override;
    void textFieldDidResignFirstResponder(QDOSXFilterTextField *field) override;
    void textFieldGainedFocus();
    void textFieldLostFocus();

    QDOSXFilterTextField *underlyingTextField() const { return _textField; }
    QString text() const { return _textField->stringValue(); }
    void setTextFieldPlaceholderString(const QString &placeholder);
    static double minimumTextFieldWidth() { return 60; }

    // Extra views beside the field: a left item before the icon, a right
    // item to the left of the existing right ones.
    void addLeftItem(pf::View *view, double width, const pf::EdgeInsets &insets);
    void addRightItem(pf::View *view, double width, const pf::EdgeInsets &insets);

    QDOSXTessellation *tessellation() const { return _tessellation; }
    QDOSXImageView *filterIconView() const { return _iconView; }
    QToolButton *clearButton() const { return _clearButton; }
    QDOSXLabel *resultCountLabel() const { return _countLabel; }
    QDOSXTilePtr clearButtonTile() const { return _clearTile; }
    QDOSXTilePtr resultCountLabelTile() const { return _countTile; }
    std::shared_ptr<qd::QDColour> backgroundColourWhenNotInFocus() const { return _unfocusedBackground; }
    std::shared_ptr<qd::QDColour> backgroundColourWhenInFocus() const { return _focusedBackground; }
    std::shared_ptr<qd::QDColour> iconColourWhenNoSearchText() const { return _iconNoText; }
    std::shared_ptr<qd::QDColour> iconColourForEmptyResultSet() const { return _iconEmpty; }
    std::shared_ptr<qd::QDColour> iconColourForNonEmptyResultSet() const { return _iconNonEmpty; }

private:
    uint64_t _filterCount = 0;
    QDOSXTessellation *_tessellation;
    QDOSXFilterTextField *_textField;
    QDOSXImageView *_iconView;
    pf::View *_clearHolder;
    QToolButton *_clearButton;
    QDOSXLabel *_countLabel;
    QDOSXTilePtr _iconTile, _textTile, _clearTile, _countTile;
    std::shared_ptr<qd::QDColour> _unfocusedBackground, _focusedBackground;
    std::shared_ptr<qd::QDColour> _iconNoText, _iconEmpty, _iconNonEmpty;
    std::function<void(const QString &)> _textChangeHandler;
};
