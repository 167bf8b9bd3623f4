#include "ui/preferences/QDOSXBundleView.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "core/net/DownloadManager.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/preferences/BundleListSupport.h"
#include "ui/preferences/QDOSXPreferencesSet.h"
#include "ui/preferences/QDOSXPreferencesTypesettingPaneSupport.h"
#include "ui/widgets/QDOSXCheckbox.h"
#include "ui/widgets/QDOSXControls.h"

using bundlelist::bundleViewText;

QDOSXBundleView::QDOSXBundleView(const std::shared_ptr<qd::BundleListBundle> &bundle,
                                 const std::shared_ptr<qd::BundleListChoices> &choices, QWidget *parent)
    : QWidget(parent), _bundle(bundle), _choices(choices),
      _checkBoxView(new QDOSXCheckbox(pf::Rect(0, 0, 20, 20), this)), _checkBox(_checkBoxView->button()),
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
    return QStringLiteral("%1 (%2)").arg(bundleViewText(bundle.title),
                                         bundleViewText(zkc::String::byteSizeString(bundle.byteSize)));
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
