#include "ui/widgets/QDOSXLabelBase.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

#include "app/resources/Font.h"
#include "app/resources/QDColour.h"

namespace {

const QString kEllipsis = QStringLiteral("...");

bool sameFrame(const pf::Rect &a, const pf::Rect &b)
{
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}

// The UTF-16 length of the first `count` code points.
int prefixUnits(const std::vector<int> &boundaries, int count)
{
    return count <= 0 ? 0 : boundaries[count - 1];
}

} // namespace

QDOSXLabelBase::QDOSXLabelBase(const pf::Rect &frame, QWidget *parent) : QDOSXView(frame, parent)
{
    setAccessibilityRole(QAccessible::StaticText);
    // Readers call a label by its text; this names the kind of view.
    setAccessibilityIdentifier(QStringLiteral("Marqel Label Field"));
}

QDOSXLabelBase::~QDOSXLabelBase() = default;

void QDOSXLabelBase::setVerticalAlignment(int alignment)
{
    if (alignment != _verticalAlignment) {
        _verticalAlignment = alignment;
        markForDisplay();
    }
}

void QDOSXLabelBase::setHorizontalAlignment(int alignment)
{
    _horizontalAlignment = alignment;
}

void QDOSXLabelBase::setMultiline(bool flag)
{
    if (flag != _multiline) {
        _multiline = flag;
        didChangeDrawParameters();
    }
}

void QDOSXLabelBase::setWhiteout(bool flag)
{
    if (flag != _whiteout) {
        _whiteout = flag;
        didChangeDrawParameters();
    }
}

void QDOSXLabelBase::setTruncateWithEllipsis(bool flag)
{
    if (flag != _truncateWithEllipsis) {
        _truncateWithEllipsis = flag;
        didChangeDisplayedString();
    }
}

void QDOSXLabelBase::setHorizontalPadding(double padding)
{
    _horizontalPadding = padding;
    markForDisplay();
}

void QDOSXLabelBase::setVerticalPadding(double padding)
{
    _verticalPadding = padding;
    markForDisplay();
}

pf::AttributedString QDOSXLabelBase::adjustedDisplayString() const
{
    auto shown = displayedString();
    return shown ? *shown : pf::AttributedString();
}

pf::Rect QDOSXLabelBase::textRect() const
{
    const pf::Rect b = bounds();
    return pf::Rect(_horizontalPadding, _verticalPadding, b.size.width - 2 * _horizontalPadding,
                    b.size.height - 2 * _verticalPadding);
}

namespace {

// The height text is laid out in. A single-line label lays out one line
// whatever its height: taller than the label (a larger desktop font, a
// scaled screen), the line is drawn centred and clipped at worst, never
// left out; shorter, a second line never wraps in (the text is cut instead).
double layoutHeight(const pf::AttributedString &string, const pf::Rect &r, bool multiline)
{
    if (multiline) {
        return r.size.height;
    }
    // Room for one line (a taller run inside it too), never for two.
    return 1.5 * QFontMetricsF(string.font).lineSpacing();
}

} // namespace

pf::Rect QDOSXLabelBase::typesettingRect() const
{
    const pf::Rect r = _multiline ? textRect() : bounds();
    return pf::Rect(0, 0, r.size.width, r.size.height);
}

