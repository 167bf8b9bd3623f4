#include "ui/widgets/QDOSXFilterField.h"

#include <QEvent>
#include <QIcon>
#include <QKeyEvent>

#include "app/resources/Font.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXFilterTextField.h"

namespace {

// The desktop theme's icon of that name at 12 points, else none.
std::shared_ptr<qd::platform::PlatformImage> themeIcon(const char *name, double points)
{
    const QIcon icon = QIcon::fromTheme(QLatin1String(name));
    if (icon.isNull()) {
        return nullptr;
    }
    const int pixels = int(points * 2);
    QImage image = icon.pixmap(pixels, pixels).toImage();
    if (image.isNull()) {
        return nullptr;
    }
    return pf::platformImageFromQImage(image, zkc::Size(points, points));
}

std::shared_ptr<qd::platform::PlatformImage> standardFilterIcon()
{
    if (auto icon = themeIcon("edit-find", 12)) {
        return icon;
    }
    if (auto image = qd::ImageCache::shared()->tableFilter()) {
        return image->platformImage();
    }
    return nullptr;
}

} // namespace

QDOSXFilterField::QDOSXFilterField(const pf::Rect &frame, std::shared_ptr<qd::platform::PlatformImage> icon,
                                   QWidget *parent)
    : QDOSXView(frame, parent)
{
    auto *style = qd::InterfaceStyle::shared();
    setOutlineShape(QDOSXOutlineShapeRoundedRectangle);
    setBorderComponents(QDOSXBorderAll);
    setBorderColour(style->borderColour());
    setBorderWidth(style->borderWidth());
    _unfocusedBackground = style->lightTintColour();
    _focusedBackground = style->faintTintColour();

    _tessellation = new QDOSXTessellation(bounds(), QDOSXTessellationOrientationHorizontal);
    _tessellation->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    addSubview(_tessellation);

    _iconNoText = style->secondaryTextColour();
    _iconEmpty = qd::QDColour::systemRed()->lightened(0.2);
    _iconNonEmpty = qd::QDColour::standardBlue()->lightened(0.2);

    _iconView = new QDOSXImageView(pf::Rect(0, 0, 12, 12));
    _iconView->setImage(icon ? icon : standardFilterIcon());
    _iconView->setTintColour(_iconNoText);
    _iconView->setVerticalAlignment(2);
    _iconView->setHorizontalAlignment(2);
    _iconView->setToolTip(QStringLiteral("Filter the table..."));

    _textField = new QDOSXFilterTextField(pf::Rect(), this);
    QLineEdit *edit = _textField->lineEdit();
    edit->setFrame(false);
    edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    edit->setFont(pf::qFontFromFont(style->smallFont()));
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, pf::qColorFromColour(style->secondaryTextColour()));
    palette.setColor(QPalette::PlaceholderText, pf::qColorFromColour(style->secondaryTextColour()));
    edit->setPalette(palette);
    edit->setAccessibleName(QStringLiteral("Filter"));
    setTextFieldPlaceholderString(QStringLiteral("Filter"));
    QObject::connect(edit, &QLineEdit::textEdited, this, [this] { filterTextChanged(); });
    // Escape empties a field that holds a filter, as the clear button does.
    auto *escape = new QAction(edit);
    escape->setShortcut(Qt::Key_Escape);
    escape->setShortcutContext(Qt::WidgetShortcut);
    edit->addAction(escape);
    QObject::connect(escape, &QAction::triggered, this, [this] { clearButtonPressed(); });

    _iconTile = std::make_shared<QDOSXTile>(pf::Size(18, 0), pf::EdgeInsets{5, 4, 5, 2}, _iconView);
    _textTile =
        std::make_shared<QDOSXTile>(pf::Size(minimumTextFieldWidth(), 0), pf::EdgeInsets{4, 0, 0, 0}, _textField);
    _tessellation->setHeadTiles({_iconTile, _textTile});

    _countLabel = new QDOSXLabel(pf::Rect(0, 0, 20, 20));
    _countLabel->setText(QString());
    _countLabel->setTextColour(style->tertiaryTextColour());
    _countLabel->setHorizontalAlignment(0);

    _clearHolder = new pf::View(pf::Rect(0, 0, 11, 11));
    _clearButton = new QToolButton;
    const QIcon clearIcon = QIcon::fromTheme(QStringLiteral("edit-clear"));
    if (clearIcon.isNull()) {
        _clearButton->setText(QString(QChar(0x00D7)));
    } else {
        _clearButton->setIcon(clearIcon);
    }
    _clearButton->setAutoRaise(true);
    _clearButton->setToolTip(QStringLiteral("Clear the current search results"));
    _clearButton->setAccessibleName(QStringLiteral("Clear"));
    _clearButton->setAccessibleDescription(QStringLiteral("Clear the current search results"));
    _clearHolder->addFillingWidget(_clearButton);
    QObject::connect(_clearButton, &QToolButton::clicked, this, [this] { clearButtonPressed(); });

    _clearTile = std::make_shared<QDOSXTile>(pf::Size(20, 0), pf::EdgeInsets(), _clearHolder);
    _countTile = std::make_shared<QDOSXTile>(pf::Size(20, 0), pf::EdgeInsets(), _countLabel);
    _tessellation->setTailTiles({_clearTile, _countTile});
    _clearTile->setActive(false);
    _countTile->setActive(false);
    _tessellation->designateTileAsMainTile(_textTile, pf::Size(minimumTextFieldWidth(), 0));
    _tessellation->retile();

    setFilterCount(0);
    setBackgroundColour(_unfocusedBackground);
    setFocusProxy(_textField);
}

