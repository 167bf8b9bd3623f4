#pragma once

#include <QObject>

#include <memory>

#include "ui/platform/View.h"
#include "ui/widgets/QDOSXPopoverContentProtocol.h"
#include "ui/widgets/QDOSXViewController.h"

namespace qd {
class Font;
}

// A wrapped message in a popover.
class QDOSXMessageViewController : public QDOSXViewController, public QDOSXPopoverContentProtocol {
    Q_OBJECT
public:
    QDOSXMessageViewController(const QString &message, double width, QObject *parent = nullptr);

    QString message() const { return _message; }
    double width() const { return _width; }
    std::shared_ptr<qd::Font> font() const { return _font; }

    // The wrapping width, and the height of the message wrapped to it.
    pf::Size requiredTextSize() const;
    pf::Size recommendedSize() override;

protected:
    void loadView() override;

private:
    QString _message;
    double _width;
    std::shared_ptr<qd::Font> _font;
};
