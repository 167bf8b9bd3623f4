#include "ui/preferences/QDOSXPreferencesTypesetDistributionToolMatrix.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/typeset/TexliveDistribution.h"
#include "app/typeset/TypesetChoices.h"
#include "ui/platform/Graphics.h"
#include "ui/preferences/QDOSXPreferencesTypesettingPaneSupport.h"
#include "ui/preferences/QDOSXPreferencesTypesetDistributionToolStatusView.h"

namespace {

// The tools of the grid, with the program each one stands for.
struct HealthCheckTool {
    const char *name;
    int64_t tool;
};

const std::vector<HealthCheckTool> &healthCheckTools()
{
    static const std::vector<HealthCheckTool> tools = {
        {"latex", qd::kToolLatex},         {"pdflatex", qd::kToolPdflatex}, {"lualatex", qd::kToolLualatex},
        {"dvips", qd::kToolDvips},         {"dvipdfm", qd::kToolDvipdfm},   {"dvipdfmx", qd::kToolDvipdfmx},
        {"bibtex", qd::kToolBibtex},       {"bibtex8", qd::kToolBibtex8},   {"biber", qd::kToolBiber},
        {"makeindex", qd::kToolMakeindex}, {"platex", qd::kToolPlatex},     {"xelatex", qd::kToolXelatex},
    };
    return tools;
}

} // namespace

QDOSXPreferencesTypesetDistributionToolMatrix::QDOSXPreferencesTypesetDistributionToolMatrix(QWidget *parent)
    : QWidget(parent)
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    int index = 0;
    for (const HealthCheckTool &tool : healthCheckTools()) {
        auto *view = new QDOSXPreferencesTypesetDistributionToolStatusView(QString::fromLatin1(tool.name), this);
        view->setMinimumSize(120, 30);
        grid->addWidget(view, index / 4, index % 4);
        _views.push_back(view);
        ++index;
    }
    setAccessibleName(QStringLiteral("Basic Health Check"));
    updateTexToolValidationLabels(nullptr);
}

const std::vector<const char *> &QDOSXPreferencesTypesetDistributionToolMatrix::toolNames()
{
    static const std::vector<const char *> names = [] {
        std::vector<const char *> all;
        for (const HealthCheckTool &tool : healthCheckTools()) {
            all.push_back(tool.name);
        }
        return all;
    }();
    return names;
}

std::vector<bool> QDOSXPreferencesTypesetDistributionToolMatrix::toolPresence(
    const std::shared_ptr<qd::TexliveDistribution> &distribution)
{
    std::vector<bool> present;
    for (const HealthCheckTool &tool : healthCheckTools()) {
        present.push_back(distribution && !distribution->pathForTool(tool.tool).isEmpty());
    }
    return present;
}

void QDOSXPreferencesTypesetDistributionToolMatrix::updateTexToolValidationLabels(
    const std::shared_ptr<qd::TexliveDistribution> &distribution)
{
    std::vector<bool> present = toolPresence(distribution);
    for (size_t i = 0; i < _views.size(); ++i) {
        _views[i]->setIsValid(present[i]);
    }
}

bool QDOSXPreferencesTypesetDistributionToolMatrix::allToolsPresent() const
{
    for (const auto *view : _views) {
        if (!view->isValid()) {
            return false;
        }
    }
    return true;
}

QDOSXPreferencesTypesetDistributionToolStatusView *
QDOSXPreferencesTypesetDistributionToolMatrix::statusView(const QString &title) const
{
    for (auto *view : _views) {
        if (view->title() == title) {
            return view;
        }
    }
    return nullptr;
}
