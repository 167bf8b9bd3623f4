#pragma once

#include <QLabel>

#include <climits>

#include "ui/widgets/QDOSXTessellation.h"

namespace qd {
class Font;
}

// Read-only text the user may select and copy.
class QDOSXTextField : public QDOSXView {
    Q_OBJECT
public:
    explicit QDOSXTextField(const pf::Rect &frame, QWidget *parent = nullptr);
    QString text() const { return _label->text(); }
    void setText(const QString &text) { _label->setText(text); }
    void setTextColour(const std::shared_ptr<qd::QDColour> &colour);
    void setFont(const std::shared_ptr<qd::Font> &font);
    QLabel *underlyingTextField() const { return _label; }

    void viewDidChangeEffectiveAppearance() override;
    void viewDidChangeFonts() override;

private:
    void applyTextColour();
    QLabel *_label;
    std::shared_ptr<qd::QDColour> _textColour;
    std::shared_ptr<qd::Font> _font;
};
