#pragma once

// The framework of the preferences window's panes and tabs. A set (pane or
// tab) observes the settings and reads every control back from them after
// any change (updateFromSettings); each control writes its setting the
// moment the user changes it, so there is no Apply and no Cancel, and no set
// keeps a copy of a value. A change made on another thread refreshes the
// controls on the main thread.
//
// A concrete set builds its view in its constructor and then calls
// finishSetup(), which configures the pane view (tag, identifier = the
// class's name, name, title, icon), starts observing the settings and reads
// them once.

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "ui/widgets/QDOSXMultipaneView.h"
#include "ui/preferences/QDOSXPreferencesPaneView.h"

class QDOSXPreferencesSetTab;

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace zkc {
class Deferred;
}
namespace qd {
class Image;
}

class QDOSXPreferencesSet : public QObject {
    Q_OBJECT
public:
    explicit QDOSXPreferencesSet(long tag, QObject *parent = nullptr);
    ~QDOSXPreferencesSet() override;

    // The width of every pane view, in points.
    static int width() { return 700; }
    long tag() const { return _tag; }
    virtual QString title() const { return QStringLiteral("PREFS"); }
    virtual QIcon paneIcon() const { return QIcon(); }
    // Reads the settings into the controls.
    virtual void updateFromSettings() {}

protected:
    // Starts observing the settings and reads them once.
    void observeSettings();

private:
    long _tag;
    std::shared_ptr<zkc::Deferred> _token;
};

// Puts the tabs' views into a tab widget that fills the pane view.
QTabWidget *hostTabsInPane(QDOSXPreferencesPaneView *pane, const std::vector<QDOSXPreferencesSetTab *> &tabs);

// The controls of the panes. Each reports only what the user did (a click,
// a key); setting a control from the settings reports nothing.
namespace QDOSXPreferenceControls {

// A check box whose clicks call `changed` with its new state.
QCheckBox *checkbox(const QString &title, std::function<void(bool)> changed);
// A pop-up of the choices; the user's choice calls `chosen` with its index.
QComboBox *popup(const QStringList &choices, const QString &accessibleName, std::function<void(int)> chosen);
// Selects the choice without reporting it; an index outside the choices
// leaves the pop-up as it was.
void selectChoice(QComboBox *popup, int index);
// A push button whose press calls `pressed`.
QPushButton *button(const QString &title, std::function<void()> pressed);
// A row: the description on the left, the title (when not empty) over the
// control in a column of 280 points on the right. The description is also
// the control's accessible description.
QWidget *itemRow(QWidget *control, const QString &title, const QString &description);
// A section heading with a line under it.
QWidget *heading(const QString &title);
// A bold label that names `buddy` (for screen readers and its mnemonic).
QLabel *boldLabel(const QString &text, QWidget *buddy);

} // namespace QDOSXPreferenceControls

// A localised text of the core's table (key, English default).
QString preferencesText(const char *key, const char *english);
// The icon of a pane: the desktop theme's icon of that name, else the
// application's own image.
QIcon preferencesPaneIcon(const char *themeName, const std::shared_ptr<qd::Image> &image);
