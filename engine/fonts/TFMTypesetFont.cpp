#include "engine/fonts/TFMTypesetFont.h"

#include "core/base/Panic.h"

namespace zkt {

static size_t specialSlot(int32_t key) { return size_t(256 + (-key - 1)); }

const TFMTypesetFont::Entry *TFMTypesetFont::entryFor(uint32_t key) const
{
    if (key < 256)
        return &_table[key];
    int32_t k = int32_t(key);
    if (k <= -1 && k >= -3)
        return &_table[specialSlot(k)];
    if (!_overflow)
        return nullptr;
    auto it = _overflow->find(k);
    return it == _overflow->end() ? nullptr : &it->second;
}

void TFMTypesetFont::storeMetrics(int32_t key, TexCharacterMetrics metrics)
{
    Entry *entry;
    if (key >= 0 && key < 256) {
        entry = &_table[size_t(key)];
    } else if (key <= -1 && key >= -3) {
        entry = &_table[specialSlot(key)];
    } else {
        if (!_overflow)
            _overflow = std::make_shared<std::map<int32_t, Entry>>();
        entry = &(*_overflow)[key];
    }
    entry->present = true;
    entry->metrics = std::move(metrics);
    if (key >= 0 && key < 256)
        updatePlainRecord(size_t(key));
}

void TFMTypesetFont::updatePlainRecord(size_t c)
{
    const Entry &entry = _table[c];
    PlainCharacterMetrics &plain = _plainTable[c];
    plain = PlainCharacterMetrics();
    if (!entry.present)
        return;
    // The same truncation to scaled values as the core applies to the
    // font's answers.
    plain.width = int32_t(entry.metrics.width);
    plain.height = int32_t(entry.metrics.height);
    plain.depth = int32_t(entry.metrics.depth);
    plain.italicCorrection = int32_t(entry.metrics.italicCorrection);
    plain.tag = entry.metrics.tag;
    plain.exists = entry.metrics.exists ? 1 : 0;
    if (!entry.metrics.ligKernProgram.empty()) {
        plain.ligKernProgram = entry.metrics.ligKernProgram.data();
        plain.ligKernLength = uint32_t(entry.metrics.ligKernProgram.size());
    } else if (_file && c >= _first && c <= _last && _file->character(uint32_t(c)).programLength > 0) {
        // The file's program, with the kerns of this size.
        const TFMFile::CharacterRecord &record = _file->character(uint32_t(c));
        plain.ligKernProgram = _file->programTable().data() + record.programStart;
        plain.ligKernKerns = _file->programKerns().data() + record.programStart;
        plain.scaledKerns = _kerns.data();
        plain.ligKernLength = record.programLength;
    }
}

std::shared_ptr<zkc::BaseError<>> TFMTypesetFont::init(const TypesetFontIdentifier &identifier, TFMManager &manager)
{
    TypesetFontIdentifier id = identifier;
    if (id.name == zkc::String("nullfont")) {
        _file = std::make_shared<TFMFile>();
        if (!_file->initAsNullFont())
            return zkc::makeError("Unable to init tfm file");
        _first = 1;
        _last = 0;
    } else {
        _file = manager.tfmFileForName(id.name);
        if (!_file)
            return zkc::makeError(zkc::String("Unable to find tfm") + id.name);
        id.size = _file->resolveSize(id.size);
        // TeX's scaling arithmetic stops at 2048pt.
        if (id.size >= TFMFile::sizeLimit || id.size < 0) {
            _file.reset();
            return zkc::makeError(zkc::String("Unable to find tfm") + id.name);
        }
        _first = _file->firstCharacter();
        _last = _file->lastCharacter();
        _kerns = _file->scaledKernTable(id.size);
        for (uint32_t c = _first; c <= _last && c <= 255; c++)
            storeMetrics(int32_t(c), _file->metricsWithoutProgram(int32_t(c), id.size));
        if (!_file->leftBoundaryProgram().empty()) {
            // Marked as a character with a program, so that the core applies
            // the boundary program when it asks for the key's tag.
            TexCharacterMetrics left = _file->metricsForCharacter(leftBoundaryKey, id.size);
            left.tag = 1;
            storeMetrics(leftBoundaryKey, std::move(left));
        }
        if (_file->rightBoundaryCharacter() != TFMFile::noBoundaryCharacter)
            storeMetrics(rightBoundaryKey, _file->metricsForCharacter(rightBoundaryKey, id.size));
    }
    setIdentifier(id);
    initialiseParameters();
    _plainMetrics.characters = _plainTable.data();
    _plainMetrics.count = uint32_t(_plainTable.size());
    _plainMetrics.firstCharacter = int32_t(_first);
    _plainMetrics.lastCharacter = int32_t(_last);
    int32_t b = rightBoundaryCharacter();
    _plainMetrics.rightBoundary = b;
    bool isCharacter = b >= firstCharacter() && b <= lastCharacter() && characterExists(uint32_t(b));
    _plainMetrics.falseRightBoundary = b >= 0 && !isCharacter ? b : -1;
    return nullptr;
}

void TFMTypesetFont::initialiseParameters()
{
    if (!_file)
        return;
    int32_t np = _file->numberOfParameters();
    // From the last parameter down: the table is made once, at its size.
    for (int32_t n = np; n >= 1; n--)
        setFontParameter(n, n == 1 ? int64_t(_file->parameter(1))
                                   : _file->scaleFixWord(_file->parameter(n), _identifier.size));
}

LigKernInstruction TFMTypesetFont::ligKernInstructionForCharPair(uint32_t left, uint32_t right)
{
    const Entry *e = entryFor(left);
    if (!e || !e->present)
        return LigKernInstruction();
    if (left < 256)
        return _plainTable[left].ligKernInstructionFor(right);
    for (const LigKernInstruction &step : e->metrics.ligKernProgram)
        if (uint32_t(step.nextCharacter()) == right)
            return step;
    return LigKernInstruction();
}

int32_t TFMTypesetFont::characterTag(uint32_t c)
{
    const Entry *e = entryFor(c);
    return e && e->present ? e->metrics.tag : 0;
}

std::array<int64_t, 3> TFMTypesetFont::metricsForWord(const std::vector<uint32_t> &)
{
    zkc::panic(zkc::makeError("TFMTypesetFont does not support metricsForWord"));
}

int32_t TFMTypesetFont::nextCharacter(uint32_t c)
{
    const Entry *e = entryFor(c);
    return e && e->present ? e->metrics.nextLarger : -1;
}

std::array<int32_t, 4> TFMTypesetFont::extensibleRecipe(uint32_t c)
{
    const Entry *e = entryFor(c);
    return e && e->present ? e->metrics.extensibleRecipe : std::array<int32_t, 4>{0, 0, 0, 0};
}

bool TFMTypesetFont::characterExists(uint32_t c)
{
    const Entry *e = entryFor(c);
    return e && e->present && e->metrics.exists;
}

const TexCharacterMetrics *TFMTypesetFont::metricsForCharacter(uint32_t c)
{
    const Entry *e = entryFor(c);
    return e && e->present ? &e->metrics : &TexCharacterMetrics::empty();
}

int32_t TFMTypesetFont::rightBoundaryCharacter()
{
    if (!_file || _file->rightBoundaryCharacter() == TFMFile::noBoundaryCharacter)
        return -1;
    return _file->rightBoundaryCharacter();
}

} // namespace zkt
