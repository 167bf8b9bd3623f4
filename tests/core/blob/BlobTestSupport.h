#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace zkc::blobtest {

// A fresh folder under /tmp, removed with everything in it at the end.
struct ScratchFolder {
    std::string path;
    ScratchFolder()
    {
        std::string pattern = "/tmp/zkblob-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        path = mkdtemp(buffer.data());
    }
    ~ScratchFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

} // namespace zkc::blobtest
