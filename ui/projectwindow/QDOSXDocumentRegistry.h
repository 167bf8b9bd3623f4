#pragma once

// The list of open platform documents as the project windows and the
// documents themselves see it. The shell's document controller keeps the
// list and installs itself here when the program starts; the folders below
// the shell include this header, never the controller's.

#include <QString>

#include <functional>
#include <memory>

#include "app/workspace/SubfilePool.h"

namespace qd {
class DocumentCommon;
class FileSystemItem;
} // namespace qd

class QDOSXDocument;

class QDOSXDocumentRegistry {
public:
    virtual ~QDOSXDocumentRegistry() = default;

    // The registry the installed function gives (the shell makes its
    // controller on first use); none before the shell installed one.
    static QDOSXDocumentRegistry *shared();
    static void install(std::function<QDOSXDocumentRegistry *()> registry);

    // The open document of a file, found by its real path.
    virtual QDOSXDocument *documentForPath(const QString &path) const = 0;
    virtual QDOSXDocument *documentForDocCommon(const std::shared_ptr<qd::DocumentCommon> &document) const = 0;
    virtual void removeDocument(QDOSXDocument *document) = 0;
    // Opens the file of an item as a document without showing it, or finds
    // it open; the completion runs once, on the main thread.
    virtual void openDocument(const std::shared_ptr<qd::FileSystemItem> &item,
                              std::function<void(qd::EQDDocumentOpenCode, QDOSXDocument *)> completion,
                              bool included = false) = 0;
};
