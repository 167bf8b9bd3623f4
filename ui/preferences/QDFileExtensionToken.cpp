#include "ui/preferences/QDFileExtensionToken.h"

#include <QApplication>
#include <QClipboard>
#include <QDataStream>
#include <QHBoxLayout>
#include <QIODevice>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>

#include "ui/foundation/QDFoundation.h"

std::optional<QDFileExtensionToken> QDFileExtensionToken::initWithExtension(const QString &text)
{
    QString trimmed = QDExtendedEncoding::trimmedString(text);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    QDFileExtensionToken token;
    token._extension = trimmed;
    return token;
}

std::optional<QDFileExtensionToken> QDFileExtensionToken::initWithArchive(const QByteArray &archive)
{
    QDataStream stream(archive);
    QString text;
    stream >> text;
    if (stream.status() != QDataStream::Ok) {
        return std::nullopt;
    }
    QDFileExtensionToken token;
    token.setExtension(text);
    return token;
}

void QDFileExtensionToken::setExtension(const QString &text)
{
    const QString kept =
        QDExtendedEncoding::stringByRemovingNonAlphaNumericCharacters(QDExtendedEncoding::trimmedString(text));
    _extension = kept.isEmpty() ? QStringLiteral("xxx") : kept;
}

QByteArray QDFileExtensionToken::archive() const
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << _extension;
    return bytes;
}
