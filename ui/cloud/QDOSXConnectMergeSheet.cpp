#include "ui/cloud/QDOSXConnectMergeSheet.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QPointer>
#include <QProgressBar>
#include <QFrame>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "app/core/Settings.h"
#include "app/resources/InterfaceStyle.h"
#include "collab/diff/Differ.h"
#include "collab/diff/ThreeWayMerge.h"
#include "core/queue/Background.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/widgets/QDOSXLabel.h"

namespace {

// The line end a block of the sheet's text had in its version, kept as the
// block's user state: a text whose lines end in several ways keeps each one.
enum MergeLineEnd { kMergeLineFeed = 0, kMergeCarriageReturnLineFeed = 1, kMergeCarriageReturn = 2 };

const char *mergeLineEndText(int state, const char *otherwise)
{
    switch (state) {
    case kMergeLineFeed: return "\n";
    case kMergeCarriageReturnLineFeed: return "\r\n";
    case kMergeCarriageReturn: return "\r";
    default: return otherwise;
    }
}

QFrame *mergeSheetSeparator()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QPushButton *mergeSheetButton(const QString &title, QWidget *parent)
{
    auto *made = new QPushButton(title, parent);
    made->setMinimumWidth(70);
    made->setAutoDefault(false);
    return made;
}

} // namespace

QDOSXConnectMergeSheet::QDOSXConnectMergeSheet(std::shared_ptr<qdc::DocumentMerger::Merge> merge)
{
    setWindowTitle(QStringLiteral("Merge Conflict"));
    setAccessibleName(QStringLiteral("Merge Conflict"));
    // The sheet may come up while the user types: the keys go on into the
    // editor (whose edits the merge keeps), never into the sheet's text.
    setLeavesParentTyping(true);
    // What a screen reader says of the sheet: how the keyboard gets to it
    // and back (the project window's F6 round ends at it).
    setAccessibleDescription(QStringLiteral("Both versions changed one place of the text. F6 in the project window "
                                            "moves the keyboard to this sheet; F6 here moves it back."));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The title in the look every sheet's title has.
    auto *title = new QDOSXLabel(pf::Rect(0, 0, 300, 100));
    const auto [titleFont, titleColour] = qd::InterfaceStyle::shared()->titleFontPair();
    title->setFont(titleFont);
    title->setTextColour(titleColour);
    title->setHorizontalAlignment(2);
    title->setVerticalAlignment(1);
    title->setText(QStringLiteral("Marqel Vazovod  \u2022  Merge Conflict"));
    title->setMinimumHeight(30);
    column->addWidget(title);
    column->addWidget(mergeSheetSeparator());
    column->addSpacing(5);
    _textView = new QPlainTextEdit;
    _textView->setAccessibleName(QStringLiteral("Merged Text"));
    _textView->setTabChangesFocus(true);
    _textView->setMinimumHeight(200);
    auto *busy = new QProgressBar;
    // No range: the bar only says that the versions are being compared.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setAccessibleName(QStringLiteral("Comparing Versions"));
    busy->setMaximumHeight(6);
    busy->setVisible(false);
    _busy = busy;
    auto *busyRow = new QHBoxLayout;
    busyRow->setContentsMargins(10, 0, 10, 4);
    busyRow->addWidget(busy);
    column->addLayout(busyRow);
    auto *textRow = new QHBoxLayout;
    textRow->setContentsMargins(10, 0, 10, 0);
    textRow->addWidget(_textView);
    column->addLayout(textRow, 1);
    column->addSpacing(5);
    column->addWidget(mergeSheetSeparator());
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(10, 8, 10, 8);
    _resetButton = mergeSheetButton(QStringLiteral("Reset"), this);
    _oursButton = mergeSheetButton(QStringLiteral("Ours"), this);
    _theirsButton = mergeSheetButton(QStringLiteral("Theirs"), this);
    _mergeButton = mergeSheetButton(QStringLiteral("Merge"), this);
    _cancelButton = mergeSheetButton(QStringLiteral("Cancel"), this);
    // The two versions' buttons read in their tints.
    QPalette ours = _oursButton->palette();
    ours.setColor(QPalette::ButtonText, QColor(52, 152, 219));
    _oursButton->setPalette(ours);
    QPalette theirs = _theirsButton->palette();
    theirs.setColor(QPalette::ButtonText, QColor(26, 188, 156));
    _theirsButton->setPalette(theirs);
    _oursButton->setToolTip(QStringLiteral("Take this computer's version"));
    _theirsButton->setToolTip(QStringLiteral("Take the server's version"));
    _resetButton->setToolTip(QStringLiteral("Show both versions marked again"));
    for (QPushButton *left : {_resetButton, _oursButton, _theirsButton}) {
        footer->addWidget(left);
    }
    footer->addStretch(1);
    footer->addWidget(_mergeButton);
    footer->addWidget(_cancelButton);
    column->addLayout(footer);
    connect(_mergeButton, &QPushButton::clicked, this, [this] { mergeButtonPressed(); });
    connect(_cancelButton, &QPushButton::clicked, this, [this] { cancelButtonPressed(); });
    connect(_resetButton, &QPushButton::clicked, this, [this] { resetButtonPressed(); });
    connect(_oursButton, &QPushButton::clicked, this, [this] { selectOursButtonPressed(); });
    connect(_theirsButton, &QPushButton::clicked, this, [this] { selectTheirsButtonPressed(); });
    setTabOrder(_textView, _resetButton);
    setTabOrder(_resetButton, _oursButton);
    setTabOrder(_oursButton, _theirsButton);
    setTabOrder(_theirsButton, _mergeButton);
    setTabOrder(_mergeButton, _cancelButton);
    resize(600, 89 + 200);
    setMinimumSize(600, 89 + 200);
    startMerge(std::move(merge));
}

