#include "ui/shell/menu/QDOSXAboutPanel.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

#include "app/core/ApplicationSupport.h"
#include "app/core/Utilities.h"
#include "app/resources/Font.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "core/base/Resources.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/shell/QDOSXAppDelegate.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXTextField.h"
#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTessellation.h"
#include "ui/widgets/QDOSXTile.h"

using zkc::qStringFromString;

namespace {

QString aboutPage(const char *page)
{
    QString base = qStringFromString(qd::webServerURL());
    if (!base.endsWith(QLatin1Char('/'))) {
        base += QLatin1Char('/');
    }
    return base + QLatin1String(page);
}

// A section of the right column: a line on its top edge, then its tiles
// from the top.
QDOSXTessellation *aboutSection(const std::vector<QDOSXTilePtr> &tiles)
{
    auto style = qd::InterfaceStyle::shared();
    auto *section = new QDOSXTessellation(pf::Rect(0, 0, 10, 10), QDOSXTessellationOrientationVertical);
    section->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    section->setBorderWidth(std::max(1.0, style->borderWidth()));
    section->setBorderColour(style->borderColour());
    section->setBorderComponents(QDOSXBorderTop);
    std::vector<QDOSXTilePtr> all = {std::make_shared<QDOSXTile>(pf::Size(0, 10), pf::EdgeInsets(), nullptr)};
    all.insert(all.end(), tiles.begin(), tiles.end());
    section->setHeadTiles(all);
    return section;
}

QDOSXLabel *aboutLabel(const QString &text, const std::shared_ptr<qd::Font> &font,
                       const std::shared_ptr<qd::QDColour> &colour)
{
    auto *label = new QDOSXLabel(pf::Rect(0, 0, 10, 10));
    label->setHorizontalAlignment(1);
    label->setVerticalAlignment(1);
    label->setFont(font);
    label->setTextColour(colour);
    label->setText(text);
    return label;
}

QDOSXTextField *aboutTextField(const QString &text, const std::shared_ptr<qd::Font> &font,
                               const std::shared_ptr<qd::QDColour> &colour, const QString &name)
{
    auto *field = new QDOSXTextField(pf::Rect(0, 0, 10, 10));
    field->setFont(font);
    field->setTextColour(colour);
    field->setText(text);
    field->underlyingTextField()->setObjectName(name);
    field->underlyingTextField()->setAccessibleName(name);
    return field;
}

// A push button in a view of the kit, keeping its own width at the tile's
// start.
pf::View *buttonHost(QPushButton *button, int width)
{
    auto *host = new pf::View(pf::Rect(0, 0, width, 24));
    host->addFillingWidget(button);
    host->setFocusProxy(button);
    return host;
}

} // namespace

