#include "ui/shell/QDOSXCommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QUrl>

#include <cstdio>

QDOSXCommandLine QDOSXCommandLine::parse(const QStringList &arguments, const QString &workingFolder)
{
    QDOSXCommandLine result;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Marqel: LaTeX projects written, typeset and read."));
    QCommandLineOption help = parser.addHelpOption();
    QCommandLineOption version = parser.addVersionOption();
    QCommandLineOption typeset(QStringLiteral("typeset"),
                               QStringLiteral("Typeset each project once it is open and print where its PDF is; "
                                              "without a display, quit afterwards."));
    parser.addOption(typeset);
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Source files or project folders to open."),
                                 QStringLiteral("[FILE_OR_FOLDER...]"));
    if (!parser.parse(arguments)) {
        result.error = parser.errorText() + QStringLiteral("\n\n") + parser.helpText();
        result.exitNow = true;
        result.exitCode = 2;
        return result;
    }
    if (parser.isSet(help)) {
        result.exitNow = true;
        fputs(qPrintable(parser.helpText()), stdout);
        return result;
    }
    if (parser.isSet(version)) {
        result.exitNow = true;
        fprintf(stdout, "%s %s\n", qPrintable(QCoreApplication::applicationName()),
                qPrintable(QCoreApplication::applicationVersion()));
        return result;
    }
    result.request.typeset = parser.isSet(typeset);
    QDir base(workingFolder);
    for (const QString &argument : parser.positionalArguments()) {
        if (argument.startsWith(QLatin1String(kMarqelURLScheme) + QLatin1Char(':'), Qt::CaseInsensitive)) {
            result.request.urls << argument;
            continue;
        }
        // A file URL (as a file manager may pass it) is a path.
        QString path = argument;
        if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            path = QUrl(argument).toLocalFile();
        }
        if (path.isEmpty()) {
            continue;
        }
        result.request.paths << QDir::cleanPath(base.absoluteFilePath(path));
    }
    return result;
}
