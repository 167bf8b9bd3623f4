#pragma once

#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <vector>

#include "core/base/Data.h"
#include "engine/output/OutputFont.h"

namespace zkt {

class NativeFontManager;
class Type1SurrogateOutputFont;

// Finds the drawable form of each font once and caches it by identifier. A
// TeX font is drawn from the outline font its surrogate map (".k2u") names,
// else from a GF bitmap file (".gf"); without either it has no drawable
// form. The absence is recorded once per identifier (and reported to the
// tracker each time the core asks with one).
class OutputFontManager : public std::enable_shared_from_this<OutputFontManager> {
public:
    using MissingFileTracker = std::function<void(const zkc::String &name)>;
    // The path of a font file found by its name ("cmr10.k2u", "cmr10.gf",
    // the font file a surrogate map names); empty when there is none.
    using FileLocator = std::function<zkc::String(const zkc::String &name)>;

    // The whole contents of a file the locator found; empty when it cannot
    // be read.
    using FileReader = std::function<std::shared_ptr<zkc::Data>(const zkc::String &path)>;

    // Where surrogate maps, GF files and outline font files are found and
    // how they are read (by default from the disk); set before the first
    // lookup. Without a locator no TeX font has a drawable form.
    void setFileLocator(FileLocator locator, FileReader reader = nullptr);

    // The identifier of a font of `name` at `sizeInScaledPoints`. A TeX
    // font's files are looked for at once, so that their absence is
    // recorded; the font is read only by outputFontForIdentifier.
    OutputFontId identifierForFont(const zkc::String &name, const zkc::String &path, int64_t sizeInScaledPoints,
                                   int32_t variant, int32_t kind, const MissingFileTracker *tracker);
    // The drawable font, read and opened the first time it is asked for
    // (receivers ask when the font is first drawn); empty when there is none.
    std::shared_ptr<OutputFont> outputFontForIdentifier(const OutputFontId &identifier);
    // Fonts a page is about to draw: the outline fonts of those not read yet
    // are opened on the font workers (FontWorkPool) meanwhile, in this order,
    // so that outputFontForIdentifier finds them ready (or opens a font
    // itself when no worker has started on it). The fonts and every use of
    // them are the same whichever thread opens them.
    void prepareFonts(const std::vector<OutputFontId> &identifiers);

    // The metrics of a TeX font, from its metric file, in thousandths of its
    // size: the height of "h" and of "H", the depth of "y" (negated), the
    // x-height, and the width of each character code (NaN for a code the
    // font does not have). PDF output gives them to readers.
    struct TexFontMetrics {
        double ascent = 0, descent = 0, capHeight = 0, xHeight = 0;
        std::vector<double> widths;
    };
    void noteTexFontMetrics(const OutputFontId &identifier, const TexFontMetrics &metrics);
    // False when none were noted.
    bool texFontMetrics(const OutputFontId &identifier, TexFontMetrics &metrics);
    // The widths alone, as they are held (null when none were noted).
    std::shared_ptr<const std::vector<double>> texFontWidths(const OutputFontId &identifier);

    // The files served to the engine changed: look everything up again
    // (the native fonts' caches included).
    void dropCache();

    // The manager of system fonts, whose platform back end draws native
    // fonts (kind 0); without it native fonts have no drawable form.
    void setNativeFontManager(std::shared_ptr<NativeFontManager> manager);
    std::shared_ptr<NativeFontManager> nativeFontManager();

private:
    std::shared_ptr<OutputFont> lookUp(const OutputFontId &identifier, const MissingFileTracker *tracker);

    // _locate(name), asked once for each name until the caches are dropped.
    zkc::String locateFile(const zkc::String &name, const FileLocator &locate);
    zkc::String locateFile(const zkc::String &name) { return locateFile(name, _locate); }
    std::shared_ptr<OutputFont> loadTeXFont(const OutputFontId &identifier);
    // A font with only METAFONT sources: its PK bitmaps at the output
    // resolution, made by TeX Live's mktexpk when none are found.
    std::shared_ptr<OutputFont> loadMetafontBitmaps(const zkc::String &name, double size);
    std::shared_ptr<OutputFont> loadNativeFont(const OutputFontId &identifier);

    // The answer about one file, found by one thread while the others wait.
    template <typename Answer>
    struct FileAnswer;
    // The answer kept under `key`, found by `find` once (again when it is
    // empty, unless `keepEmpty`) by whichever thread asks first; none when
    // the key is in `unless` (a set under _filesMutex).
    template <typename Answer>
    Answer answerOnce(std::map<zkc::String, std::shared_ptr<FileAnswer<Answer>>> &answers, const zkc::String &key,
                      std::function<Answer()> find, bool keepEmpty, const std::set<zkc::String> *unless = nullptr);
    // The text of the surrogate map at `path`, read once; with
    // `unlessMade`, none once the map's font is made.
    std::shared_ptr<zkc::Data> readMap(const zkc::String &path, const FileReader &read, bool unlessMade = false);
    // Lets go of the map's text once its font is made: every other size is
    // made from that font, and is not prepared from the text again.
    void forgetMap(const zkc::String &path);
    using OpenedFace = std::pair<std::shared_ptr<FreeTypeFace>, std::shared_ptr<zkc::BaseError<>>>;
    // The outline font opened from `path` with the effects, shared by every
    // TeX font drawn from it: opened by the first thread that asks, waited
    // for by the others.
    OpenedFace sharedFace(const zkc::String &path, double slant, double extend, const FileReader &read);
    // A font's surrogate map read, and its outline font opened, ahead of its
    // first drawing.
    struct Preparation;
    static void prepare(const std::weak_ptr<OutputFontManager> &manager, Preparation &preparation,
                        const zkc::String &name, const FileLocator &locate, const FileReader &read);

    std::mutex _mutex;
    FileLocator _locate;
    FileReader _read;
    // The metrics noted, their widths apart: those are shared with the
    // page output's raster of the text, which needs no copy of its own.
    struct NotedMetrics {
        TexFontMetrics heights; // widths empty
        std::shared_ptr<const std::vector<double>> widths;
    };
    std::map<OutputFontId, NotedMetrics> _metrics;
    std::map<OutputFontId, std::shared_ptr<OutputFont>> _cache;
    std::map<OutputFontId, std::shared_ptr<Preparation>> _prepared;
    // The font each surrogate map made first, by the map's path: the other
    // sizes are made from it (see Type1SurrogateOutputFont::atSize).
    std::map<zkc::String, std::shared_ptr<Type1SurrogateOutputFont>> _mapFonts;
    // Under _filesMutex, which the font workers take too (never _mutex):
    // the outline fonts opened or being opened, by path (all TeX fonts drawn
    // from one file share its face, as a PDF file shares one embedded font
    // among them), and where each file was found ("" when it was not; every
    // size of a font asks for the same files, and a font is looked for when
    // it is loaded and again when it is first drawn). Each is found by one
    // thread while the others that ask wait for it.
    std::mutex _filesMutex;
    std::map<zkc::String, std::shared_ptr<FileAnswer<OpenedFace>>> _faces;
    std::map<zkc::String, std::shared_ptr<FileAnswer<zkc::String>>> _located;
    // The surrogate maps read, by path, until their fonts are made; and the
    // maps whose fonts are made (see forgetMap).
    std::map<zkc::String, std::shared_ptr<FileAnswer<std::shared_ptr<zkc::Data>>>> _maps;
    std::set<zkc::String> _madeMaps;
    std::shared_ptr<NativeFontManager> _nativeFontManager;
};

} // namespace zkt
