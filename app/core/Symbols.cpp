#include "app/core/Symbols.h"

#include "app/core/UserFiles.h"
#include "app/resources/Image.h"
#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/Resources.h"

#include <cctype>

namespace qd {

std::shared_ptr<Image> Symbol::image()
{
    std::call_once(_loaded, [this] {
        std::shared_ptr<zkc::Data> data = zkc::readDataFromPath(_imagePath);
        _image = data ? Image::createFromData(data) : nullptr;
        if (!_image) {
            zkc::error("No image for the symbol '", _command, "' at '", _imagePath, "'");
        }
    });
    return _image;
}

std::shared_ptr<SymbolTable> SymbolTable::shared()
{
    static std::once_flag once;
    static std::shared_ptr<SymbolTable> *table = nullptr;
    std::call_once(once, [] {
        zkc::String path = zkc::pathForResourceFile(zkc::String("symbols/symboltable.ini"));
        table =
            new std::shared_ptr<SymbolTable>(path.isEmpty() ? std::make_shared<SymbolTable>() : createWithPath(path));
    });
    return *table;
}

std::shared_ptr<SymbolTable> SymbolTable::createWithPath(const zkc::String &path)
{
    auto text = readUTF8File(path, "symbol table");
    if (!text) {
        return std::make_shared<SymbolTable>();
    }
    return createWithText(*text, path.stringByDeletingLastPathComponent());
}

std::shared_ptr<SymbolTable> SymbolTable::createWithText(const std::string &text, const zkc::String &imageFolder)
{
    auto table = std::make_shared<SymbolTable>();
    std::shared_ptr<SymbolCategory> category;
    size_t position = 0;
    int lineNumber = 0;
    while (position < text.size()) {
        size_t end = text.find('\n', position);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = trimmedLine(text.substr(position, end - position));
        position = end + 1;
        ++lineNumber;
        if (line.empty() || line[0] == ';' || line[0] == '#') {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            std::string name = trimmedLine(line.substr(1, line.size() - 2));
            if (name.empty()) {
                zkc::error("symboltable.ini line ", lineNumber, ": a category without a name; its symbols are skipped");
                category.reset();
                continue;
            }
            category = std::make_shared<SymbolCategory>(zkc::String(name));
            table->_categories.push_back(category);
            continue;
        }
        // The image name holds no "=", so the last one separates; a command
        // may be "=" itself or hold one.
        size_t equals = line.rfind('=');
        std::string command = equals == std::string::npos ? std::string() : trimmedLine(line.substr(0, equals));
        std::string image = equals == std::string::npos ? std::string() : trimmedLine(line.substr(equals + 1));
        if (command.empty() || image.empty()) {
            zkc::error("symboltable.ini line ", lineNumber, ": not \"command = image\"; skipped");
            continue;
        }
        if (!category) {
            zkc::error("symboltable.ini line ", lineNumber, ": a symbol outside any category; skipped");
            continue;
        }
        category->addSymbol(std::make_shared<Symbol>(zkc::String(command),
                                                     imageFolder.stringByAppendingPathComponent(zkc::String(image))));
    }
    std::vector<std::shared_ptr<SymbolCategory>> kept;
    for (const auto &candidate : table->_categories) {
        if (!candidate->symbols().empty()) {
            kept.push_back(candidate);
        }
    }
    table->_categories = std::move(kept);
    return table;
}

} // namespace qd
