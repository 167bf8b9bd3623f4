#include "ui/preferences/QDOSXBundleListView.h"

#include "ui/widgets/QDOSXControls.h"

#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/net/DownloadManager.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/preferences/QDOSXPreferencesSet.h"
#include "ui/preferences/QDOSXPreferencesTypesettingPaneSupport.h"

namespace {

QString bundleViewText(const zkc::String &string)
{
    return zkc::qStringFromString(string);
}

// Animations of rows and scrolling take 0.3 s.
constexpr int kBundleAnimationMilliseconds = 300;

} // namespace

// ----- one row

QDOSXBundleView::QDOSXBundleView(const std::shared_ptr<qd::BundleListBundle> &bundle,
                                 const std::shared_ptr<qd::BundleListChoices> &choices, QWidget *parent)
    : QWidget(parent), _bundle(bundle), _choices(choices), _checkBoxView(new QDOSXCheckbox(pf::Rect(0, 0, 20, 20), this)),
      _checkBox(_checkBoxView->button()),
      _titleLabel(new QLabel(this)), _descriptionLabel(new QLabel(this))
{
    setObjectName(bundleViewText(bundle->identifier));
    _checkBoxView->setAccessibilityTitle(bundleViewText(bundle->title));
    _checkBox->setAccessibleDescription(bundleViewText(bundle->summary));
    _titleLabel->setText(titleText(*bundle));
    _titleLabel->setTextFormat(Qt::PlainText);
    QFont bold = _titleLabel->font();
    bold.setBold(true);
    _titleLabel->setFont(bold);
    _titleLabel->setBuddy(_checkBox);
    _descriptionLabel->setText(bundleViewText(bundle->summary));
    _descriptionLabel->setTextFormat(Qt::PlainText);
    _descriptionLabel->setWordWrap(true);
    _descriptionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(5);
    layout->setVerticalSpacing(0);
    _checkBoxView->setFixedSize(_checkBox->sizeHint());
    layout->addWidget(_checkBoxView, 0, 0, 2, 1, Qt::AlignVCenter);
    layout->addWidget(_titleLabel, 0, 1, 1, 2);
    layout->addItem(new QSpacerItem(15, 1, QSizePolicy::Fixed), 1, 1);
    layout->addWidget(_descriptionLabel, 1, 2);
    layout->setColumnStretch(2, 1);
    QPointer<QDOSXBundleView> weak(this);
    _checkBoxView->setClickHandler([weak](QEvent *) {
        if (weak) {
            weak->checkBoxValueWasChanged();
        }
    });
    if (_choices) {
        _token = _choices->addObserverBlock([weak] {
            typesettingPrefsOnMainThread([weak] {
                if (weak) {
                    weak->updateCheckBox();
                }
            });
        });
    }
    updateCheckBox();
}

QDOSXBundleView::~QDOSXBundleView() = default;

QString QDOSXBundleView::titleText(const qd::BundleListBundle &bundle)
{
    return QStringLiteral("%1 (%2)").arg(bundleViewText(bundle.title), bundleViewText(zkc::String::byteSizeString(bundle.byteSize)));
}

void QDOSXBundleView::updateCheckBox()
{
    bool chosen = _choices && _choices->isBundleChosen(_bundle);
    _checkBox->setChecked(chosen);
    _checkBox->setEnabled(_bundle->isOptional);
}

void QDOSXBundleView::checkBoxValueWasChanged()
{
    if (!_choices) {
        return;
    }
    bool chosen = _choices->isBundleChosen(_bundle);
    bool ticked = _checkBox->isChecked();
    if (chosen && !ticked) {
        _choices->unchooseBundle(_bundle);
    } else if (!chosen && ticked) {
        _choices->chooseBundle(_bundle);
    }
    // A bundle a chosen one needs stays ticked.
    updateCheckBox();
}

void QDOSXBundleView::setFlashing(bool on)
{
    _flashing = on;
    update();
}

void QDOSXBundleView::flashView()
{
    QPointer<QDOSXBundleView> weak(this);
    // On at 0, 0.45 and 0.9 s; off 0.15 s after each.
    for (int start : {0, 450, 900}) {
        QTimer::singleShot(start, this, [weak] {
            if (weak) {
                weak->setFlashing(true);
            }
        });
        QTimer::singleShot(start + 150, this, [weak] {
            if (weak) {
                weak->setFlashing(false);
            }
        });
    }
}

void QDOSXBundleView::paintEvent(QPaintEvent *event)
{
    if (_flashing) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor colour = palette().color(QPalette::Highlight);
        colour.setAlphaF(0.2);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 20, 20);
        painter.fillPath(shape, colour);
    }
    QWidget::paintEvent(event);
}

// ----- the document

