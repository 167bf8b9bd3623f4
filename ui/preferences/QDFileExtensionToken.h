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
