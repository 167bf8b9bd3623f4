#include "ui/typeset/QDOSXTypesetConfigSheet.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/ApplicationSupport.h"
#include "app/core/Settings.h"
#include "app/core/Templates.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/QDColour.h"
#include "app/resources/QDLocalisationManager.h"
#include "app/typeset/ProcessorRuns.h"
#include "app/workspace/TypesetParams.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Graphics.h"
#include "ui/preferences/QDOSXPreferences.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXPopupButton.h"
#include "ui/typeset/QDOSXTypesetConfigItemView.h"
#include "ui/typeset/TypesetSheetSupport.h"

using typesetsheet::sheetTextLabel;
using zkc::qStringFromString;
using zkc::stringFromQString;

namespace {

qd::QDLocalisationManager &sheetTexts()
{
    return qd::QDLocalisationManager::defaultManager();
}

QFont sheetBoldFont(double points)
{
    QFont font = QWidget().font();
    font.setPointSizeF(font.pointSizeF() * points / 12.0);
    font.setBold(true);
    return font;
}

QLabel *sheetTitleLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setFont(sheetBoldFont(13));
    label->setFrameShape(QFrame::NoFrame);
    return label;
}

QFrame *sheetRule()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QToolButton *sheetJumpButton(const QString &tooltip, const QString &name)
{
    auto *button = new QToolButton;
    button->setToolTip(tooltip);
    button->setAccessibleName(name);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    QIcon icon;
    if (auto image = qd::ImageCache::shared()->typesetConfigFurtherSettingsIcon()) {
        QImage picture = pf::qImageFromPlatformImage(image->platformImage());
        if (!picture.isNull()) {
            icon = QIcon(QPixmap::fromImage(picture));
        }
    }
    if (icon.isNull()) {
        icon = QIcon::fromTheme(QStringLiteral("preferences-system"));
    }
    button->setIcon(icon);
    return button;
}

QCheckBox *sheetBoldCheckbox(const QString &title)
{
    auto *box = new QCheckBox(title);
    QFont font = box->font();
    font.setBold(true);
    box->setFont(font);
    box->setFocusPolicy(Qt::StrongFocus);
    return box;
}

QWidget *sheetTabPage(QVBoxLayout *&column)
{
    auto *page = new QWidget;
    column = new QVBoxLayout(page);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(5);
    return page;
}

} // namespace

// ----- the sheet

QDOSXTypesetConfigSheet::QDOSXTypesetConfigSheet(const std::shared_ptr<qd::TypesetSettings> &settings, bool sandboxed)
    : QDOSXSheet(), _sandboxed(sandboxed), _settings(settings)
{
    setObjectName(QStringLiteral("Typeset Configuration Window"));
    setAccessibleName(QStringLiteral("Typeset Configuration Window"));
    setWindowTitle(QStringLiteral("Typeset Configuration"));
    setMinimumSize(700, 550);
    resize(700, 550);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(createTypesetterChoiceView());
    root->addWidget(sheetRule());
    root->addWidget(createDetailedConfigView(), 1);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(10, 6, 10, 8);
    bar->addStretch(1);
    _closeButton = new QPushButton(qStringFromString(sheetTexts().close()));
    _closeButton->setObjectName(QStringLiteral("Close"));
    _closeButton->setFixedWidth(90);
    _closeButton->setAutoDefault(false);
    connect(_closeButton, &QPushButton::clicked, this, [this] { closeButtonPressed(); });
    bar->addWidget(_closeButton);
    root->addLayout(bar);

    if (_settings) {
        QPointer<QDOSXTypesetConfigSheet> weak(this);
        _configChangeObserverToken = _settings->observable()->addObserverBlock([weak] {
            if (weak) {
                weak->configChanged();
            }
        });
    }
    pushConfigurationToUI(_settings);
}

QDOSXTypesetConfigSheet::~QDOSXTypesetConfigSheet()
{
    _configChangeObserverToken.reset();
}

