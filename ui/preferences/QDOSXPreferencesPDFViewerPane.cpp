#include "ui/preferences/QDOSXPreferencesPDFViewerPane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QVBoxLayout>

#include "app/core/Alerts.h"
#include "app/core/AppController.h"
#include "app/core/Settings.h"
#include "app/resources/ImageCache.h"
#include "app/workspace/WorkspaceController.h"

namespace {

const char *kGradingTitle = "Image Grading in Dark Mode";

QString gradingDescription()
{
    return QStringLiteral(
        "On operating systems that support Dark Mode, Marqel renders the output PDFs in a dark colour scheme to "
        "match the wider Dark Mode. This setting controls how the images embedded inside the PDFs are treated by "
        "such a grading.\n\nNote that this setting will affect all future documents opened for the first time. "
        "Existing currently open projects may be converted optionally when this setting is changed.");
}

} // namespace

QStringList QDOSXPreferencesPDFViewerPane::gradingTypeNames()
{
    return {QStringLiteral("Grade Entire Viewer Output"), QStringLiteral("Grade Everything Apart From Images"),
            QStringLiteral("No Grading")};
}

QDOSXPreferencesPDFViewerPane::QDOSXPreferencesPDFViewerPane(long tag)
    : QDOSXPreferencesSetPane(tag), _view(new QDOSXPreferencesPaneView)
{
    using namespace QDOSXPreferenceControls;
    _singleClick = checkbox(preferencesText("useSingleClickToSyncPDFToEditor", "Single-click PDF sync with editor"),
                            [](bool on) { qd::Settings::shared().setOsxUseSingleClickToSyncPDFToEditor(on); });
    _grading =
        popup(gradingTypeNames(), QString::fromLatin1(kGradingTitle), [this](int choice) { gradingChosen(choice); });
    auto *layout = new QVBoxLayout(_view);
    layout->setContentsMargins(0, 20, 0, 10);
    layout->addWidget(itemRow(_singleClick, QString(),
                              preferencesText("useSingleClickToSyncPDFToEditorDetail",
                                              "The default PDF to editor sync uses a Ctrl+click. Check this option "
                                              "if you want a single click on the PDF pane to change focus to the "
                                              "editor.")
                                  .replace(QStringLiteral("Cmd-click"), QStringLiteral("Ctrl+click"))));
    layout->addWidget(itemRow(_grading, QString::fromLatin1(kGradingTitle), gradingDescription()));
    layout->addStretch(1);
    finishSetup();
}

QIcon QDOSXPreferencesPDFViewerPane::paneIcon() const
{
    return preferencesPaneIcon("application-pdf", qd::ImageCache::shared()->settingsPDFViewerPane());
}

void QDOSXPreferencesPDFViewerPane::updateFromSettings()
{
    auto &settings = qd::Settings::shared();
    _singleClick->setChecked(settings.osxUseSingleClickToSyncPDFToEditor());
    int64_t type = settings.defaultDarkModeImageGradingType();
    if (type >= 0 && type <= 2) {
        QDOSXPreferenceControls::selectChoice(_grading, int(type));
    }
}

void QDOSXPreferencesPDFViewerPane::gradingChosen(int choice)
{
    int64_t type = choice == 1 || choice == 2 ? choice : 0;
    auto &settings = qd::Settings::shared();
    if (settings.defaultDarkModeImageGradingType() == type) {
        return;
    }
    settings.setDefaultDarkModeImageGradingType(type);
    promptAndUpdateGradingInOpenProjects(type);
}

void QDOSXPreferencesPDFViewerPane::promptAndUpdateGradingInOpenProjects(int64_t type)
{
    auto app = qd::AppController::shared();
    if (!app || app->openWorkspaceControllers().empty()) {
        return;
    }
    auto all = qd::Action::create(zkc::String("Apply to All Open Projects"), zkc::String(), [type] {
        if (auto controller = qd::AppController::shared()) {
            for (const auto &workspace : controller->openWorkspaceControllers()) {
                if (workspace) {
                    workspace->setDarkModeImageGradingType(type);
                }
            }
        }
    });
    auto newOnly = qd::Action::create(zkc::String("Apply to New Projects Only"), zkc::String(), [] {});
    qd::presentAlertWithTwoActions(
        zkc::String("Update All Currently Open Projects?"),
        zkc::String("By default, this change will apply to all new projects that are opened for the first time in "
                    "Marqel in future. You can choose to apply the setting to all projects currently open."),
        all, newOnly);
}
