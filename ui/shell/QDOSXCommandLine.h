#pragma once

// The program's command line: files and project folders to open, links of
// the application's own scheme, and --typeset, which typesets what it opens
// and reports where the PDF is.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include "ui/shell/QDOSXLaunchRequest.h"

// The URL scheme the desktop hands to the application.
inline constexpr const char *kMarqelURLScheme = "marqel";

struct QDOSXCommandLine {
    QDOSXLaunchRequest request;
    // --help or --version: the text was printed, the program ends with
    // `exitCode`.
    bool exitNow = false;
    int exitCode = 0;
    // Bad arguments: the message for standard error.
    QString error;

    // Parses the arguments (argv[0] first) against the working folder; an
    // argument "marqel:..." is a link, anything else a path.
    static QDOSXCommandLine parse(const QStringList &arguments, const QString &workingFolder);
};