QWidget *QDOSXTypesetConfigSheet::createTypesetterChoiceView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("Typesetter Choice"));
    auto *grid = new QGridLayout(view);
    grid->setContentsMargins(10, 6, 10, 10);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(4);
    grid->addWidget(sheetTitleLabel(QStringLiteral("Typesetter")), 0, 0, 1, 2);

    _typesetterGroup = new QButtonGroup(this);
    _typesetterGroup->setExclusive(true);
    auto radio = [&](const QString &title, const QString &label) {
        auto *button = new QRadioButton(title);
        button->setFont(sheetBoldFont(13));
        button->setAccessibleName(label);
        button->setFocusPolicy(Qt::StrongFocus);
        _typesetterGroup->addButton(button);
        connect(button, &QRadioButton::clicked, this, [this, button] {
            if (userAction()) {
                typesetterRadioButtonPressed(button);
            }
        });
        return button;
    };

    auto *left = new QHBoxLayout;
    left->setSpacing(6);
    _internalTypesetterRadioButton =
        radio(QStringLiteral("Built-in MarqelTeX Typesetter"), QStringLiteral("Internal Typesetter"));
    _internalTypesetterRadioButton->setObjectName(QStringLiteral("Internal Typesetter"));
    _internalTypesetterRadioButton->setChecked(true);
    left->addWidget(_internalTypesetterRadioButton);
    auto *liveBadge = new QLabel(QStringLiteral("LIVE"));
    liveBadge->setObjectName(QStringLiteral("Live Badge"));
    liveBadge->setAlignment(Qt::AlignCenter);
    const QColor green = pf::qColorFromColour(qd::QDColour::systemGreen());
    liveBadge->setStyleSheet(
        QStringLiteral("QLabel { color: %1; border: 1px solid %1; border-radius: 2px; padding: 0 3px; }")
            .arg(green.name()));
    left->addWidget(liveBadge);
    _bundleButton = sheetJumpButton(QStringLiteral("Manage installation of bundles and packages..."),
                                    QStringLiteral("Manage Bundles"));
    connect(_bundleButton, &QToolButton::clicked, this, [this] { jumpToBundleManagerButtonPressed(); });
    left->addWidget(_bundleButton);
    left->addStretch(1);
    grid->addLayout(left, 1, 0);

    auto *right = new QHBoxLayout;
    right->setSpacing(6);
    _externalTypesetterRadioButton =
        radio(_sandboxed ? QStringLiteral("Cloud Typesetter") : QStringLiteral("External Typesetter"),
              QStringLiteral("External Typesetter"));
    _externalTypesetterRadioButton->setObjectName(_sandboxed ? QStringLiteral("Cloud") : QStringLiteral("Local"));
    right->addWidget(_externalTypesetterRadioButton);
    _distributionButton =
        sheetJumpButton(QStringLiteral("Manage installation..."), QStringLiteral("Manage TeX Distribution"));
    connect(_distributionButton, &QToolButton::clicked, this, [this] { jumpToTexlivePreferencesButtonPressed(); });
    right->addWidget(_distributionButton);
    right->addStretch(1);
    grid->addLayout(right, 1, 1);

    grid->addWidget(sheetTextLabel(QStringLiteral("Realtime Typesetting \u00b7 Lean \u00b7 Simple"), false), 2, 0);
    _externalTaglineLabel = sheetTextLabel(_sandboxed ? QStringLiteral("Traditional \u00b7 Hosted in Cloud")
                                                      : QStringLiteral("Traditional \u00b7 Large Download"),
                                           false);
    grid->addWidget(_externalTaglineLabel, 2, 1);

    _builtinTypesetterLabel = sheetTextLabel(QString(), true);
    _builtinTypesetterLabel->setObjectName(QStringLiteral("Built-in Typesetter Description"));
    grid->addWidget(_builtinTypesetterLabel, 3, 0);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    _externalDescriptionLabel = sheetTextLabel(_sandboxed ? QStringLiteral("Texlive, hosted on our free cloud servers.")
                                                          : QStringLiteral("External typesetter, such as TeX Live."),
                                               true);
    column->addWidget(_externalDescriptionLabel);
    _autoTypesetCheckbox = sheetBoldCheckbox(qStringFromString(sheetTexts().autoTypeset()));
    _autoTypesetCheckbox->setObjectName(QStringLiteral("Auto-Typeset"));
    connect(_autoTypesetCheckbox, &QCheckBox::clicked, this, [this] {
        if (userAction()) {
            autoTypesetCheckboxPressed();
        }
    });
    if (_sandboxed) {
        // Made and refreshed, but not shown: the cloud typesets on demand.
        _autoTypesetCheckbox->setParent(view);
        _autoTypesetCheckbox->hide();
    } else {
        column->addWidget(_autoTypesetCheckbox);
        column->addWidget(sheetTextLabel(QStringLiteral("Automatically start a typeset when typing is paused."), true));
    }
    column->addStretch(1);
    grid->addLayout(column, 3, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    setLiveTypesetAvailable(true);
    return view;
}

