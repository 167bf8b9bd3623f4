#include "app/editor/EditorController.h"

#include "core/queue/Queue.h"

namespace qd {

std::shared_ptr<zkc::BaseObservable<>> EditorController::selectionChangedObservable()
{
    static const std::shared_ptr<zkc::BaseObservable<>> observable = std::make_shared<zkc::BaseObservable<>>();
    return observable;
}

void EditorController::postSelectionChanged()
{
    zkc::Queue::mainQueue()->async([] { selectionChangedObservable()->notifyObservers(); });
}

} // namespace qd
