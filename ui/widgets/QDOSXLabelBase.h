#pragma once

#include <memory>
#include <optional>

#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXView.h"

// The drawing engine of labels: a string supplied by the subclass, laid out
// lazily into the view with paddings, alignments, truncation with "..." and a
// white-out mode.
class QDOSXLabelBase : public QDOSXView {
    Q_OBJECT
public:
    explicit QDOSXLabelBase(const pf::Rect &frame = pf::Rect(), QWidget *parent = nullptr);
    ~QDOSXLabelBase() override;

    int verticalAlignment() const { return _verticalAlignment; }
    void setVerticalAlignment(int alignment);
    int horizontalAlignment() const { return _horizontalAlignment; }
    void setHorizontalAlignment(int alignment);
    bool multiline() const { return _multiline; }
    void setMultiline(bool flag);
    bool whiteout() const { return _whiteout; }
    void setWhiteout(bool flag);
    bool truncateWithEllipsis() const { return _truncateWithEllipsis; }
    void setTruncateWithEllipsis(bool flag);
    double horizontalPadding() const { return _horizontalPadding; }
    void setHorizontalPadding(double padding);
    double verticalPadding() const { return _verticalPadding; }
    void setVerticalPadding(double padding);

    // The string to draw; none in the base class.
    virtual std::optional<pf::AttributedString> displayedString() const { return std::nullopt; }
    // The plain text of the displayed string (its accessibility value).
    virtual QString displayedPlainText() const;
    pf::AttributedString adjustedDisplayString() const;
    pf::Rect textRect() const;
    pf::Rect typesettingRect() const;
    // The string actually laid out (after white-out and truncation), built on
    // first use.
    const pf::AttributedString &textFramesetter();
    const pf::TextFrame *textFrame();
    pf::Size requiredSize() const { return _lastFrameSize; }
    // The UTF-16 length that fits, as the last truncation found it.
    int fittedLength() const { return _fittedLength; }

    void didChangeDrawParameters();
    void didChangeDisplayedString();
    void didChangeFrameSize();
    void dropFrame();
    void dropFramesetter();

    void setFrame(const pf::Rect &frame) override;
    void resizeSubviewsWithOldSize(const pf::Size &oldSize) override;
    void drawRect(pf::GraphicsContext &context, const pf::Rect &dirtyRect) override;
    void viewDidChangeEffectiveAppearance() override;
    void viewDidChangeFonts() override;

    // Screen readers read the displayed text (it is the label's name unless
    // a label was set).
    QString accessibilityText() const override;

    // How many times a string was built for layout (the cache at work).
    long long framesetterBuilds() const { return _framesetterBuilds; }

private:
    int _verticalAlignment = 1;
    int _horizontalAlignment = 1;
    bool _multiline = true;
    bool _whiteout = false;
    bool _truncateWithEllipsis = false;
    double _horizontalPadding = 0;
    double _verticalPadding = 0;
    std::optional<pf::AttributedString> _framesetter;
    int _fittedLength = 0;
    std::unique_ptr<pf::TextFrame> _frame;
    pf::Size _lastFrameSize;
    long long _framesetterBuilds = 0;
};
