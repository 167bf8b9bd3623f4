#pragma once

#include <QComboBox>
#include <QStringList>

#include <climits>

#include "ui/widgets/QDOSXControl.h"
#include "ui/widgets/QDOSXTessellation.h"

namespace qd {
class Font;
}

// A choice among strings; a change of the selected index is reported through
// the control's target and action or its click handler.
class QDOSXPopupButton : public QDOSXControl {
    Q_OBJECT
public:
    static constexpr long long kNoSelection = LLONG_MAX;

    QDOSXPopupButton(const pf::Rect &frame, const QStringList &choices, long long style = 0, QWidget *parent = nullptr);

    QStringList choices() const { return _choices; }
    void setChoices(const QStringList &choices);
    long long selectedChoice() const { return _selectedChoice; }
    void setSelectedChoice(long long index);
    // Empty (null) when nothing is selected.
    QString selectedString() const;
    void setSelectedString(const QString &string);
    void didSelect(int tag);
    std::shared_ptr<qd::Font> font() const { return _font; }
    void setFont(const std::shared_ptr<qd::Font> &font);
    bool enabled() const { return _popup->isEnabled(); }
    void setEnabled(bool flag) { _popup->setEnabled(flag); }
    void setAccessibilityTitle(const QString &title) { _popup->setAccessibleName(title); }
    QString accessibilityTitle() const { return _popup->accessibleName(); }
    QComboBox *popUpButton() const { return _popup; }

    void updateFromSelectedChoice();
    void updateFromFont();
    void viewDidChangeFonts() override { updateFromFont(); }

private:
    QStringList _choices;
    long long _selectedChoice = kNoSelection;
    long long _style;
    std::shared_ptr<qd::Font> _font;
    QComboBox *_popup;
    bool _updating = false;
};
