#pragma once

#include "core/base/Error.h"
#include "core/text/String.h"

#include <memory>

namespace qd {

// A PDF file opened for display.
class DisplayablePDF {
public:
    // Opens the PDF at `path`; an empty pointer and the error when it cannot.
    static std::shared_ptr<DisplayablePDF> create(const zkc::String &path, bool flag,
                                                  std::shared_ptr<zkc::BaseError<>> &error);

    // Stores the path, its last component and the flag and opens the file;
    // an empty error on success.
    std::shared_ptr<zkc::BaseError<>> init(const zkc::String &path, bool flag);

    const zkc::String &path() const { return _path; }
    const zkc::String &fileName() const { return _fileName; }
    bool flag() const { return _flag; }
    int pageCount() const { return _pageCount; }

private:
    zkc::String _path;
    zkc::String _fileName;
    bool _flag = false;
    int _pageCount = 0;
};

} // namespace qd
