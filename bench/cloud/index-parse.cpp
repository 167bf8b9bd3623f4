// Reads an index answer of the web service from a file into projects, as the
// web API client does: the JSON text parsed, the response and its data read,
// every project built. For bench/cloud/index-vs-python.sh.
//   index-parse FILE

#include <cstdio>

#include "cloud/APIClient.h"
#include "core/base/File.h"
#include "core/json/JSONText.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: index-parse FILE\n");
        return 2;
    }
    auto data = zkc::readDataFromPath(argv[1]);
    if (!data) {
        return 1;
    }
    auto tree = zkc::parseJSONObjectFromString(zkc::String(*data));
    auto response = std::make_shared<qdw::APIResponse>();
    if (!tree || response->initWithJSONRepresentation(tree) || !response->data) {
        std::fprintf(stderr, "not an answer\n");
        return 1;
    }
    auto [projects, error] = response->data->projects();
    if (error) {
        std::fprintf(stderr, "%s\n", error->message.cString());
        return 1;
    }
    size_t files = 0;
    for (const auto &project : projects) {
        files += project->allFiles().size();
    }
    std::printf("%zu projects, %zu files\n", projects.size(), files);
    return 0;
}
