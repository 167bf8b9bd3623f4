#include "engine/bibliography/bibtex/MarqelBibTeXContainer.h"

#include <cstring>

#include "engine/bibliography/bibtex/MarqelBibTeX.h"
#include "engine/bibliography/bibtex/MarqelBibTeXRuntime.h"
#include "engine/bibliography/bibtex/MarqelBibTeXState.h"

namespace zkt {

MarqelBibTeXContainer::~MarqelBibTeXContainer()
{
    if (_state)
        _state->releaseTables();
}

std::shared_ptr<MarqelBibTeXContainer>
MarqelBibTeXContainer::create(std::shared_ptr<BibliographyFileAccess> searchPaths)
{
    std::shared_ptr<MarqelBibTeXContainer> container(new MarqelBibTeXContainer());
    container->_searchPaths = std::move(searchPaths);
    container->_state = std::make_shared<MarqelBibTeXState>();
    std::memset(static_cast<void *>(container->_state.get()), 0, sizeof(MarqelBibTeXState));
    container->_runtime = std::make_shared<MarqelBibTeXRuntime>(container->_searchPaths, container->_state);
    container->_program = std::make_shared<MarqelBibTeX>(container->_state, container->_runtime);
    return container;
}

std::shared_ptr<BibtexResult> MarqelBibTeXContainer::execute(std::shared_ptr<BibtexJob> job)
{
    _runtime->beginJob(job);
    int32_t exitStatus = 1;
    try {
        _program->main_program();
    } catch (int32_t ended) {
        exitStatus = ended == 0 ? 0 : 1;
    } catch (...) {
        _runtime->closeAll();
        throw;
    }
    _runtime->closeAll();
    return std::make_shared<BibtexResult>(job, _searchPaths, exitStatus, _runtime->missingFiles(),
                                          exitStatus == 0 ? _state->history : 0);
}

} // namespace zkt