QDOSXBundlesDocumentView::QDOSXBundlesDocumentView(const std::shared_ptr<qd::BundleListChoices> &choices,
                                                   QWidget *parent)
    : QWidget(parent), _choices(choices)
{
    size_t count = 0;
    if (_choices) {
        for (const auto &bundle : _choices->bundleList().bundles()) {
            auto *row = new QDOSXBundleView(bundle, _choices, this);
            _bundleViewById[bundleViewText(bundle->identifier)] = row;
            ++count;
        }
    }
    int height = count ? int(count) * rowHeight() + (int(count) - 1) * rowSpacing() : 0;
    setMinimumHeight(height);
    setFixedHeight(height);
    // Keyboard order follows the display order, set in updateBundleFrames.
    updateBundleFrames(false);
    QPointer<QDOSXBundlesDocumentView> weak(this);
    if (_choices) {
        _token = _choices->addObserverBlock([weak] {
            typesettingPrefsOnMainThread([weak] {
                if (weak) {
                    weak->bundlesChanged();
                }
            });
        });
    }
}

QDOSXBundlesDocumentView::~QDOSXBundlesDocumentView() = default;

std::vector<QString> QDOSXBundlesDocumentView::orderedBundleIds() const
{
    std::vector<QString> required, chosen, others;
    if (!_choices) {
        return {};
    }
    for (const auto &bundle : _choices->bundleList().bundles()) {
        QString identifier = bundleViewText(bundle->identifier);
        if (!bundle->isOptional) {
            required.push_back(identifier);
        } else if (_choices->isBundleChosen(bundle)) {
            chosen.push_back(identifier);
        } else {
            others.push_back(identifier);
        }
    }
    required.insert(required.end(), chosen.begin(), chosen.end());
    required.insert(required.end(), others.begin(), others.end());
    return required;
}

void QDOSXBundlesDocumentView::updateBundleFrames(bool animated)
{
    int y = 0;
    auto *group = animated ? new QParallelAnimationGroup(this) : nullptr;
    QWidget *previous = nullptr;
    for (const QString &identifier : orderedBundleIds()) {
        auto found = _bundleViewById.find(identifier);
        if (found == _bundleViewById.end()) {
            continue;
        }
        QDOSXBundleView *row = found->second;
        QRect frame(0, y, width(), rowHeight());
        if (group && row->geometry() != frame) {
            auto *move = new QPropertyAnimation(row, "geometry", group);
            move->setDuration(kBundleAnimationMilliseconds);
            move->setStartValue(row->geometry());
            move->setEndValue(frame);
            move->setEasingCurve(QEasingCurve::InOutQuad);
            group->addAnimation(move);
        } else {
            row->setGeometry(frame);
        }
        if (previous) {
            QWidget::setTabOrder(previous, row->checkBox());
        }
        previous = row->checkBox();
        y += rowHeight() + rowSpacing();
    }
    if (group) {
        group->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void QDOSXBundlesDocumentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (auto &[identifier, row] : _bundleViewById) {
        row->resize(width(), rowHeight());
    }
}

QRect QDOSXBundlesDocumentView::viewRectForBundle(const std::shared_ptr<qd::BundleListBundle> &bundle) const
{
    if (!bundle) {
        return QRect();
    }
    auto found = _bundleViewById.find(bundleViewText(bundle->identifier));
    if (found == _bundleViewById.end()) {
        return QRect();
    }
    // Where the row is going, not where an animation has it now.
    std::vector<QString> order = orderedBundleIds();
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] == found->first) {
            return QRect(0, int(i) * (rowHeight() + rowSpacing()), width(), rowHeight());
        }
    }
    return QRect();
}

void QDOSXBundlesDocumentView::flashBundleViewForBundle(const std::shared_ptr<qd::BundleListBundle> &bundle)
{
    if (QDOSXBundleView *row = bundle ? bundleView(bundleViewText(bundle->identifier)) : nullptr) {
        row->flashView();
    }
}

QDOSXBundleView *QDOSXBundlesDocumentView::bundleView(const QString &identifier) const
{
    auto found = _bundleViewById.find(identifier);
    return found == _bundleViewById.end() ? nullptr : found->second;
}

void QDOSXBundlesDocumentView::bundlesChanged()
{
    updateBundleFrames(true);
}

// ----- the list