QWidget *QDOSXTypesetConfigSheet::createDetailedConfigView()
{
    auto *view = new QWidget;
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(10, 6, 10, 0);
    column->setSpacing(6);
    column->addWidget(sheetTitleLabel(QStringLiteral("Typeset Configuration")));
    _autoSenseCheckbox = sheetBoldCheckbox(qStringFromString(sheetTexts().autoSense()));
    _autoSenseCheckbox->setObjectName(QStringLiteral("Auto-Sense"));
    connect(_autoSenseCheckbox, &QCheckBox::clicked, this, [this] {
        if (userAction()) {
            autoSenseCheckboxPressed();
        }
    });
    column->addWidget(new QDOSXTypesetConfigItemView(
        QString(),
        QStringLiteral("When this is enabled, Marqel will read your document and automatically configure the typeset. "
                       "Disable it to choose the typeset configuration manually."),
        _autoSenseCheckbox, 680));

    _tabs = new QTabWidget;
    _tabs->setObjectName(QStringLiteral("Typeset Configuration Tabs"));
    _tabs->setDocumentMode(false);
    const struct {
        QWidget *(QDOSXTypesetConfigSheet::*builder)();
        const char *title;
        const char *tooltip;
    } pages[] = {
        {&QDOSXTypesetConfigSheet::createConfigSummaryView, "Summary", "Summary of current settings"},
        {&QDOSXTypesetConfigSheet::createGeneralConfigOptionsView, "General", "General config options"},
        {&QDOSXTypesetConfigSheet::createBibliographyConfigOptionsView, "Bibliographies",
         "Bibliography config options"},
        {&QDOSXTypesetConfigSheet::createIndexingConfigOptionsView, "Indices", "Indexing config options"},
        {&QDOSXTypesetConfigSheet::createRConfigOptionsView, "R in LaTeX", "Settings for documents using R"},
        {&QDOSXTypesetConfigSheet::createBuildScriptConfigOptionsView, "Build Scripts",
         ".qdbuild scripts config options"},
    };
    for (const auto &page : pages) {
        const int index = _tabs->addTab((this->*page.builder)(), QString::fromUtf8(page.title));
        _tabs->setTabToolTip(index, QString::fromUtf8(page.tooltip));
    }
    column->addWidget(_tabs, 1);
    return view;
}

QWidget *QDOSXTypesetConfigSheet::createConfigSummaryView()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = sheetTabPage(column);
    column->addWidget(
        sheetTextLabel(QStringLiteral("Currently applied configuration may be summarised as follows:"), false));
    _summaryList = new QListWidget;
    _summaryList->setObjectName(QStringLiteral("Configuration Summary"));
    _summaryList->setAccessibleName(QStringLiteral("Configuration Summary"));
    _summaryList->setSelectionMode(QAbstractItemView::NoSelection);
    _summaryList->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(_summaryList, 1);
    return page;
}

QDOSXPopupButton *QDOSXTypesetConfigSheet::makePopUp(void (QDOSXTypesetConfigSheet::*action)())
{
    auto *popup = new QDOSXPopupButton(pf::Rect(0, 0, 246, 24), QStringList());
    popup->setMinimumHeight(24);
    QPointer<QDOSXTypesetConfigSheet> weak(this);
    popup->setClickHandler([weak, action](QEvent *) {
        // A refresh moves the selection to the stored value: that only
        // shows it, it is no choice of the user's.
        if (weak && weak->userAction()) {
            (weak.data()->*action)();
        }
    });
    return popup;
}

QWidget *QDOSXTypesetConfigSheet::createGeneralConfigOptionsView()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = sheetTabPage(column);
    const double width = 640;
    _typesetLocationPopUpButton =
        addPopUpItem(column, &QDOSXTypesetConfigSheet::typesetLocationMenuSelected, QStringLiteral("Typeset Location"),
                     QStringLiteral("Typeset Location"),
                     QStringLiteral("Where should this typeset happen, on the machine or in the cloud."));
    _typesetEnginePopUpButton =
        addPopUpItem(column, &QDOSXTypesetConfigSheet::typesetEngineMenuSelected, QStringLiteral("Typeset Engine"),
                     qStringFromString(sheetTexts().engines()),
                     QStringLiteral("This is the particular TeX tool to use when typesetting your document."));
    _formatPopUpButton = addPopUpItem(
        column, &QDOSXTypesetConfigSheet::formatMenuSelected, QStringLiteral("Document Format"),
        QStringLiteral("Document Format"),
        QStringLiteral("This determines the set of preloaded macros used by TeX to typeset your document."));
    _hideIntermediateFilesCheckbox = sheetBoldCheckbox(qStringFromString(sheetTexts().hideIntermediateFiles()));
    connect(_hideIntermediateFilesCheckbox, &QCheckBox::clicked, this, [this] {
        if (userAction()) {
            hideIntermediateFilesCheckboxPressed();
        }
    });
    column->addWidget(new QDOSXTypesetConfigItemView(
        QString(),
        QStringLiteral(
            "When selected the temporary files created during typeset will be placed in a hidden .marqeltmp folder."),
        _hideIntermediateFilesCheckbox, width));
    _shellEscapeCheckbox = sheetBoldCheckbox(QStringLiteral("Enable --shell-escape"));
    connect(_shellEscapeCheckbox, &QCheckBox::clicked, this, [this] {
        if (userAction()) {
            shellEscapeCheckboxPressed();
        }
    });
    column->addWidget(new QDOSXTypesetConfigItemView(
        QString(),
        QStringLiteral(
            "--shell-escape option allows use of the \\write18 command. Be careful when enabling this as it is a "
            "potential security hole."),
        _shellEscapeCheckbox, width));
    column->addStretch(1);
    return page;
}

