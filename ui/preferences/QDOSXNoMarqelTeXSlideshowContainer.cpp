#include "ui/preferences/QDOSXNoMarqelTeXSlideshowContainer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/Settings.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/preferences/QDOSXPreferencesExternalTypesetterTab.h"

namespace {

// The slides before the question.
std::vector<QDOSXSlideshowDefaultSlide> noMarqelTeXSlides()
{
    return {
        {QStringLiteral("Why use MarqelTeX?"),
         QStringLiteral(
             "MarqelTeX runs inside Marqel and works wherever Marqel does, including sandboxed installations (such "
             "as Flatpak or Snap packages) where programs outside the application cannot be run. We strongly "
             "recommend that you leave MarqelTeX as your default typesetter.\n\n"
             "External typesetters such as TeX Live run outside of Marqel as separate processes, which a sandbox "
             "prohibits. MarqelTeX is not affected.\n\n"
             "Learn more about application sandboxing by visiting "
             "https://docs.flatpak.org/en/latest/sandbox-permissions.html")},
        {QStringLiteral("What if my LaTeX code is incompatible with MarqelTeX?"),
         QStringLiteral("MarqelTeX is being continuously improved. If your LaTeX documents are using packages that "
                        "are currently not supported by MarqelTeX, please write to us, providing a minium working "
                        "example, so that we can address the issue of the lack of support.\n\n"
                        "This is the only way we can all ensure that as much support for LaTeX packages is available "
                        "to all users in sandboxed installations.")},
        {QStringLiteral("What about packages that will never be supported by MarqelTeX?"),
         QStringLiteral("There are LaTeX packages that cannot in foreseeable future be supported by MarqelTeX. This "
                        "includes PSTricks and other packages that rely on PostScript.\n\n"
                        "Marqel's Autosense mechanism is designed to detect these cases automically and switch away "
                        "from MarqelTeX on per-document basis. This switch should happen automatically as you write "
                        "your LaTeX code. If this mechanism is not catching your particular case, please send us a "
                        "small example document and we will add it to Marqel's Autosense system. This will allow you "
                        "to keep using MarqelTeX for all other documents that are supported by it.")},
        {QString(), QString()},
    };
}

QDOSXSlideshowDefaultSlideAppearance noMarqelTeXAppearance()
{
    QDOSXSlideshowDefaultSlideAppearance appearance;
    appearance.width = 650;
    appearance.height = 300;
    for (int &inset : appearance.contentInsets) {
        inset = 15;
    }
    return appearance;
}

} // namespace

QDOSXNoMarqelTeXSlideshowContainer::QDOSXNoMarqelTeXSlideshowContainer()
    : QDOSXSlideshowDefaultSlideContainer(noMarqelTeXSlides(), noMarqelTeXAppearance())
{
    auto *slide = new QWidget;
    slide->setObjectName(QStringLiteral("Switch Off Question"));
    slide->setAutoFillBackground(true);
    QPalette palette = slide->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::AlternateBase));
    slide->setPalette(palette);
    auto *layout = new QVBoxLayout(slide);
    layout->setContentsMargins(15, 15, 15, 20);
    auto *question = new QLabel(QStringLiteral("Still wish to switch off MarqelTeX as default?"));
    QFont font = question->font();
    font.setPointSizeF(appearance().titlePointSize);
    question->setFont(font);
    question->setWordWrap(true);
    question->setAlignment(Qt::AlignCenter);
    layout->addWidget(question, 1);
    _leave = new QPushButton(QStringLiteral("Leave MarqelTeX as default"));
    _switchOff = new QPushButton(QStringLiteral("Switch off MarqelTeX"));
    // Return leaves the default as it is.
    _leave->setDefault(true);
    _leave->setAutoDefault(true);
    _switchOff->setAutoDefault(false);
    QPointer<QDOSXNoMarqelTeXSlideshowContainer> weak(this);
    connect(_leave, &QPushButton::clicked, this, [weak] {
        if (weak && weak->cancellationHandler) {
            auto handler = weak->cancellationHandler;
            handler();
        }
    });
    connect(_switchOff, &QPushButton::clicked, this, [weak] {
        if (weak && weak->switchOffConfirmationHandler) {
            auto handler = weak->switchOffConfirmationHandler;
            handler();
        }
    });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _leave->setFixedWidth(200);
    _switchOff->setFixedWidth(200);
    buttons->addWidget(_leave);
    buttons->addWidget(_switchOff);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addSpacing(20);
    _lastSlide = slide;
}

QDOSXNoMarqelTeXSlideshowContainer::~QDOSXNoMarqelTeXSlideshowContainer()
{
    // Not shown: it belongs to nobody else.
    if (_lastSlide && !_lastSlide->parent()) {
        delete _lastSlide.data();
    }
}

QWidget *QDOSXNoMarqelTeXSlideshowContainer::slideViewAtIndex(size_t index)
{
    return index + 1 == slideCount() ? _lastSlide.data() : nullptr;
}
