#pragma once

#include "core/text/String.h"

#include <memory>
#include <mutex>
#include <vector>

namespace qd {

class Image;

// One symbol of the symbol table: the LaTeX text it inserts and its picture.
class Symbol {
public:
    Symbol(const zkc::String &command, const zkc::String &imagePath) : _command(command), _imagePath(imagePath) {}

    const zkc::String &command() const { return _command; }
    const zkc::String &imagePath() const { return _imagePath; }
    // Read from the image file at the first call and kept; empty (logged
    // once) when the file is missing or does not decode.
    std::shared_ptr<Image> image();

private:
    zkc::String _command;
    zkc::String _imagePath;
    std::once_flag _loaded;
    std::shared_ptr<Image> _image;
};

class SymbolCategory {
public:
    explicit SymbolCategory(const zkc::String &name) : _name(name) {}
    const zkc::String &name() const { return _name; }
    // The symbols in the order of the file.
    std::vector<std::shared_ptr<Symbol>> symbols() const { return _symbols; }
    void addSymbol(const std::shared_ptr<Symbol> &symbol) { _symbols.push_back(symbol); }

private:
    zkc::String _name;
    std::vector<std::shared_ptr<Symbol>> _symbols;
};

// The symbol table of "symboltable.ini": a section "[Category]" per
// category, then one line "command = image" per symbol, the image a file name
// relative to the table's folder. Lines beginning with ";" or "#" and blank
// lines are skipped; a line that is no symbol, or a symbol outside a section,
// is logged and skipped.
class SymbolTable {
public:
    // The table the application ships ("symbols/symboltable.ini" of the
    // resources), read at the first call.
    static std::shared_ptr<SymbolTable> shared();
    static std::shared_ptr<SymbolTable> createWithPath(const zkc::String &path);
    static std::shared_ptr<SymbolTable> createWithText(const std::string &text, const zkc::String &imageFolder);

    // The categories in the order of the file; categories without symbols
    // are left out.
    std::vector<std::shared_ptr<SymbolCategory>> categories() const { return _categories; }

private:
    std::vector<std::shared_ptr<SymbolCategory>> _categories;
};

} // namespace qd
