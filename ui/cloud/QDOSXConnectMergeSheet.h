#pragma once

// The merge-conflict sheet: one editable text in which the passages common
// to our version and the server's are plain, the passages only in ours are
// tinted blue and those only in theirs green-blue. Ours and Theirs replace
// the text by one version, Reset brings back the marked text, Merge ends the
// sheet as done (-1002), Cancel or Escape as cancelled (-1001). The text's
// line ends (LF, CRLF or CR) are given back as the versions had them.
// Given the text both versions grew from, the marked text holds each side's
// changes once: what one side deleted stays deleted. Long texts are compared
// on a thread of their own: the sheet opens at once with a busy bar, and the
// marked text comes when the comparison is done (Merge and Reset wait for it;
// Ours and Theirs can be chosen meanwhile).

#include <QColor>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "collab/sync/DocumentMerger.h"
#include "ui/widgets/QDOSXSheet.h"

class QPlainTextEdit;
class QPushButton;
class QTextCharFormat;

class QDOSXConnectMergeSheet : public QDOSXSheet {
    Q_OBJECT
public:
    // A piece of the marked text: 1 common, 2 only in ours, 3 only in theirs.
    struct Piece {
        int kind;
        QString text;
    };

    explicit QDOSXConnectMergeSheet(std::shared_ptr<qdc::DocumentMerger::Merge> merge);

    static QColor oursColour() { return QColor(52, 152, 219, 128); }
    static QColor theirsColour() { return QColor(26, 188, 156, 128); }

    void startMerge(std::shared_ptr<qdc::DocumentMerger::Merge> merge);
    // The text as the user left it, without colours, with the versions' line ends.
    zkc::String finalString() const;
    const std::vector<Piece> &diffedPieces() const { return _diffedText; }
    // The merge shown.
    const std::shared_ptr<qdc::DocumentMerger::Merge> &merge() const { return _merge; }

    void mergeButtonPressed()
    {
        if (!_comparing || _chosen) {
            closeSheetAsDone();
        }
    }
    void cancelButtonPressed() { closeSheetAsCancelled(); }
    void resetButtonPressed();
    void selectOursButtonPressed();
    void selectTheirsButtonPressed();

    QPlainTextEdit *textView() const { return _textView; }
    QPushButton *mergeButton() const { return _mergeButton; }
    QPushButton *cancelButton() const { return _cancelButton; }
    QPushButton *resetButton() const { return _resetButton; }
    QPushButton *oursButton() const { return _oursButton; }
    QPushButton *theirsButton() const { return _theirsButton; }

    // The pieces of both versions' changes to `base` (nothing when not
    // known), each change once.
    static std::vector<Piece> mergedPieces(const std::optional<zkc::String> &base, const zkc::String &ours,
                                           const zkc::String &theirs);
    // Texts whose lengths together pass this many code points are compared
    // off the interface's thread.
    static constexpr qsizetype kBackgroundDiffLength = 20000;
    // True while the versions are being compared.
    bool isComparing() const { return _comparing; }
    QWidget *busyIndicator() const { return _busy; }
    // "\r\n", "\r" or "\n": the line end most used by the texts (LF when none).
    static QString dominantLineEnd(const QString &first, const QString &second);

private:
    void showPieces(const std::vector<Piece> &pieces);
    // The comparison is done: the marked text is shown unless the user chose
    // a version meanwhile.
    void piecesArrived(std::vector<Piece> pieces);
    void setComparing(bool comparing);
    QTextCharFormat formatFor(int kind) const;

    std::shared_ptr<qdc::DocumentMerger::Merge> _merge;
    QPlainTextEdit *_textView;
    QPushButton *_mergeButton;
    QPushButton *_cancelButton;
    QPushButton *_resetButton;
    QPushButton *_oursButton;
    QPushButton *_theirsButton;
    std::vector<Piece> _diffedText;
    QString _ours;
    QString _theirs;
    QString _lineEnd = QStringLiteral("\n");
    QWidget *_busy = nullptr;
    bool _comparing = false;
    // A version was chosen while the comparison ran.
    bool _chosen = false;
    // Counts the comparisons started: a late one of an earlier merge is left out.
    quint64 _comparison = 0;
};
