#pragma once

// The pane switcher of the preferences window: a tool bar of checkable
// actions, one exclusive group, over a stack of pane views. Its delegate
// names the panes and hears which one shows.

#include <QObject>
#include <QPointer>
#include <QStackedWidget>
#include <QStringList>
#include <QToolBar>

class QAction;
class QActionGroup;
class QWidget;
class QDOSXPreferencesPaneView;

class QDOSXPreferencesPaneSwitcherDelegate {
public:
    virtual ~QDOSXPreferencesPaneSwitcherDelegate() = default;
    virtual QWidget *window() const = 0;
    virtual QDOSXPreferencesPaneView *getMainPane() const = 0;
    virtual QDOSXPreferencesPaneView *getPaneByTag(long tag) const = 0;
    virtual QDOSXPreferencesPaneView *getPaneByIdentifier(const QString &identifier) const = 0;
    virtual QStringList paneIdentifiers() const = 0;
    virtual void selectedPaneWithIdentifier(const QString &identifier) = 0;
};

class QDOSXPreferencesPaneSwitcher : public QObject {
    Q_OBJECT
public:
    QDOSXPreferencesPaneSwitcher(QDOSXPreferencesPaneSwitcherDelegate *delegate, QToolBar *toolbar,
                                 QStackedWidget *stack, QObject *parent = nullptr);

    // One item per pane identifier, in the delegate's order; the main pane's
    // item is checked.
    void setupToolbar();
    // Checks the pane's item and shows it; false (and the main pane shown)
    // for no pane.
    bool selectPaneInToolbar(QDOSXPreferencesPaneView *pane);
    void showMainPane();
    bool showPane(QDOSXPreferencesPaneView *pane);
    // A click on an item: the pane of its tag, the main pane for a negative
    // or unknown tag.
    void changePanes(QAction *item);

    QDOSXPreferencesPaneView *currentPane() const;
    QAction *itemForIdentifier(const QString &identifier) const;
    QToolBar *toolbar() const { return _toolbar; }

private:
    QDOSXPreferencesPaneSwitcherDelegate *_delegate;
    QPointer<QToolBar> _toolbar;
    QPointer<QStackedWidget> _stack;
    QActionGroup *_group;
};