QDOSXBundleListView::QDOSXBundleListView(const std::shared_ptr<qd::BundleListChoices> &choices, QWidget *parent)
    : QScrollArea(parent), _docView(new QDOSXBundlesDocumentView(choices))
{
    setObjectName(QStringLiteral("All Bundles"));
    setAccessibleName(QStringLiteral("All Bundles"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    setWidget(_docView);
}

void QDOSXBundleListView::scrollToBundle(const std::shared_ptr<qd::BundleListBundle> &bundle, bool animated,
                                         bool flash)
{
    QRect frame = _docView->viewRectForBundle(bundle);
    if (frame.isNull()) {
        return;
    }
    QScrollBar *bar = verticalScrollBar();
    int target = std::clamp(frame.top(), bar->minimum(), bar->maximum());
    if (animated) {
        auto *scroll = new QPropertyAnimation(bar, "value", this);
        scroll->setDuration(kBundleAnimationMilliseconds);
        scroll->setStartValue(bar->value());
        scroll->setEndValue(target);
        scroll->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        bar->setValue(target);
    }
    if (flash) {
        QPointer<QDOSXBundlesDocumentView> doc(_docView);
        QTimer::singleShot(kBundleAnimationMilliseconds, this, [doc, bundle] {
            if (doc) {
                doc->flashBundleViewForBundle(bundle);
                if (QDOSXBundleView *row = doc->bundleView(bundleViewText(bundle->identifier))) {
                    row->checkBox()->setFocus(Qt::OtherFocusReason);
                }
            }
        });
    }
}

// ----- the status line

QDOSXBundleManagerStatusView::QDOSXBundleManagerStatusView(const std::shared_ptr<qd::BundleManager> &manager,
                                                           QWidget *parent)
    : QWidget(parent), _manager(manager), _statusLabel(new QLabel(this)), _progressIndicator(new QProgressBar(this)),
      _issuesLabel(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _statusLabel->setAccessibleName(QStringLiteral("Bundle Manager Status"));
    _statusLabel->setMinimumHeight(25);
    _statusLabel->setTextFormat(Qt::PlainText);
    _statusLabel->setFocusPolicy(Qt::StrongFocus);
    _statusLabel->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    _progressIndicator->setFixedHeight(16);
    _progressIndicator->setTextVisible(false);
    _progressIndicator->setAccessibleName(QStringLiteral("Bundle Download Progress"));
    _issuesLabel->setAccessibleName(QStringLiteral("Bundle Manager Issues"));
    _issuesLabel->setTextFormat(Qt::PlainText);
    _issuesLabel->setWordWrap(true);
    _issuesLabel->setFocusPolicy(Qt::StrongFocus);
    _issuesLabel->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    _issuesLabel->setStyleSheet(QStringLiteral("color: #c0392b;"));
    _issuesLabel->hide();
    layout->addWidget(_statusLabel);
    layout->addWidget(_progressIndicator);
    layout->addWidget(_issuesLabel);
    layout->addStretch(1);
    QPointer<QDOSXBundleManagerStatusView> weak(this);
    auto changed = [weak] {
        typesettingPrefsOnMainThread([weak] {
            if (weak) {
                weak->stateChanged();
            }
        });
    };
    if (manager && manager->stateObservable()) {
        _token = manager->stateObservable()->addObserverBlock(changed);
    }
    if (manager && manager->observable) {
        _issuesToken = manager->observable->addObserverBlock(changed);
    }
    if (auto downloads = zkc::DownloadManager::sharedManager()) {
        if (auto status = downloads->connectionStatusObservable()) {
            _dlToken = status->observable()->addObserverBlock(changed);
        }
    }
    stateChanged();
}

QDOSXBundleManagerStatusView::~QDOSXBundleManagerStatusView() = default;

void QDOSXBundleManagerStatusView::stateChanged()
{
    auto manager = _manager.lock();
    updateForState(manager ? manager->downloadState() : qd::BundleManager::DownloadState());
    std::vector<std::shared_ptr<zkc::Issue>> issues;
    if (manager) {
        manager->appendIssues(issues);
    }
    updateForIssues(issues);
}

void QDOSXBundleManagerStatusView::updateForIssues(const std::vector<std::shared_ptr<zkc::Issue>> &issues)
{
    QStringList lines;
    for (const auto &issue : issues) {
        if (issue) {
            lines.append(QStringLiteral("%1: %2").arg(bundleViewText(issue->title), bundleViewText(issue->message)));
        }
    }
    const QString text = lines.join(QLatin1Char('\n'));
    _issuesLabel->setText(text);
    // A screen reader hears the issues with the label's name.
    _issuesLabel->setAccessibleDescription(text);
    _issuesLabel->setVisible(!lines.isEmpty());
}

void QDOSXBundleManagerStatusView::updateForState(const qd::BundleManager::DownloadState &state)
{
    switch (state.status) {
    case 0:
        _statusLabel->setText(preferencesText("bundleManagerUpToDate", "Bundle Manager up to date"));
        _progressIndicator->hide();
        break;
    case 1:
        _progressIndicator->setRange(0, 0);
        _statusLabel->setText(QStringLiteral("%1 (%2)").arg(preferencesText("fetchingIndices", "Fetching indices"),
                                                            bundleViewText(state.progressText())));
        _progressIndicator->show();
        break;
    case 2:
        _progressIndicator->setRange(0, 1000);
        _progressIndicator->setValue(int(state.progressFraction() * 1000 + 0.5));
        _statusLabel->setText(QStringLiteral("%1 (%2)").arg(preferencesText("downloadingFiles", "Downloading files"),
                                                            bundleViewText(state.progressText())));
        _progressIndicator->show();
        break;
    default:
        break;
    }
}