const pf::AttributedString &QDOSXLabelBase::textFramesetter()
{
    if (_framesetter) {
        return *_framesetter;
    }
    ++_framesetterBuilds;
    pf::AttributedString string = adjustedDisplayString();
    if (_whiteout) {
        string.colour = QColor(255, 255, 255);
        string.hasColour = true;
        for (auto &range : string.formats) {
            range.format.clearForeground();
        }
    }
    _fittedLength = int(string.text.size());
    if (_truncateWithEllipsis) {
        const pf::Rect r = typesettingRect();
        auto fits = [&](const QString &text, int &fitted) {
            pf::TextFrame frame(string.withText(text), r.size.width, layoutHeight(string, r, _multiline));
            fitted = frame.fittedLength();
            return frame.fitsWhole();
        };
        int fitted = 0;
        if (!fits(string.text, fitted)) {
            QString stem = string.text;
            if (stem.endsWith(kEllipsis)) {
                stem.chop(kEllipsis.size());
            }
            // Code-point boundaries of the stem: never split a surrogate pair.
            std::vector<int> boundaries;
            boundaries.reserve(stem.size());
            for (int i = 0; i < stem.size(); ++i) {
                if (stem.at(i).isHighSurrogate() && i + 1 < stem.size() && stem.at(i + 1).isLowSurrogate()) {
                    ++i;
                }
                boundaries.push_back(i + 1);
            }
            const int n = int(boundaries.size());
            // The longest prefix (shorter than the stem) that fits with "..."
            // after it, found by bisection over code points.
            int low = 0, high = n - 1, best = -1, bestFitted = 0;
            while (low <= high) {
                const int mid = low + (high - low) / 2;
                int f = 0;
                if (fits(stem.left(prefixUnits(boundaries, mid)) + kEllipsis, f)) {
                    best = mid;
                    bestFitted = f;
                    low = mid + 1;
                } else {
                    high = mid - 1;
                }
            }
            if (best >= 0) {
                string = string.withText(stem.left(prefixUnits(boundaries, best)) + kEllipsis);
                fitted = bestFitted;
            } else {
                string = string.withText(QString());
                fitted = 0;
            }
        }
        _fittedLength = fitted;
    }
    _framesetter = std::move(string);
    return *_framesetter;
}

const pf::TextFrame *QDOSXLabelBase::textFrame()
{
    if (!_frame) {
        const pf::AttributedString &string = textFramesetter();
        const pf::Rect r = typesettingRect();
        _frame = std::make_unique<pf::TextFrame>(string, r.size.width, layoutHeight(string, r, _multiline),
                                                 _truncateWithEllipsis ? _fittedLength : -1);
        _lastFrameSize = _frame->suggestedSize();
    }
    return _frame.get();
}

void QDOSXLabelBase::dropFrame()
{
    _frame.reset();
}

void QDOSXLabelBase::dropFramesetter()
{
    _framesetter.reset();
}

void QDOSXLabelBase::didChangeDrawParameters()
{
    dropFrame();
    dropFramesetter();
    markForDisplay();
}

void QDOSXLabelBase::didChangeDisplayedString()
{
    didChangeDrawParameters();
    const QString before = accessibilityValue();
    setAccessibilityValue(displayedPlainText());
    // The text is the name too, unless a label was set.
    if (accessibilityValue() != before && accessibleName().isEmpty() && QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

QString QDOSXLabelBase::accessibilityText() const
{
    const QString text = displayedPlainText();
    return text.isNull() ? QString(QLatin1String("")) : text;
}

QString QDOSXLabelBase::displayedPlainText() const
{
    auto shown = displayedString();
    return shown ? shown->text : QString();
}

void QDOSXLabelBase::didChangeFrameSize()
{
    didChangeDrawParameters();
}

void QDOSXLabelBase::setFrame(const pf::Rect &frame)
{
    const pf::Rect old = this->frame();
    QDOSXView::setFrame(frame);
    if (!sameFrame(old, this->frame())) {
        didChangeFrameSize();
    }
}

void QDOSXLabelBase::resizeSubviewsWithOldSize(const pf::Size &oldSize)
{
    QDOSXView::resizeSubviewsWithOldSize(oldSize);
    didChangeFrameSize();
}

void QDOSXLabelBase::viewDidChangeEffectiveAppearance()
{
    // Colours of the appearance are read when the string is built.
    didChangeDrawParameters();
}

void QDOSXLabelBase::viewDidChangeFonts()
{
    didChangeDrawParameters();
}

void QDOSXLabelBase::drawRect(pf::GraphicsContext &context, const pf::Rect &dirtyRect)
{
    QDOSXView::drawRect(context, dirtyRect);
    QPainter &painter = context.painter();
    painter.save();
    const pf::Rect t = textRect();
    painter.translate(t.origin.x, t.origin.y);
    const pf::TextFrame *frame = textFrame();
    if (!frame) {
        painter.restore();
        return;
    }
    double offset = 0;
    if (_verticalAlignment == 1 || _verticalAlignment == 3) {
        offset = -0.5 * (t.size.height - requiredSize().height);
    }
    offset = snapCoordinate(offset);
    frame->draw(painter, pf::Point(0, typesettingRect().size.height + offset));
    painter.restore();
}
