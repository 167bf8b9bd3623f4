#pragma once

// The small pop-up in which a page number or a zoom level is typed: digits
// only, at most six, applied as they are typed. Escape or a click elsewhere
// closes it.

#include <QFrame>
#include <QPointer>

#include <cstdint>

class QLineEdit;

namespace qd {

// What a document viewer shows as a number: 0 the zoom level in percent,
// 1 the page number counted from 1.
enum DocumentViewerDisplayValueType : int64_t {
    kDisplayValueZoom = 0,
    kDisplayValuePage = 1,
};

class DocumentViewerInputDelegate {
public:
    virtual ~DocumentViewerInputDelegate() = default;
    virtual uint64_t displayValueForType(int64_t type) = 0;
    virtual void setDisplayValue(uint64_t value, int64_t type) = 0;
};

class ToolbarInputPopover final : public QFrame {
    Q_OBJECT
public:
    static constexpr int maximumDigits = 6;

    ToolbarInputPopover(DocumentViewerInputDelegate *delegate, int64_t type, QWidget *parent);
    int64_t type() const { return _type; }
    QLineEdit *field() const { return _field; }
    // Opens below `control`, closing the one open before.
    void showBelow(QWidget *control);
    // The pop-up open now, if any.
    static ToolbarInputPopover *current();
    static void dismiss();

private:
    void textEdited(const QString &text);

    DocumentViewerInputDelegate *_delegate;
    int64_t _type;
    QLineEdit *_field = nullptr;
};

} // namespace qd