QDOSXFilterField::~QDOSXFilterField() = default;

void QDOSXFilterField::setFilterCount(uint64_t count)
{
    _filterCount = count;
    const QString digits = QString::number(count);
    _countLabel->setText(digits);
    _countLabel->setToolTip(QStringLiteral("%1 results found matching text '%2'").arg(digits, text()));
    _countLabel->setAccessibilityLabel(_countLabel->toolTip());
    double width = 0;
    if (_countLabel->font()) {
        width = _countLabel->font()->widthOfString(zkc::stringFromQString(digits));
    }
    _countTile->setSize(pf::Size(1.2 * width, _countTile->size().height));
}

void QDOSXFilterField::updateFilterResultCount(uint64_t count)
{
    const bool wasActive = _countTile->active();
    bool active = false;
    if (!text().isEmpty()) {
        _iconView->setTintColour(count != 0 ? _iconNonEmpty : _iconEmpty);
        active = true;
    } else {
        _iconView->setTintColour(qd::InterfaceStyle::shared()->tertiaryTextColour());
        count = 0;
    }
    setFilterCount(count);
    _countTile->setActive(active);
    if (active != wasActive) {
        recomputeTessellation();
    }
}

void QDOSXFilterField::filterTextChanged()
{
    const QString current = text();
    if (_textChangeHandler) {
        _textChangeHandler(current);
    }
    _clearTile->setActive(!current.isEmpty());
    if (!current.isEmpty()) {
        recomputeTessellation();
    } else {
        updateFilterResultCount(0);
        recomputeTessellation();
    }
}

void QDOSXFilterField::clearButtonPressed()
{
    if (text().isEmpty()) {
        return;
    }
    _textField->setStringValue(QString(QLatin1String("")));
    filterTextChanged();
}

void QDOSXFilterField::recomputeTessellation()
{
    _textField->update();
    _tessellation->retile();
}

void QDOSXFilterField::resizeSubviewsWithOldSize(const pf::Size &oldSize)
{
    recomputeTessellation();
    QDOSXView::resizeSubviewsWithOldSize(oldSize);
}

void QDOSXFilterField::textFieldDidBecomeFirstResponder(QDOSXFilterTextField *field)
{
    if (field) {
        textFieldGainedFocus();
    }
}

void QDOSXFilterField::textFieldDidResignFirstResponder(QDOSXFilterTextField *field)
{
    if (field) {
        textFieldLostFocus();
    }
}

void QDOSXFilterField::textFieldGainedFocus()
{
    setBackgroundColour(_focusedBackground);
    markForDisplay();
}

void QDOSXFilterField::textFieldLostFocus()
{
    if (text().isEmpty()) {
        setBackgroundColour(_unfocusedBackground);
        markForDisplay();
    }
}

void QDOSXFilterField::setTextFieldPlaceholderString(const QString &placeholder)
{
    _textField->lineEdit()->setPlaceholderText(placeholder);
    _textField->lineEdit()->setAccessibleDescription(placeholder);
}

void QDOSXFilterField::addLeftItem(pf::View *view, double width, const pf::EdgeInsets &insets)
{
    auto tiles = _tessellation->headTiles();
    tiles.insert(tiles.begin(), std::make_shared<QDOSXTile>(pf::Size(width, 0), insets, view));
    _tessellation->setHeadTiles(tiles);
}

void QDOSXFilterField::addRightItem(pf::View *view, double width, const pf::EdgeInsets &insets)
{
    auto tiles = _tessellation->tailTiles();
    tiles.push_back(std::make_shared<QDOSXTile>(pf::Size(width, 0), insets, view));
    _tessellation->setTailTiles(tiles);
}

// The utility bar.
