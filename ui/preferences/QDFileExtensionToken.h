#pragma once

// One file extension of a token field, and the field itself: a line to type
// an extension in (Return or a comma makes it a token), the tokens shown as
// chips before it. A chip is a button: Space or Delete removes it;
// Backspace in the empty line removes the last chip. Ctrl+C (Ctrl+X) on a
// chip copies (cuts) its token; Ctrl+V in the line pastes a copied token.
// The field reports its whole list after every change the user makes.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLineEdit;

class QDFileExtensionToken {
public:
    // The text trimmed of white space at both ends; none for text that is
    // empty then. Characters inside stay as they are (".bib" stays ".bib").
    static std::optional<QDFileExtensionToken> initWithExtension(const QString &text);
    // A token read back from its archive: the extension goes through
    // setExtension.
    static std::optional<QDFileExtensionToken> initWithArchive(const QByteArray &archive);

    const QString &extension() const { return _extension; }
    // Trims the text, then removes every space and punctuation character;
    // "xxx" when nothing is left.
    void setExtension(const QString &text);
    QString description() const { return QStringLiteral("extension:") + _extension; }
    QByteArray archive() const;

private:
    QDFileExtensionToken() = default;
    QString _extension;
};

class QDOSXExtensionTokenField : public QWidget {
    Q_OBJECT
public:
    explicit QDOSXExtensionTokenField(const QString &accessibleName, QWidget *parent = nullptr);

    // Replaces the tokens (an entry that makes no token is left out).
    void setExtensions(const QStringList &extensions);
    QStringList extensions() const { return _extensions; }
    QLineEdit *lineEdit() const { return _line; }
    // The clipboard's type of a copied token (its archive).
    static QString tokenMimeType() { return QStringLiteral("application/x-marqel-file-extension-token"); }
    // Puts the token at the index on the clipboard: its archive, and its
    // extension as text.
    void copyToken(int index);
    // Appends the token on the clipboard; false when the clipboard holds
    // none (the line then pastes text as usual).
    bool pasteTokens();
    // Called with the new list after each change by the user.
    void setChangeHandler(std::function<void(const QStringList &)> handler) { _changed = std::move(handler); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void commitTypedText();
    void removeAt(int index);
    void rebuildChips();

    QStringList _extensions;
    QHBoxLayout *_chips;
    QLineEdit *_line;
    std::function<void(const QStringList &)> _changed;
};
