#include "collab/sync/DocumentCommonLink.h"

namespace qdc {

std::shared_ptr<DocumentSyncController::Mediator>
mediatorForDocument(const std::shared_ptr<qd::DocumentLinkMediator> &document)
{
    auto mediator = std::make_shared<DocumentSyncController::Mediator>();
    if (!document) {
        return mediator;
    }
    mediator->updateDocumentText = document->replaceAllText;
    if (document->presentMessage) {
        auto present = document->presentMessage;
        mediator->showUIMessage = [present](EUIMessageType type, zkc::String text) {
            present(static_cast<int>(type), text);
        };
    }
    mediator->runBlock = document->performEdits;
    mediator->deleteOpenFiles = document->leaveDocument;
    mediator->updateFilePaths = document->fileMoved;
    mediator->replaceText = document->replaceTextInRange;
    return mediator;
}

std::pair<std::shared_ptr<DocumentCommonLink>, std::shared_ptr<zkc::BaseError<>>>
DocumentCommonLink::create(std::shared_ptr<ClientSessionPool> pool,
                           std::shared_ptr<ClientSessionCredentials> credentials,
                           const std::shared_ptr<qd::DocumentLinkMediator> &mediator)
{
    auto controller = std::make_shared<DocumentSyncController>();
    if (auto error = controller->init(std::move(pool), std::move(credentials), mediatorForDocument(mediator))) {
        return {nullptr, error};
    }
    auto link = std::make_shared<DocumentCommonLink>();
    link->_controller = controller;
    return {link, nullptr};
}

std::shared_ptr<DocumentCommonLink> DocumentCommonLink::over(std::shared_ptr<DocumentSyncController> controller)
{
    if (!controller) {
        return nullptr;
    }
    auto link = std::make_shared<DocumentCommonLink>();
    link->_controller = std::move(controller);
    return link;
}

int DocumentCommonLink::commitLocalEdit(const zkc::String &replaced, int64_t index, const zkc::String &replacement,
                                        uint32_t textHash)
{
    return _controller->commitLocalEdit(replaced, index, replacement, textHash);
}

void DocumentCommonLink::panicSession(const zkc::String &text)
{
    _controller->panicSession(text);
}

void DocumentCommonLink::setDocumentMerger(std::shared_ptr<qd::DocumentLinkMerger> merger)
{
    if (auto real = std::dynamic_pointer_cast<DocumentMerger>(merger)) {
        _controller->setDocumentMerger(real);
    }
}

void DocumentCommonLink::notifyQueuedCommits()
{
    _controller->notifyQueuedCommits();
}

void DocumentCommonLink::sendQueuedCommits()
{
    _controller->sendQueuedCommits();
}

std::shared_ptr<zkc::BaseError<>> DocumentCommonLink::surrenderSession()
{
    return _controller->surrenderSession();
}

} // namespace qdc
