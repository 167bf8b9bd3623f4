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

QDOSXPreferencesTypesetDistributionToolStatusView::QDOSXPreferencesTypesetDistributionToolStatusView(
    const QString &title, QWidget *parent)
    : QWidget(parent), _title(title), _titleLabel(new QLabel(title, this)), _iconImageView(new QLabel(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    _iconImageView->setFixedSize(20, 20);
    _iconImageView->setAlignment(Qt::AlignCenter);
    if (auto digits = qd::InterfaceStyle::shared()->monospacedDigitFont()) {
        _titleLabel->setFont(pf::qFontFromFont(digits->boldVariant()));
    }
    _titleLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(_iconImageView);
    layout->addWidget(_titleLabel, 1);
    setFocusPolicy(Qt::NoFocus);
    // The missing look, drawn once.
    setIsValid(false);
}

void QDOSXPreferencesTypesetDistributionToolStatusView::setIsValid(bool valid)
{
    if (valid == _isValid) {
        return;
    }
    _isValid = valid;
    QPalette palette = _titleLabel->palette();
    if (valid) {
        palette.setColor(QPalette::WindowText, this->palette().color(QPalette::WindowText));
    } else {
        palette.setColor(QPalette::WindowText, typesettingPrefsRedColour());
    }
    _titleLabel->setPalette(palette);
    auto cache = qd::ImageCache::shared();
    QPixmap picture = typesettingPrefsPixmap(valid ? cache->settingsDistributionHealthCheckTick()
                                                   : cache->typesetIssueRed(),
                                             QSize(16, 16));
    _iconImageView->setPixmap(picture);
    QString state = valid ? QStringLiteral("found") : QStringLiteral("missing");
    setAccessibleName(_title + QStringLiteral(": ") + state);
    _titleLabel->setAccessibleName(_title + QStringLiteral(": ") + state);
    _iconImageView->setAccessibleName(state);
    update();
}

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
