#pragma once

#include <memory>
#include <optional>

#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/QDOSXLabelBase.h"

namespace qd {
class Font;
}

// Plain text in one font and one colour.
class QDOSXLabel : public QDOSXLabelBase {
    Q_OBJECT
public:
    explicit QDOSXLabel(const pf::Rect &frame = pf::Rect(), QWidget *parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString &text);
    std::shared_ptr<qd::Font> font() const { return _font; }
    void setFont(const std::shared_ptr<qd::Font> &font);
    std::shared_ptr<qd::QDColour> textColour() const { return _textColour; }
    void setTextColour(const std::shared_ptr<qd::QDColour> &colour);

    std::optional<pf::AttributedString> displayedString() const override;
    QString displayedPlainText() const override { return _text; }
    void setRespondToMouseOver(bool) override {}
    QString description() const;

private:
    QString _text;
    std::shared_ptr<qd::Font> _font;
    std::shared_ptr<qd::QDColour> _textColour;
    // The Qt font of _font, made once per font.
    mutable QFont _qFont;
    mutable std::shared_ptr<qd::Font> _qFontSource;
    mutable QFont _qFontDesktop;
};
