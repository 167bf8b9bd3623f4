#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

#include "ui/platform/View.h"

// Owns one view, made on first use by loadView.
class QDOSXViewController : public QObject {
    Q_OBJECT
public:
    explicit QDOSXViewController(QObject *parent = nullptr);
    ~QDOSXViewController() override;

    pf::View *view();
    bool isViewLoaded() const { return _view; }
    void setView(pf::View *view);

protected:
    // Makes the view (by default an empty one) and hands it to setView.
    virtual void loadView();

private:
    QPointer<pf::View> _view;
};
