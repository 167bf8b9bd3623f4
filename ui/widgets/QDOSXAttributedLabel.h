#pragma once

#include <memory>
#include <optional>

#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXLabelBase.h"

// A string with its own formatting, given by the caller.
class QDOSXAttributedLabel : public QDOSXLabelBase {
    Q_OBJECT
public:
    using QDOSXLabelBase::QDOSXLabelBase;
    void setAttributedString(const std::optional<pf::AttributedString> &string);
    std::optional<pf::AttributedString> attributedString() const { return _string; }
    std::optional<pf::AttributedString> displayedString() const override { return _string; }

private:
    std::optional<pf::AttributedString> _string;
};
