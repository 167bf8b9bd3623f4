#pragma once

// An editor view shown at 700 x 500 with its controller (no completions),
// and a document of the given text, read through the document model from a
// fake file "/p/main.tex", made the editor controller's current document.

#include <gtest/gtest.h>

#include <QString>

#include <memory>

#include "app/document/DocumentCommon.h"
#include "app/document/DocumentTestSupport.h"
#include "app/editor/AutocompleteItemContainer.h"
#include "app/editor/AutocompleteManager.h"
#include "app/editor/EditorController.h"
#include "core/base/Data.h"
#include "ui/editor/EditorDisplayAdaptor.h"
#include "ui/editor/EditorView.h"
#include "ui/support/UiEnvironment.h"

namespace uitest {

inline void showEditor(std::unique_ptr<qd::EditorView> &view, std::shared_ptr<qd::EditorDisplayAdaptor> &display,
                       std::shared_ptr<qd::EditorController> &controller)
{
    view = std::make_unique<qd::EditorView>();
    view->resize(700, 500);
    view->show();
    display = qd::EditorDisplayAdaptor::create(view.get());
    auto manager = std::make_shared<qd::AutocompleteManager>();
    manager->initialise({}, qd::AutocompleteItemContainer::make());
    controller = qd::EditorController::create(display, manager);
}

inline std::shared_ptr<qd::DocumentCommon> openSourceText(const std::shared_ptr<qd::EditorController> &controller,
                                                          const QString &text)
{
    auto document = qd::DocumentCommon::create(std::make_shared<qd::testing::FakeBackend>(zkc::String("/p/main.tex")),
                                               nullptr, false);
    const QByteArray bytes = text.toUtf8();
    EXPECT_EQ(document->readFromData(std::make_shared<zkc::Data>(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                                                 (size_t)bytes.size())),
              nullptr);
    controller->setCurrentDocument(document);
    processEvents();
    return document;
}

} // namespace uitest