QTextCharFormat QDOSXConnectMergeSheet::formatFor(int kind) const
{
    QTextCharFormat format;
    QString family = zkc::qStringFromString(qd::Settings::shared().fontName());
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (!family.isEmpty() && QFontDatabase::hasFamily(family)) {
        font.setFamily(family);
    }
    font.setPointSizeF(std::max(11.0, font.pointSizeF()));
    format.setFont(font);
    if (kind == 2) {
        format.setBackground(oursColour());
    } else if (kind == 3) {
        format.setBackground(theirsColour());
    }
    return format;
}

QString QDOSXConnectMergeSheet::dominantLineEnd(const QString &first, const QString &second)
{
    long crlf = 0, cr = 0, lf = 0;
    for (const QString *text : {&first, &second}) {
        for (qsizetype i = 0; i < text->size(); ++i) {
            QChar c = text->at(i);
            if (c == QLatin1Char('\r')) {
                if (i + 1 < text->size() && text->at(i + 1) == QLatin1Char('\n')) {
                    ++crlf;
                    ++i;
                } else {
                    ++cr;
                }
            } else if (c == QLatin1Char('\n')) {
                ++lf;
            }
        }
    }
    if (crlf > lf && crlf >= cr) {
        return QStringLiteral("\r\n");
    }
    if (cr > lf && cr > crlf) {
        return QStringLiteral("\r");
    }
    return QStringLiteral("\n");
}

void QDOSXConnectMergeSheet::startMerge(std::shared_ptr<qdc::DocumentMerger::Merge> merge)
{
    if (!merge) {
        // Nothing to show: the sheet stays empty and the presenter answers.
        zkc::error("Nil merge came through.");
        _merge = nullptr;
        _cancelButton->setVisible(true);
        return;
    }
    _merge = std::move(merge);
    _cancelButton->setVisible(_merge->cancellable);
    QString ours = zkc::qStringFromString(_merge->oursText);
    QString theirs = zkc::qStringFromString(_merge->theirsText);
    // New lines typed in the sheet end as most of the versions' lines do.
    _lineEnd = dominantLineEnd(ours, theirs);
    _ours = ours;
    _theirs = theirs;
    _chosen = false;
    const quint64 comparison = ++_comparison;
    const qsizetype length =
        ours.size() + theirs.size() + (_merge->baseText ? zkc::qStringFromString(*_merge->baseText).size() : 0);
    if (length <= kBackgroundDiffLength) {
        // Built at once: two empty texts give no piece and an empty text.
        _diffedText = mergedPieces(_merge->baseText, _merge->oursText, _merge->theirsText);
        setComparing(false);
        showPieces(_diffedText);
        return;
    }
    _diffedText.clear();
    setComparing(true);
    _textView->clear();
    // The worker gets code points of its own: no text is shared between the threads.
    auto base = std::make_shared<std::optional<std::u32string>>();
    if (_merge->baseText)
        *base = _merge->baseText->codepoints();
    auto mine = std::make_shared<std::u32string>(_merge->oursText.codepoints());
    auto other = std::make_shared<std::u32string>(_merge->theirsText.codepoints());
    QPointer<QDOSXConnectMergeSheet> sheet(this);
    zkc::runBlockInBackground([sheet, comparison, base, mine, other] {
        std::optional<zkc::String> baseText;
        if (*base)
            baseText = zkc::String::fromCodepoints(**base);
        auto pieces = std::make_shared<std::vector<Piece>>(
            mergedPieces(baseText, zkc::String::fromCodepoints(*mine), zkc::String::fromCodepoints(*other)));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [sheet, comparison, pieces] {
                if (sheet && sheet->_comparison == comparison)
                    sheet->piecesArrived(std::move(*pieces));
            },
            Qt::QueuedConnection);
    });
}

