#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/base/Error.h"
#include "engine/fonts/TFMFile.h"
#include "engine/fonts/TypesetFont.h"
#include "engine/fonts/VFFile.h"

namespace zkc {
class Reader;
class Writer;
} // namespace zkc

namespace zkt {

class FontFileSource;
class OutputFont;
class NativeFontManager;
class ReadonlyCommand;

// The engine's table of loaded fonts, indexed by TeX font number (entry 0 is
// the null font), with a cache of every entry built, keyed by identifier, so
// that later jobs reuse loaded fonts.
class TypesetFontManager : public std::enable_shared_from_this<TypesetFontManager> {
public:
    struct FontEntry {
        // Empty when no font was found for the identifier.
        std::shared_ptr<TypesetFont> font;
        // The virtual font of the same name, empty when there is none.
        std::shared_ptr<VFFile> vfFile;
        // What page output draws the font with; set by the output font
        // manager, empty until then.
        std::shared_ptr<OutputFont> outputFont;
        TypesetFontIdentifier identifier;
    };

    TypesetFontManager() = default;

    // Makes the TFM and VF managers over `source`; empties the table.
    // System fonts are looked for only when `nativeFontsEnabled` is set.
    void safeInit(std::shared_ptr<FontFileSource> source, bool nativeFontsEnabled);
    // Where system fonts come from (the output font manager's), and whether
    // they are looked for (the engine's Unicode mode); without a manager no
    // system font is found.
    void setNativeFontManager(std::shared_ptr<NativeFontManager> manager, bool nativeFontsEnabled);
    // The two inspection primitives of this table: the font-type command
    // first, then the character-insets command.
    std::vector<std::shared_ptr<ReadonlyCommand>> commands();

    // Appends the entry for the identifier (found or not) and returns its
    // font, possibly empty.
    std::shared_ptr<TypesetFont> appendFontWithIdentifier(const TypesetFontIdentifier &identifier);
    // Drops the last entry of the table: the core's load of that font
    // failed, so the next font number must name the next entry.
    void withdrawLastEntry();
    // Entry f; no lock and no range check (the core asks only for numbers it
    // has allocated). The entry may be changed through the mutable form: its
    // plain table is then given up, and the core asks the entry's font.
    FontEntry &entryAtIndex(size_t f)
    {
        _plainTable.fonts[f] = PlainFontMetrics();
        return _fonts[f];
    }
    const FontEntry &entryAtIndex(size_t f) const { return _fonts[f]; }
    size_t numberOfEntries() const { return _fonts.size(); }
    // The plain tables of the table's fonts, under the same numbers; the
    // object lives as long as the manager.
    const PlainFontTable *plainTable() const { return &_plainTable; }
    // Builds (or takes from the cache) the entry of an identifier.
    FontEntry entryForIdentifier(const TypesetFontIdentifier &identifier);
    std::shared_ptr<TypesetFont> fontWithIdentifier(const TypesetFontIdentifier &identifier);
    std::shared_ptr<VFManager> vfManager();
    std::shared_ptr<TFMManager> tfmManager();

    // At the start of a job: empties the table and undoes the \fontdimen
    // changes of earlier jobs in the cached fonts.
    void reset();
    // Files served to the engine changed: forget cached entries and files.
    // The table of a running job is kept.
    void dropCaches();
    // The engine runs nothing more in this process: the table, the cached
    // entries and the files read go back (the system fonts' cache, which
    // page output draws from, stays).
    void releaseFonts();

    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer);
    std::shared_ptr<zkc::BaseError<>> restoreFrom(zkc::Reader &reader);

private:
    // entryForIdentifier with the mutex held: the cache is emptied on the
    // thread that hears of changed font files.
    FontEntry cachedEntryForIdentifier(const TypesetFontIdentifier &identifier);

    std::mutex _mutex;
    std::shared_ptr<TFMManager> _tfmManager;
    std::shared_ptr<VFManager> _vfManager;
    std::shared_ptr<FontFileSource> _source;
    bool _nativeFontsEnabled = false;
    std::shared_ptr<NativeFontManager> _nativeFontManager;
    std::shared_ptr<ReadonlyCommand> _fontTypeCommand, _characterInsetCommand;
    std::vector<FontEntry> _fonts;
    // Kept in step with _fonts.
    PlainFontTable _plainTable;
    void pushEntry(FontEntry entry);
    void clearEntries();
    std::map<TypesetFontIdentifier, FontEntry> _cache;
};

} // namespace zkt