QDOSXPopupButton *QDOSXTypesetConfigSheet::addPopUpItem(QVBoxLayout *column, void (QDOSXTypesetConfigSheet::*action)(),
                                                        const QString &title, const QString &accessibilityTitle,
                                                        const QString &explanation)
{
    QDOSXPopupButton *popup = makePopUp(action);
    popup->setAccessibilityTitle(accessibilityTitle);
    column->addWidget(new QDOSXTypesetConfigItemView(title, explanation, popup, 640));
    return popup;
}

QWidget *QDOSXTypesetConfigSheet::createBibliographyConfigOptionsView()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = sheetTabPage(column);
    _bibEnginePopUpButton =
        addPopUpItem(column, &QDOSXTypesetConfigSheet::bibEnginePopUpMenuSelected,
                     QStringLiteral("Bibliography Engine"), QStringLiteral("Bibliography Engine"),
                     QStringLiteral("This is the engine used for the (optional) compilation of bibliography."));
    column->addStretch(1);
    return page;
}

QWidget *QDOSXTypesetConfigSheet::createRConfigOptionsView()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = sheetTabPage(column);
    _wovenRFlavourPopUpButton =
        addPopUpItem(column, &QDOSXTypesetConfigSheet::wovenRMenuSelected, QStringLiteral("Woven R Flavour"),
                     QStringLiteral("Woven R Flavour"),
                     QStringLiteral("Documents with embedded R code can set the particular 'flavour' here."));
    column->addStretch(1);
    return page;
}

QWidget *QDOSXTypesetConfigSheet::createIndexingConfigOptionsView()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = sheetTabPage(column);
    auto *heading = new QLabel(QStringLiteral("Index Runs"));
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    column->addWidget(heading);
    column->addWidget(
        sheetTextLabel(QStringLiteral("Indices are compiled by running an 'indexer run' for each index. Choose "
                                      "the optional indexer engine runs below to match your document's needs."),
                       true));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    using Preset = std::shared_ptr<qd::IndexerRun> (*)();
    const struct {
        const char *title;
        Preset preset;
        int row, column;
    } boxes[] = {
        {"Index (makeidx)", [] { return qd::IndexerRun::indexRun(zkc::String()); }, 0, 0},
        {"Index (glossaries)", &qd::IndexerRun::glossaryIndexRun, 1, 0},
        {"Glossaries", &qd::IndexerRun::glossariesRun, 2, 0},
        {"Nomenclature", &qd::IndexerRun::nomenclatureRun, 0, 1},
        {"Numbers", &qd::IndexerRun::numbersRun, 1, 1},
        {"Notations", &qd::IndexerRun::notationRun, 2, 1},
        {"Symbols", &qd::IndexerRun::symbolsRun, 0, 2},
        {"Acronyms", &qd::IndexerRun::acronymsRun, 1, 2},
    };
    for (const auto &entry : boxes) {
        auto *box = sheetBoldCheckbox(QString::fromUtf8(entry.title));
        box->setObjectName(QString::fromUtf8(entry.title));
        box->setMinimumWidth(150);
        connect(box, &QCheckBox::clicked, this, [this, box] {
            if (userAction()) {
                anIndexingCheckboxPressed(box);
            }
        });
        grid->addWidget(box, entry.row, entry.column);
        _indexCheckboxes.push_back(box);
        _indexPresets.push_back(entry.preset());
        _indexFactories.push_back(entry.preset);
    }
    grid->setColumnStretch(3, 1);
    column->addLayout(grid);
    column->addStretch(1);
    return page;
}