std::vector<QDOSXConnectMergeSheet::Piece> QDOSXConnectMergeSheet::mergedPieces(const std::optional<zkc::String> &base,
                                                                                const zkc::String &ours,
                                                                                const zkc::String &theirs)
{
    std::vector<Piece> pieces;
    for (const auto &piece : qdc::ThreeWayMerge::pieces(base, ours, theirs)) {
        pieces.push_back({static_cast<int>(piece.origin), zkc::qStringFromString(piece.text)});
    }
    return pieces;
}

void QDOSXConnectMergeSheet::setComparing(bool comparing)
{
    _comparing = comparing;
    _busy->setVisible(comparing);
    _mergeButton->setEnabled(!comparing || _chosen);
    _resetButton->setEnabled(!comparing);
    _textView->setReadOnly(comparing && !_chosen);
    _textView->setPlaceholderText(comparing && !_chosen ? QStringLiteral("Comparing the two versions\u2026")
                                                        : QString());
}

void QDOSXConnectMergeSheet::piecesArrived(std::vector<Piece> pieces)
{
    _diffedText = std::move(pieces);
    const bool chosen = _chosen;
    _chosen = false;
    setComparing(false);
    if (!chosen) {
        showPieces(_diffedText);
    }
}

void QDOSXConnectMergeSheet::showPieces(const std::vector<Piece> &pieces)
{
    _textView->clear();
    QTextCursor cursor(_textView->document());
    // One format per kind of piece: asking the font database for the
    // family once per piece costs a font lookup each time.
    QTextCharFormat formats[4] = {formatFor(0), formatFor(1), formatFor(2), formatFor(3)};
    auto formatOf = [&](int kind) { return kind >= 0 && kind < 4 ? formats[kind] : formatFor(kind); };
    _textView->setCurrentCharFormat(formats[1]);
    // The document lays itself out once, after the last piece.
    cursor.beginEditBlock();
    // Each line end becomes a block whose state says how it ended; a CR
    // and the LF after it may come in two pieces.
    bool pendingReturn = false;
    QTextCharFormat pendingFormat;
    auto endLine = [&](int state, const QTextCharFormat &format) {
        cursor.block().setUserState(state);
        cursor.insertBlock(QTextBlockFormat(), format);
    };
    for (const auto &piece : pieces) {
        QTextCharFormat format = formatOf(piece.kind);
        qsizetype start = 0;
        for (qsizetype i = 0; i < piece.text.size(); ++i) {
            QChar c = piece.text.at(i);
            if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
                if (pendingReturn) {
                    endLine(kMergeCarriageReturn, pendingFormat);
                    pendingReturn = false;
                }
                continue;
            }
            if (i > start) {
                cursor.insertText(piece.text.mid(start, i - start), format);
            }
            start = i + 1;
            if (c == QLatin1Char('\n')) {
                endLine(pendingReturn ? kMergeCarriageReturnLineFeed : kMergeLineFeed, format);
                pendingReturn = false;
                continue;
            }
            if (pendingReturn) {
                endLine(kMergeCarriageReturn, pendingFormat);
            }
            pendingReturn = true;
            pendingFormat = format;
        }
        if (start < piece.text.size()) {
            cursor.insertText(piece.text.mid(start), format);
        }
    }
    if (pendingReturn) {
        endLine(kMergeCarriageReturn, pendingFormat);
    }
    cursor.endEditBlock();
    _textView->moveCursor(QTextCursor::Start);
}

void QDOSXConnectMergeSheet::resetButtonPressed()
{
    if (!_comparing) {
        showPieces(_diffedText);
    }
}

void QDOSXConnectMergeSheet::selectOursButtonPressed()
{
    if (_comparing) {
        _chosen = true;
        setComparing(true);
    }
    showPieces({{2, _ours}});
}

void QDOSXConnectMergeSheet::selectTheirsButtonPressed()
{
    if (_comparing) {
        _chosen = true;
        setComparing(true);
    }
    showPieces({{3, _theirs}});
}

zkc::String QDOSXConnectMergeSheet::finalString() const
{
    // Each block's raw text keeps every character (no-break spaces too);
    // it ends as its line ended in its version, a typed one as most did.
    QString text;
    const std::string typed = _lineEnd.toStdString();
    for (QTextBlock block = _textView->document()->begin(); block.isValid(); block = block.next()) {
        text += block.text();
        if (block.next().isValid()) {
            text += QString::fromLatin1(mergeLineEndText(block.userState(), typed.c_str()));
        }
    }
    return zkc::stringFromQString(text);
}
