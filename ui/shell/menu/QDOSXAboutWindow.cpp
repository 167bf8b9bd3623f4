#include "ui/shell/menu/QDOSXAboutWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include "app/core/ApplicationSupport.h"
#include "app/core/Utilities.h"
#include "core/base/Resources.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/shell/QDOSXAppDelegate.h"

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

QFrame *aboutSection()
{
    auto *section = new QFrame();
    section->setFrameShape(QFrame::NoFrame);
    // A line on the top edge only.
    auto *line = new QFrame(section);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(line);
    layout->addSpacing(6);
    return section;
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

    auto *outer = new QHBoxLayout(this);
    auto *logo = new QLabel();
    logo->setObjectName(QStringLiteral("Logo"));
    // The logo in the text colour, faint, at the screen's scale.
    QString logoPath = qStringFromString(
        zkc::pathForResourceFile(zkc::String("artwork-osx/modules/logos/osx-aboutMarqelWindowLogo@2x.png")));
    QImage artwork(logoPath);
    if (!artwork.isNull()) {
        QImage tinted(artwork.size(), QImage::Format_ARGB32_Premultiplied);
        tinted.fill(Qt::transparent);
        QPainter painter(&tinted);
        painter.drawImage(0, 0, artwork);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QColor ink = palette().color(QPalette::WindowText);
        ink.setAlphaF(0.4);
        painter.fillRect(tinted.rect(), ink);
        painter.end();
        QPixmap pixmap = QPixmap::fromImage(tinted);
        pixmap.setDevicePixelRatio(2);
        logo->setPixmap(pixmap);
    }
    logo->setAlignment(Qt::AlignCenter);
    logo->setFixedWidth(180);
    outer->addWidget(logo);

    auto *column = new QVBoxLayout();
    outer->addLayout(column, 1);
    auto *title = new QLabel(QStringLiteral("Marqel"));
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 2.5);
    title->setFont(big);
    column->addWidget(title);
    auto *version = new QLabel(QStringLiteral("Version %1").arg(qStringFromString(qd::versionString())));
    version->setObjectName(QStringLiteral("Version"));
    version->setForegroundRole(QPalette::PlaceholderText);
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(version);
    auto *copyright = new QLabel(qStringFromString(qd::aboutNoticeLine()));
    QFont small = copyright->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    copyright->setFont(small);
    copyright->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(copyright);

    auto *links = new QHBoxLayout();
    _terms = new QPushButton(QStringLiteral("Terms && Conditions"));
    _terms->setAccessibleName(QStringLiteral("Terms & Conditions"));
    _acknowledgements = new QPushButton(QStringLiteral("Acknowledgements"));
    links->addWidget(_terms);
    links->addWidget(_acknowledgements);
    links->addStretch();
    column->addLayout(links);
    // Pages leave only through the application's restricted link opener.
    connect(_terms, &QPushButton::clicked, this,
            [] { QDOSXAppDelegate::shared()->openLinkInBrowser(aboutPage("terms-and-conditions/linux")); });
    connect(_acknowledgements, &QPushButton::clicked, this,
            [] { QDOSXAppDelegate::shared()->openLinkInBrowser(aboutPage("acknowledgements")); });

    QFrame *support = aboutSection();
    auto *supportLayout = static_cast<QVBoxLayout *>(support->layout());
    auto *supportLabel = new QLabel(QStringLiteral("Support Code"));
    QFont bold = supportLabel->font();
    bold.setBold(true);
    supportLabel->setFont(bold);
    supportLayout->addWidget(supportLabel);
    auto *code = new QLabel(supportCode());
    code->setObjectName(QStringLiteral("Support Code Value"));
    code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    code->setForegroundRole(QPalette::PlaceholderText);
    supportLayout->addWidget(code);
    _copy = new QPushButton(QStringLiteral("Copy to Clipboard"));
    supportLayout->addWidget(_copy, 0, Qt::AlignLeft);
    connect(_copy, &QPushButton::clicked, this, &QDOSXAboutPanel::copySupportCode);
    column->addWidget(support);
    column->addStretch(1);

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
