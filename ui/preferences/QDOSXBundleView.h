#pragma once

#include <QWidget>

#include <map>
#include <memory>
#include <vector>

#include "app/bundles/BundleManager.h"

class QCheckBox;
class QDOSXCheckbox;
class QLabel;
namespace zkc {
class Deferred;
}

class QDOSXBundleView : public QWidget {
    Q_OBJECT
public:
    QDOSXBundleView(const std::shared_ptr<qd::BundleListBundle> &bundle,
                    const std::shared_ptr<qd::BundleListChoices> &choices, QWidget *parent = nullptr);
    ~QDOSXBundleView() override;
    // "<title> (<size>)".
    static QString titleText(const qd::BundleListBundle &bundle);
    void updateCheckBox();
    void checkBoxValueWasChanged();
    // Three pulses of the highlight colour in 1.05 s.
    void flashView();
    bool isFlashing() const { return _flashing; }
    QCheckBox *checkBox() const { return _checkBox; }
    QLabel *titleLabel() const { return _titleLabel; }
    const std::shared_ptr<qd::BundleListBundle> &bundle() const { return _bundle; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setFlashing(bool on);

    std::shared_ptr<qd::BundleListBundle> _bundle;
    std::shared_ptr<qd::BundleListChoices> _choices;
    QDOSXCheckbox *_checkBoxView;
    QCheckBox *_checkBox;
    QLabel *_titleLabel;
    QLabel *_descriptionLabel;
    std::shared_ptr<zkc::Deferred> _token;
    bool _flashing = false;
};
