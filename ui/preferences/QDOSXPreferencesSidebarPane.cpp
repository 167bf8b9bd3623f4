#include "ui/preferences/QDOSXPreferencesSidebarPane.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/core/Settings.h"
#include "app/resources/ImageCache.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/preferences/QDFileExtensionToken.h"
#include "ui/preferences/QDOSXExtensionTokenField.h"

QDOSXPreferencesSidebarPane::QDOSXPreferencesSidebarPane(long tag)
    : QDOSXPreferencesSetPane(tag), _view(new QDOSXPreferencesPaneView)
{
    using namespace QDOSXPreferenceControls;
    QString ignoreTitle = preferencesText("ignoreDocumentsWithExtensions", "Ignore included documents with extensions");
    _tokens = new QDOSXExtensionTokenField(ignoreTitle);
    _tokens->setChangeHandler([this](const QStringList &extensions) {
        std::vector<zkc::String> list;
        for (const QString &extension : extensions) {
            list.push_back(zkc::stringFromQString(extension));
        }
        qd::Settings::shared().setIgnoredExtensions(list);
        // The field ends showing the settings' own list ("tex" dropped),
        // notified or not.
        updateFromSettings();
    });
    _hideOutline = checkbox(preferencesText("hideProjectOutlineOnOpen", "Hide project outline on open"),
                            [](bool on) { qd::Settings::shared().setHideOutlineOnDocumentOpen(on); });
    _subsections = checkbox(preferencesText("showSubSections", "List subsections"),
                            [](bool on) { qd::Settings::shared().setShowSubSectionsInOutlineOfNewProjects(on); });
    _subsubsections = checkbox(preferencesText("showSubSubSections", "List subsubsections"),
                               [](bool on) { qd::Settings::shared().setShowSubSubSectionsInOutlineOfNewProjects(on); });
    _paragraphs = checkbox(preferencesText("showParagraphs", "List paragraphs"),
                           [](bool on) { qd::Settings::shared().setShowParagraphsInOutlineOfNewProjects(on); });

    auto *layout = new QVBoxLayout(_view);
    layout->setContentsMargins(0, 10, 0, 10);
    QLabel *title = boldLabel(ignoreTitle, _tokens->lineEdit());
    title->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(title);
    auto *fieldBox = new QWidget;
    auto *fieldLayout = new QHBoxLayout(fieldBox);
    fieldLayout->setContentsMargins(10, 0, 10, 0);
    fieldLayout->addWidget(_tokens);
    layout->addWidget(fieldBox);
    auto *detail = new QLabel(preferencesText("ignoreDocumentsWithExtensionsDetail",
                                              "Documents with these file extensions will not be loaded into the "
                                              "project outline when root documents are opened."));
    detail->setWordWrap(true);
    detail->setContentsMargins(10, 0, 10, 0);
    _tokens->lineEdit()->setAccessibleDescription(detail->text());
    layout->addWidget(detail);
    layout->addWidget(heading(preferencesText("newProjectOutlines", "New Project Outlines")));
    layout->addWidget(itemRow(_hideOutline, QString(),
                              preferencesText("hideProjectOutlineOnOpenDetail",
                                              "Automatically hide the project outline view when opening documents.")));
    auto *lists = new QWidget;
    auto *listsLayout = new QVBoxLayout(lists);
    listsLayout->setContentsMargins(0, 0, 0, 0);
    listsLayout->setSpacing(2);
    listsLayout->addWidget(_subsections);
    listsLayout->addWidget(_subsubsections);
    listsLayout->addWidget(_paragraphs);
    QString listsDetail = preferencesText("customiseNewProjectOutlines",
                                          "Customise the outline of new projects. These may be altered per project "
                                          "using the settings button in the outline of an open project.");
    layout->addWidget(itemRow(lists, QString(), listsDetail));
    for (QCheckBox *box : {_subsections, _subsubsections, _paragraphs}) {
        box->setAccessibleDescription(listsDetail);
    }
    layout->addStretch(1);
    finishSetup();
}

QIcon QDOSXPreferencesSidebarPane::paneIcon() const
{
    return preferencesPaneIcon("view-list-tree", qd::ImageCache::shared()->settingsSidebarPane());
}

void QDOSXPreferencesSidebarPane::updateFromSettings()
{
    auto &settings = qd::Settings::shared();
    _hideOutline->setChecked(settings.hideOutlineOnDocumentOpen());
    _subsections->setChecked(settings.showSubSectionsInOutlineOfNewProjects());
    _subsubsections->setChecked(settings.showSubSubSectionsInOutlineOfNewProjects());
    _paragraphs->setChecked(settings.showParagraphsInOutlineOfNewProjects());
    QStringList extensions;
    for (const zkc::String &extension : settings.ignoredExtensions()) {
        extensions.append(zkc::qStringFromString(extension));
    }
    _tokens->setExtensions(extensions);
}
