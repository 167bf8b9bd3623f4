#include "ui/cloud/QDOSXConnectDocumentMerger.h"

#include <QThread>
#include <QCoreApplication>

#include "core/base/Log.h"
#include "ui/cloud/CloudViewSupport.h"
#include "ui/cloud/QDOSXConnectMergeSheet.h"

QDOSXConnectDocumentMerger::QDOSXConnectDocumentMerger(QWidget *view) : _view(view) {}

QDOSXConnectDocumentMerger::~QDOSXConnectDocumentMerger()
{
    if (_sheet) {
        _sheet->deleteLater();
    }
}

void QDOSXConnectDocumentMerger::answer(const std::shared_ptr<Merge> &merge, bool accepted, const zkc::String &text)
{
    if (!merge || merge == _answered) {
        return;
    }
    _answered = merge;
    if (merge->completion) {
        merge->completion(accepted, text);
    }
}

void QDOSXConnectDocumentMerger::presentMerge(std::shared_ptr<Merge> merge)
{
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        std::weak_ptr<QDOSXConnectDocumentMerger> weak = shared_from_this();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, merge] {
                if (auto self = weak.lock()) {
                    self->presentMerge(merge);
                } else if (merge && merge->completion) {
                    merge->completion(false, zkc::String());
                }
            },
            Qt::QueuedConnection);
        return;
    }
    if (!merge) {
        zkc::error("Nil merge came through.");
        return;
    }
    if (_merge || _sheet) {
        cancelCurrentMerge();
    }
    QWidget *window = _view ? _view->window() : nullptr;
    if (!window || !window->isVisible()) {
        // Nobody can see a sheet: the request is not left waiting.
        _merge = merge;
        answer(merge, false, zkc::String());
        return;
    }
    _merge = merge;
    auto *sheet = new QDOSXConnectMergeSheet(merge);
    _sheet = sheet;
    std::weak_ptr<QDOSXConnectDocumentMerger> weak = shared_from_this();
    QPointer<QDOSXConnectMergeSheet> shown(sheet);
    sheet->beginSheet(window, [weak, merge, shown](long response) {
        auto self = weak.lock();
        zkc::String text = shown ? shown->finalString() : zkc::String();
        if (!self) {
            if (merge->completion) {
                merge->completion(false, zkc::String());
            }
            return;
        }
        self->answer(merge, response == QDOSXModalResponseContinue, text);
    });
}

void QDOSXConnectDocumentMerger::cancelCurrentMerge()
{
    if (_sheet) {
        _sheet->closeSheetAsCancelled();
        _sheet->deleteLater();
    }
    answer(_merge, false, zkc::String());
    _sheet = nullptr;
}
