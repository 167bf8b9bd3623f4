#include "ui/preferences/QDOSXPreferencesTypesetDistributionToolStatusView.h"

#include <QHBoxLayout>
#include <QLabel>

#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/typeset/TexliveDistribution.h"
#include "app/typeset/TypesetChoices.h"
#include "ui/platform/Graphics.h"
#include "ui/preferences/QDOSXPreferencesTypesettingPaneSupport.h"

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
    QPixmap picture = typesettingPrefsPixmap(
        valid ? cache->settingsDistributionHealthCheckTick() : cache->typesetIssueRed(), QSize(16, 16));
    _iconImageView->setPixmap(picture);
    QString state = valid ? QStringLiteral("found") : QStringLiteral("missing");
    setAccessibleName(_title + QStringLiteral(": ") + state);
    _titleLabel->setAccessibleName(_title + QStringLiteral(": ") + state);
    _iconImageView->setAccessibleName(state);
    update();
}