QWidget *QDOSXTypesetConfigSheet::createBuildScriptConfigOptionsView()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = sheetTabPage(column);
    column->addWidget(
        sheetTextLabel(QStringLiteral("Build scripts are a way for defining your own custom typesetting "
                                      "mechanism for Marqel to follow. These are Unix-based bash scripts "
                                      "containing calls to external typesetting tools. These could be anything "
                                      "from pandoc to Asymptote."),
                       true));
    auto *learnRow = new QHBoxLayout;
    learnRow->addStretch(1);
    _learnMoreButton = new QPushButton(QStringLiteral("Learn More"));
    _learnMoreButton->setFixedWidth(100);
    _learnMoreButton->setAutoDefault(false);
    connect(_learnMoreButton, &QPushButton::clicked, this, [this] { buildScriptsLearnMoreButtonPressed(); });
    learnRow->addWidget(_learnMoreButton);
    column->addLayout(learnRow);
    column->addWidget(sheetRule());
    _buildScriptPopUpButton =
        addPopUpItem(column, &QDOSXTypesetConfigSheet::buildScriptMenuSelected,
                     QStringLiteral("Currently installed build scripts"), QStringLiteral("Current Build Script"),
                     QStringLiteral("Select a build script for typesetting the current document."));
    auto *addRow = new QHBoxLayout;
    addRow->addStretch(1);
    _addEditButton = new QPushButton(QStringLiteral("Add/Edit Build Scripts..."));
    _addEditButton->setMinimumWidth(150);
    _addEditButton->setAutoDefault(false);
    connect(_addEditButton, &QPushButton::clicked, this, [this] { addEditBuildScripts(); });
    addRow->addWidget(_addEditButton);
    column->addLayout(addRow);
    column->addStretch(1);
    return page;
}

// ----- inputs from the bar

void QDOSXTypesetConfigSheet::updateSummary(const qd::TypesetConfig::Summary &summary)
{
    std::vector<zkc::String> lines;
    lines.reserve(summary.items.size());
    for (const auto &item : summary.items) {
        lines.push_back(item.text);
    }
    if (lines == _summary) {
        return;
    }
    _summary = lines;
    ++_summaryRebuilds;
    _summaryList->clear();
    for (const auto &line : _summary) {
        auto *item = new QListWidgetItem(qStringFromString(line));
        item->setFlags(Qt::ItemIsEnabled);
        _summaryList->addItem(item);
    }
}

void QDOSXTypesetConfigSheet::setLiveTypesetAvailable(bool available)
{
    _liveAvailable = available;
    _internalTypesetterRadioButton->setEnabled(available);
    _builtinTypesetterLabel->setText(
        available ? QStringLiteral("Marqel's internal typesetter updates the preview as you type. It requires no extra "
                                   "installations, but it does not yet work with some advanced LaTeX packages.")
                  : QStringLiteral("Marqel's internal typesetter is not compatible with this document.  We are working "
                                   "hard to make it available for all documents as soon as possible."));
}

// ----- refresh: shows the settings, writes nothing

bool QDOSXTypesetConfigSheet::live() const
{
    return _internalTypesetterRadioButton->isChecked();
}