QDOSXAboutPanel::QDOSXAboutPanel(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("About Marqel"));
    setWindowTitle(QStringLiteral("About Marqel"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(false);
    setFixedSize(500, 300);
    auto style = qd::InterfaceStyle::shared();

    // The container: the logo's column and the text's column, side by side.
    _containerView = new QDOSXTessellation(pf::Rect(0, 0, 500, 300), QDOSXTessellationOrientationHorizontal);
    _containerView->setBackgroundColour(style->controlBackgroundColour());
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_containerView);

    auto *logo = new QDOSXImageView(pf::Rect(0, 0, 5, 5), pf::EdgeInsets{2, 0, 0, 0});
    logo->setObjectName(QStringLiteral("Logo"));
    logo->setAccessibilityLabel(QStringLiteral("Marqel Logo"));
    if (auto image = qd::ImageCache::shared()->aboutMarqelWindowLogo()) {
        logo->setImage(image->platformImage());
    }
    // The logo in the text colour, faint.
    logo->setTintColour(style->primaryTextColour());
    auto *faint = new QGraphicsOpacityEffect(logo);
    faint->setOpacity(0.4);
    logo->setGraphicsEffect(faint);
    logo->setVerticalAlignment(1);
    logo->setHorizontalAlignment(2);

    auto *column = new QDOSXTessellation(pf::Rect(0, 0, 320, 300), QDOSXTessellationOrientationVertical);
    auto logoTile = std::make_shared<QDOSXTile>(pf::Size(180, 0), pf::EdgeInsets(), logo);
    auto columnTile = std::make_shared<QDOSXTile>(pf::Size(200, 0), pf::EdgeInsets{0, 0, 0, 10}, column);
    _containerView->setHeadTiles({logoTile, columnTile});
    _containerView->designateTileAsMainTile(columnTile, pf::Size(200, 0));

    auto *title = aboutLabel(QStringLiteral("Marqel"), qd::Font::systemFont(30), style->primaryTextColour());
    auto *version = aboutTextField(QStringLiteral("Version %1").arg(qStringFromString(qd::versionString())),
                                   style->standardFont(), style->secondaryTextColour(), QStringLiteral("Version"));
    auto *copyright = aboutTextField(qStringFromString(qd::aboutNoticeLine()), style->smallFont(),
                                     style->tertiaryTextColour(), QStringLiteral("Copyright"));

    _terms = new QPushButton(QStringLiteral("Terms && Conditions"));
    _terms->setAccessibleName(QStringLiteral("Terms & Conditions"));
    _acknowledgements = new QPushButton(QStringLiteral("Acknowledgements"));
    // Pages leave only through the application's restricted link opener.
    connect(_terms, &QPushButton::clicked, this,
            [] { QDOSXAppDelegate::shared()->openLinkInBrowser(aboutPage("terms-and-conditions/linux")); });
    connect(_acknowledgements, &QPushButton::clicked, this,
            [] { QDOSXAppDelegate::shared()->openLinkInBrowser(aboutPage("acknowledgements")); });
    auto *links = new QDOSXTessellation(pf::Rect(0, 0, 10, 10), QDOSXTessellationOrientationHorizontal);
    links->setHeadTiles(
        {std::make_shared<QDOSXTile>(pf::Size(150, 0), pf::EdgeInsets{8, 2, 8, 5}, buttonHost(_terms, 150)),
         std::make_shared<QDOSXTile>(pf::Size(150, 0), pf::EdgeInsets{8, 0, 8, 2},
                                     buttonHost(_acknowledgements, 150))});

    auto bold = style->standardFont() ? style->standardFont()->boldVariant() : nullptr;
    _copy = new QPushButton(QStringLiteral("Copy to Clipboard"));
    connect(_copy, &QPushButton::clicked, this, &QDOSXAboutPanel::copySupportCode);
    QDOSXTessellation *support = aboutSection(
        {std::make_shared<QDOSXTile>(pf::Size(0, 20), pf::EdgeInsets(),
                                     aboutLabel(QStringLiteral("Support Code"), bold, style->primaryTextColour())),
         std::make_shared<QDOSXTile>(pf::Size(0, 20), pf::EdgeInsets(),
                                     aboutTextField(supportCode(), style->standardFont(), style->secondaryTextColour(),
                                                    QStringLiteral("Support Code Value"))),
         std::make_shared<QDOSXTile>(pf::Size(0, 28), pf::EdgeInsets{2, 0, 2, 0}, buttonHost(_copy, 170),
                                     QDOSXTilePayloadPlacementStart)});

    auto copyrightTile = std::make_shared<QDOSXTile>(pf::Size(0, 20), pf::EdgeInsets(), copyright);
    column->setHeadTiles({std::make_shared<QDOSXTile>(pf::Size(0, 60), pf::EdgeInsets(), title),
                          std::make_shared<QDOSXTile>(pf::Size(0, 20), pf::EdgeInsets(), version), copyrightTile,
                          std::make_shared<QDOSXTile>(pf::Size(0, 40), pf::EdgeInsets(), links),
                          std::make_shared<QDOSXTile>(pf::Size(0, 100), pf::EdgeInsets(), support)});
    column->designateTileAsMainTile(copyrightTile, pf::Size(0, 20));

    for (QPushButton *button : {_terms, _acknowledgements, _copy}) {
        button->setAutoDefault(true);
        button->setFocusPolicy(Qt::StrongFocus);
    }
    setTabOrder(_terms, _acknowledgements);
    setTabOrder(_acknowledgements, _copy);
}

void QDOSXAboutPanel::showWindow()
{
    show();
    raise();
    activateWindow();
    if (!focusWidget()) {
        _terms->setFocus(Qt::OtherFocusReason);
    }
}

QString QDOSXAboutPanel::supportCode()
{
    static QString code;
    if (!code.isEmpty()) {
        return code;
    }
    QString folder = qStringFromString(qd::applicationSupportDirectory());
    QString path = folder.isEmpty() ? QString() : folder + QStringLiteral("/support_code");
    QFile file(path);
    if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) {
        code = QString::fromUtf8(file.readAll()).trimmed();
        file.close();
    }
    if (code.isEmpty()) {
        code = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        if (!path.isEmpty() && file.open(QIODevice::WriteOnly)) {
            file.write(code.toUtf8());
        }
    }
    return code;
}

void QDOSXAboutPanel::copySupportCode()
{
    QApplication::clipboard()->setText(supportCode());
}
