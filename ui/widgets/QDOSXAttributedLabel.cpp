#include "ui/widgets/QDOSXAttributedLabel.h"

#include <algorithm>

void QDOSXAttributedLabel::setAttributedString(const std::optional<pf::AttributedString> &string)
{
    _string = string;
    didChangeDisplayedString();
}
