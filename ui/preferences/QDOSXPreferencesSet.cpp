#include "ui/preferences/QDOSXPreferencesSet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

#include "app/core/Settings.h"
#include "app/resources/Image.h"
#include "app/resources/LocalisationManager.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Graphics.h"
#include "ui/preferences/QDOSXPreferencesPaneView.h"
#include "ui/preferences/QDOSXPreferencesSetTab.h"

QDOSXPreferencesSet::QDOSXPreferencesSet(long tag, QObject *parent) : QObject(parent), _tag(tag) {}

QDOSXPreferencesSet::~QDOSXPreferencesSet() = default;

void QDOSXPreferencesSet::observeSettings()
{
    QPointer<QDOSXPreferencesSet> weak(this);
    auto observable = qd::Settings::shared().observable();
    if (observable) {
        _token = observable->addObserverBlock([weak] {
            // Controls are only touched on the main thread; a change made
            // elsewhere refreshes them there.
            QCoreApplication *app = QCoreApplication::instance();
            if (app && QThread::currentThread() != app->thread()) {
                QMetaObject::invokeMethod(
                    app,
                    [weak] {
                        if (weak) {
                            weak->updateFromSettings();
                        }
                    },
                    Qt::QueuedConnection);
                return;
            }
            if (weak) {
                weak->updateFromSettings();
            }
        });
    }
    updateFromSettings();
}

QTabWidget *hostTabsInPane(QDOSXPreferencesPaneView *pane, const std::vector<QDOSXPreferencesSetTab *> &tabs)
{
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(6, 6, 6, 6);
    auto *tabWidget = new QTabWidget(pane);
    tabWidget->setDocumentMode(false);
    for (QDOSXPreferencesSetTab *tab : tabs) {
        if (QDOSXPreferencesPaneView *view = tab->view()) {
            view->setAccessibleName(tab->title());
            // "&" shows as itself, never as a mnemonic.
            tabWidget->addTab(view, QString(tab->title()).replace(QLatin1Char('&'), QStringLiteral("&&")));
        }
    }
    tabWidget->setCurrentIndex(0);
    layout->addWidget(tabWidget);
    return tabWidget;
}

namespace QDOSXPreferenceControls {

QCheckBox *checkbox(const QString &title, std::function<void(bool)> changed)
{
    auto *box = new QCheckBox(title);
    QFont font = box->font();
    font.setBold(true);
    box->setFont(font);
    QObject::connect(box, &QCheckBox::clicked, box, [changed = std::move(changed)](bool on) { changed(on); });
    return box;
}

QComboBox *popup(const QStringList &choices, const QString &accessibleName, std::function<void(int)> chosen)
{
    auto *box = new QComboBox;
    box->addItems(choices);
    box->setAccessibleName(accessibleName);
    box->setFocusPolicy(Qt::StrongFocus);
    // activated: the user's choice only, never a refresh's.
    QObject::connect(box, &QComboBox::activated, box, [chosen = std::move(chosen)](int index) { chosen(index); });
    return box;
}

void selectChoice(QComboBox *popup, int index)
{
    if (!popup || index < 0 || index >= popup->count()) {
        return;
    }
    const QSignalBlocker blocker(popup);
    popup->setCurrentIndex(index);
}

QPushButton *button(const QString &title, std::function<void()> pressed)
{
    auto *push = new QPushButton(title);
    push->setAutoDefault(false);
    QObject::connect(push, &QPushButton::clicked, push, [pressed = std::move(pressed)] { pressed(); });
    return push;
}

QWidget *itemRow(QWidget *control, const QString &title, const QString &description)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(10);
    auto *detail = new QLabel(description);
    detail->setWordWrap(true);
    detail->setAlignment(Qt::AlignRight | Qt::AlignTop);
    detail->setMinimumWidth(100);
    detail->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    detail->setTextFormat(Qt::PlainText);
    layout->addWidget(detail, 1);
    auto *column = new QWidget;
    column->setFixedWidth(280);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(2);
    if (!title.isEmpty()) {
        // A title longer than the column (a larger desktop font) goes on to
        // a second line rather than being cut.
        QLabel *titleLabel = boldLabel(title, control);
        titleLabel->setWordWrap(true);
        columnLayout->addWidget(titleLabel);
    }
    columnLayout->addWidget(control);
    columnLayout->addStretch(1);
    layout->addWidget(column, 0, Qt::AlignTop);
    control->setAccessibleDescription(description);
    return row;
}

QWidget *heading(const QString &title)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 6, 10, 0);
    layout->setSpacing(2);
    auto *label = new QLabel(title);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() + 1);
    label->setFont(font);
    label->setAccessibleName(title);
    layout->addWidget(label);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    return box;
}

QLabel *boldLabel(const QString &text, QWidget *buddy)
{
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setBuddy(buddy);
    return label;
}

} // namespace QDOSXPreferenceControls

QString preferencesText(const char *key, const char *english)
{
    return zkc::qStringFromString(qd::localised(key, english));
}

QIcon preferencesPaneIcon(const char *themeName, const std::shared_ptr<qd::Image> &image)
{
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(themeName));
    if (!icon.isNull() || !image) {
        return icon;
    }
    QImage picture = pf::qImageFromPlatformImage(image->platformImage());
    return picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
}