void QDOSXTypesetConfigSheet::setLive(bool live)
{
    _internalTypesetterRadioButton->setChecked(live);
    _externalTypesetterRadioButton->setChecked(!live);
    for (QRadioButton *button : {_internalTypesetterRadioButton, _externalTypesetterRadioButton}) {
        button->setProperty("accessibilityValue", button->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

void QDOSXTypesetConfigSheet::configChanged()
{
    pushConfigurationToUI(_settings);
}

void QDOSXTypesetConfigSheet::setupDropdownForTypesetEngineChoices(const std::vector<qd::TypesetEngine> &engines,
                                                                   const std::shared_ptr<qd::TypesetSettings> &settings)
{
    auto params = settings->params();
    _currentlyDisplayedEngines = engines;
    QStringList names;
    long long selected = -1;
    for (size_t i = 0; i < engines.size(); ++i) {
        names << qStringFromString(qd::typesetEngineDisplayName(params->format(), engines[i]));
        if (selected < 0 && engines[i] == params->typesetEngine()) {
            selected = static_cast<long long>(i);
        }
    }
    _typesetEnginePopUpButton->setChoices(names);
    if (selected >= 0) {
        _typesetEnginePopUpButton->setSelectedChoice(selected);
    }
    _typesetEnginePopUpButton->setEnabled(!settings->autosenseRequirementsOn() && params->buildScript().isEmpty());
}

void QDOSXTypesetConfigSheet::pushConfigurationToUI(const std::shared_ptr<qd::TypesetSettings> &settings)
{
    if (!settings || !settings->params()) {
        return;
    }
    ++_refreshes;
    const bool outer = !_refreshing;
    _refreshing = true;
    auto params = settings->params();
    const bool autosense = settings->autosenseRequirementsOn();
    setLive(params->behaviour() == qd::kTypesetLive);
    const bool isLive = live();
    const bool noScript = params->buildScript().isEmpty();
    _autoSenseCheckbox->setChecked(autosense);
    _autoTypesetCheckbox->setChecked(params->behaviour() == qd::kTypesetLive
                                         ? qd::Settings::shared().alwaysAutoTypeset()
                                         : params->behaviour() == qd::kTypesetAutomatically);
    _autoTypesetCheckbox->setEnabled(!isLive);

    _shellEscapeCheckbox->setChecked(params->shellEscape());
    _shellEscapeCheckbox->setEnabled(!autosense && !isLive);
    _hideIntermediateFilesCheckbox->setChecked(params->hiddenDirectory());
    _hideIntermediateFilesCheckbox->setEnabled(!autosense && !isLive);

    // Location.
    if (isLive) {
        _currentlyDisplayedLocations.clear();
        _typesetLocationPopUpButton->setChoices({qStringFromString(qd::typesetLocationDisplayName(0))});
        _typesetLocationPopUpButton->setEnabled(false);
    } else {
        _currentlyDisplayedLocations = qd::allTypesetLocations();
        QStringList names;
        for (auto location : _currentlyDisplayedLocations) {
            names << qStringFromString(qd::typesetLocationDisplayName(location));
        }
        _typesetLocationPopUpButton->setChoices(names);
        for (size_t i = 0; i < _currentlyDisplayedLocations.size(); ++i) {
            if (_currentlyDisplayedLocations[i] == params->location()) {
                _typesetLocationPopUpButton->setSelectedChoice(static_cast<long long>(i));
                break;
            }
        }
        _typesetLocationPopUpButton->setEnabled(!autosense && noScript);
    }

    // Format.
    _currentlyDisplayedFormats.clear();
    QStringList formatNames;
    for (auto format : qd::allowedTypesetFormats(params->location(), params->behaviour())) {
        if (isLive && format == 3) {
            continue;
        }
        _currentlyDisplayedFormats.push_back(format);
        formatNames << qStringFromString(qd::sourceFormatDisplayName(format));
    }
    _formatPopUpButton->setChoices(formatNames);
    for (size_t i = 0; i < _currentlyDisplayedFormats.size(); ++i) {
        if (_currentlyDisplayedFormats[i] == params->format()) {
            _formatPopUpButton->setSelectedChoice(static_cast<long long>(i));
            break;
        }
    }
    _formatPopUpButton->setEnabled(!autosense && noScript);

    // Engine.
    if (params->format() == 3) {
        _currentlyDisplayedEngines.clear();
        _typesetEnginePopUpButton->setChoices({qStringFromString(qd::sourceFormatDisplayName(3))});
        _typesetEnginePopUpButton->setEnabled(false);
    } else {
        setupDropdownForTypesetEngineChoices(
            isLive ? std::vector<qd::TypesetEngine>{1, 8}
                   : qd::allowedTypesetEngines(params->location(), params->format(), params->behaviour()),
            settings);
    }

    // Woven R.
    if (isLive) {
        _wovenRFlavourPopUpButton->setChoices({qStringFromString(sheetTexts().none())});
        _wovenRFlavourPopUpButton->setEnabled(false);
    } else {
        _currentlyDisplayedRFlavours = {{0, 0}, {1, 0}, {1, 2}, {1, 1}};
        QStringList names;
        for (const auto &[declares, flavour] : _currentlyDisplayedRFlavours) {
            names << (declares ? qStringFromString(qd::wovenRFlavourDisplayName(flavour))
                               : qStringFromString(sheetTexts().none()));
        }
        _wovenRFlavourPopUpButton->setChoices(names);
        for (size_t i = 0; i < _currentlyDisplayedRFlavours.size(); ++i) {
            const auto &[declares, flavour] = _currentlyDisplayedRFlavours[i];
            if (params->containsWovenR() ? (declares && flavour == params->wovenRFlavour()) : !declares) {
                _wovenRFlavourPopUpButton->setSelectedChoice(static_cast<long long>(i));
                break;
            }
        }
        _wovenRFlavourPopUpButton->setEnabled(!autosense && !isLive && noScript);
    }

    // Bibliography. Outside live typesetting the settings may still hold the
    // built-in BibTeX (a project typeset live before, or made so): the menu
    // shows the tool that runs for it. The built-in engine on this computer
    // runs the built-in BibTeX, which is then offered last as when live;
    // beside every other engine BibTeX runs in its place.
    _currentlyDisplayedBibEngines = {{0, 0}};
    for (auto engine : qd::allowedBibliographyEngines(params->location(), params->behaviour())) {
        _currentlyDisplayedBibEngines.emplace_back(1, engine);
    }
    qd::BibliographyEngine shownBibEngine = params->bibliographyEngine();
    if (shownBibEngine == 1 && !isLive) {
        if (qd::isBuiltInEngine(params->typesetEngine()) && params->location() == 0) {
            _currentlyDisplayedBibEngines.emplace_back(1, 1);
        } else {
            shownBibEngine = 2;
        }
    }
    QStringList bibNames;
    for (const auto &[compiles, engine] : _currentlyDisplayedBibEngines) {
        bibNames << (compiles ? qStringFromString(qd::bibliographyEngineDisplayName(engine))
                              : qStringFromString(sheetTexts().none()));
    }
    _bibEnginePopUpButton->setChoices(bibNames);
    for (size_t i = 0; i < _currentlyDisplayedBibEngines.size(); ++i) {
        const auto &[compiles, engine] = _currentlyDisplayedBibEngines[i];
        if (params->hasBibliographyRuns() ? (compiles && engine == shownBibEngine) : !compiles) {
            _bibEnginePopUpButton->setSelectedChoice(static_cast<long long>(i));
            break;
        }
    }
    _bibEnginePopUpButton->setEnabled(!autosense && !isLive && noScript);

    // Build script.
    _currentlyAvailableBuildScripts = {zkc::String()};
    QStringList scriptNames{qStringFromString(sheetTexts().none())};
    if (auto manager = qd::BuildScriptManager::shared()) {
        for (const auto &script : manager->buildScripts()) {
            _currentlyAvailableBuildScripts.push_back(script->name());
            scriptNames << qStringFromString(script->name());
        }
    }
    if (_localBuildScriptExists) {
        _currentlyAvailableBuildScripts.push_back(qd::TypesetParams::localBuildScriptReservedName());
        scriptNames << qStringFromString(sheetTexts().localQdbuild());
    }
    _buildScriptPopUpButton->setChoices(scriptNames);
    for (size_t i = 0; i < _currentlyAvailableBuildScripts.size(); ++i) {
        if (_currentlyAvailableBuildScripts[i] == params->buildScript()) {
            _buildScriptPopUpButton->setSelectedChoice(static_cast<long long>(i));
            break;
        }
    }
    _buildScriptPopUpButton->setEnabled(!autosense);

    // Index runs.
    const auto runs = params->indexerRuns();
    for (size_t i = 0; i < _indexCheckboxes.size(); ++i) {
        bool present = false;
        for (const auto &run : runs) {
            if (run && _indexPresets[i] && *run == *_indexPresets[i]) {
                present = true;
                break;
            }
        }
        _indexCheckboxes[i]->setChecked(present);
        _indexCheckboxes[i]->setEnabled(!autosense && noScript);
    }
    if (outer) {
        _refreshing = false;
    }
}

// ----- the user's choices: each written at once

void QDOSXTypesetConfigSheet::typesetterRadioButtonPressed(QAbstractButton *sender)
{
    if (!_settings || !_settings->params()) {
        return;
    }
    const bool builtIn = sender == _internalTypesetterRadioButton;
    auto params = _settings->params();
    _settings->performWithNotificationsSuspended([&] {
        if (builtIn) {
            params->setBehaviour(qd::kTypesetLive);
            params->setBuildScript(zkc::String());
        } else {
            params->setBuildScript(zkc::String());
            if (params->behaviour() == qd::kTypesetLive) {
                if (qd::Settings::shared().alwaysAutoTypeset()) {
                    params->setBehaviour(qd::kTypesetAutomatically);
                    params->setLocation(0);
                } else {
                    params->setBehaviour(qd::kTypesetWhenAsked);
                    params->setLocation(_sandboxed ? 1 : 0);
                }
            }
        }
    });
    setLive(builtIn);
    configChanged();
}

void QDOSXTypesetConfigSheet::autoTypesetCheckboxPressed()
{
    if (_settings && _settings->params()) {
        _settings->params()->setBehaviour(_autoTypesetCheckbox->isChecked() ? 1 : 0);
    }
}

void QDOSXTypesetConfigSheet::autoSenseCheckboxPressed()
{
    if (_settings) {
        _settings->setAutosenseRequirementsOn(_autoSenseCheckbox->isChecked());
    }
}

void QDOSXTypesetConfigSheet::jumpToBundleManagerButtonPressed()
{
    if (auto *preferences = QDOSXPreferences::sharedPreferences()) {
        preferences->openBundleManagerPane();
    }
}

void QDOSXTypesetConfigSheet::jumpToTexlivePreferencesButtonPressed()
{
    if (auto *preferences = QDOSXPreferences::sharedPreferences()) {
        preferences->openTexDistributionPane();
    }
}

void QDOSXTypesetConfigSheet::closeButtonPressed()
{
    closeSheetAsDone();
}

void QDOSXTypesetConfigSheet::keyPressEvent(QKeyEvent *event)
{
    QDOSXSheet::keyPressEvent(event);
}

namespace {

template <typename T>
bool sheetValueAt(const std::vector<T> &values, long long index, T &value)
{
    if (index < 0 || index >= static_cast<long long>(values.size())) {
        return false;
    }
    value = values[static_cast<size_t>(index)];
    return true;
}

} // namespace

void QDOSXTypesetConfigSheet::typesetLocationMenuSelected()
{
    qd::TypesetLocation location;
    if (_settings &&
        sheetValueAt(_currentlyDisplayedLocations, _typesetLocationPopUpButton->selectedChoice(), location)) {
        _settings->params()->setLocation(location);
    }
}

void QDOSXTypesetConfigSheet::formatMenuSelected()
{
    qd::TypesetFormat format;
    if (_settings && sheetValueAt(_currentlyDisplayedFormats, _formatPopUpButton->selectedChoice(), format)) {
        _settings->params()->setFormat(format);
    }
}

void QDOSXTypesetConfigSheet::typesetEngineMenuSelected()
{
    qd::TypesetEngine engine;
    if (_settings && sheetValueAt(_currentlyDisplayedEngines, _typesetEnginePopUpButton->selectedChoice(), engine)) {
        _settings->params()->setTypesetEngine(engine);
    }
}

void QDOSXTypesetConfigSheet::buildScriptMenuSelected()
{
    zkc::String script;
    if (_settings && sheetValueAt(_currentlyAvailableBuildScripts, _buildScriptPopUpButton->selectedChoice(), script)) {
        _settings->params()->setBuildScript(script);
    }
}

void QDOSXTypesetConfigSheet::bibEnginePopUpMenuSelected()
{
    std::pair<signed char, qd::BibliographyEngine> choice;
    if (!_settings || !sheetValueAt(_currentlyDisplayedBibEngines, _bibEnginePopUpButton->selectedChoice(), choice)) {
        return;
    }
    auto params = _settings->params();
    _settings->performWithNotificationsSuspended([&] {
        if (choice.first) {
            params->setBibliographyRuns({qd::BibliographyRun::defaultRun()});
        } else {
            params->setBibliographyRuns({});
        }
        params->setBibliographyEngine(choice.second);
    });
    configChanged();
}

void QDOSXTypesetConfigSheet::wovenRMenuSelected()
{
    std::pair<signed char, qd::WovenRFlavour> choice;
    if (!_settings ||
        !sheetValueAt(_currentlyDisplayedRFlavours, _wovenRFlavourPopUpButton->selectedChoice(), choice)) {
        return;
    }
    auto params = _settings->params();
    _settings->performWithNotificationsSuspended([&] {
        params->setContainsWovenR(choice.first != 0);
        params->setWovenRFlavour(choice.second);
    });
}

void QDOSXTypesetConfigSheet::shellEscapeCheckboxPressed()
{
    if (_settings) {
        _settings->params()->setShellEscape(_shellEscapeCheckbox->isChecked());
    }
}

void QDOSXTypesetConfigSheet::hideIntermediateFilesCheckboxPressed()
{
    if (_settings) {
        _settings->params()->setHiddenDirectory(_hideIntermediateFilesCheckbox->isChecked());
    }
}

void QDOSXTypesetConfigSheet::anIndexingCheckboxPressed(QCheckBox *sender)
{
    if (!_settings) {
        return;
    }
    for (size_t i = 0; i < _indexCheckboxes.size(); ++i) {
        if (_indexCheckboxes[i] != sender) {
            continue;
        }
        if (sender->isChecked()) {
            // A fresh copy of the preset.
            _settings->params()->addIndexerRun(_indexFactories[i]());
        } else {
            _settings->params()->removeIndexerRun(_indexPresets[i]);
        }
        return;
    }
}

QUrl QDOSXTypesetConfigSheet::buildScriptsHelpURL()
{
    QString base = qStringFromString(qd::webServerURL());
    if (!base.endsWith(QLatin1Char('/'))) {
        base += QLatin1Char('/');
    }
    return QUrl(base + QStringLiteral("help/custom-typesetting"));
}

bool QDOSXTypesetConfigSheet::openTrustedURL(const QUrl &url)
{
    if (!url.isValid()) {
        return false;
    }
    if (url.isLocalFile()) {
        const QFileInfo folder(url.toLocalFile());
        if (!folder.isDir()) {
            return false;
        }
        return QDesktopServices::openUrl(QUrl::fromLocalFile(folder.absoluteFilePath()));
    }
    const QUrl server(qStringFromString(qd::webServerURL()));
    if (url.scheme() != QLatin1String("https") || server.scheme() != QLatin1String("https") || url.host().isEmpty() ||
        url.host().compare(server.host(), Qt::CaseInsensitive) != 0) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}

void QDOSXTypesetConfigSheet::addEditBuildScripts()
{
    const QString folder = qStringFromString(qd::BuildScriptManager::buildScriptsDirectory());
    if (folder.isEmpty()) {
        return;
    }
    openTrustedURL(QUrl::fromLocalFile(folder));
}

void QDOSXTypesetConfigSheet::buildScriptsLearnMoreButtonPressed()
{
    openTrustedURL(buildScriptsHelpURL());
}
