#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLineEdit;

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
