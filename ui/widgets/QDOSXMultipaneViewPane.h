#pragma once

#include <QAction>
#include <QIcon>
#include <QPointer>
#include <QWidget>

class QDOSXMultipaneViewPane : public QWidget {
    Q_OBJECT
public:
    explicit QDOSXMultipaneViewPane(QWidget *parent = nullptr);

    // A negative tag stands for the main pane.
    long long tag() const { return _tag; }
    void setTag(long long tag) { _tag = tag; }
    QString title() const { return _title; }
    void setTitle(const QString &title) { _title = title; }
    QString name() const { return _name; }
    void setName(const QString &name) { _name = name; }
    QString tooltip() const { return _tooltip; }
    void setTooltip(const QString &tooltip) { _tooltip = tooltip; }
    QString paneIdentifier() const { return _identifier; }
    void setPaneIdentifier(const QString &identifier) { _identifier = identifier; }
    QIcon paneIcon() const { return _icon; }
    void setPaneIcon(const QIcon &icon) { _icon = icon; }
    // Made with the values of the moment on the first call, then the same.
    QAction *toolbarItem();

private:
    long long _tag = 0;
    QString _title = QStringLiteral("default");
    QString _name = QStringLiteral("default");
    QString _tooltip = QStringLiteral("default");
    QString _identifier = QStringLiteral("default");
    QIcon _icon;
    QPointer<QAction> _item;
};
