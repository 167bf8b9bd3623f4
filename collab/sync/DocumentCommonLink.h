#pragma once

#include <memory>
#include <utility>

#include "app/document/DocumentCommon.h"
#include "collab/sync/DocumentMerger.h"
#include "collab/sync/DocumentSyncController.h"

namespace qdc {

// An editor's merger as the document hands it over: the interface's merger
// implements both sides.
class LinkedDocumentMerger : public qd::DocumentLinkMerger, public DocumentMerger {};

// An open document's collaboration link over a document sync controller: the
// document's mediator becomes the controller's, the document's local edits
// and merger go to the controller.
class DocumentCommonLink : public qd::DocumentCollaborationLink {
public:
    // Makes the controller for the credentials (waits for the session pool).
    static std::pair<std::shared_ptr<DocumentCommonLink>, std::shared_ptr<zkc::BaseError<>>>
    create(std::shared_ptr<ClientSessionPool> pool, std::shared_ptr<ClientSessionCredentials> credentials,
           const std::shared_ptr<qd::DocumentLinkMediator> &mediator);
    // The link over a controller made elsewhere (the account's sync content
    // manager makes and registers those of the cloud projects' documents).
    static std::shared_ptr<DocumentCommonLink> over(std::shared_ptr<DocumentSyncController> controller);

    int commitLocalEdit(const zkc::String &replaced, int64_t index, const zkc::String &replacement,
                        uint32_t textHash) override;
    void panicSession(const zkc::String &text) override;
    void setDocumentMerger(std::shared_ptr<qd::DocumentLinkMerger> merger) override;
    void notifyQueuedCommits() override;
    void sendQueuedCommits() override;

    std::shared_ptr<zkc::BaseError<>> surrenderSession();
    std::shared_ptr<DocumentSyncController> controller() const { return _controller; }

private:
    std::shared_ptr<DocumentSyncController> _controller;
};

// The controller's mediator over the document's.
std::shared_ptr<DocumentSyncController::Mediator>
mediatorForDocument(const std::shared_ptr<qd::DocumentLinkMediator> &document);

} // namespace qdc
