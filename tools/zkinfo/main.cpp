// zkinfo: prints what the core library knows about this machine and this run,
// as a JSON document written by the library's own writer.
#include "core/base/BuildInfo.h"
#include "core/base/Environment.h"
#include "core/json/JSONObject.h"
#include "core/json/JSONText.h"
#include "core/text/String.h"

#include <cstdio>
#include <cstring>

using namespace zkc;

namespace {

std::shared_ptr<JSONObject> text(const String &value)
{
    return std::make_shared<JSONString>(value);
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs("usage: zkinfo\n\nPrints what the core library knows about this machine and this run,\n"
                       "as a JSON document.\n\n  --help    print this help\n",
                       stdout);
            return 0;
        }
        std::fprintf(stderr, "usage: zkinfo [--help]\n");
        return 2;
    }
    JSONDictionary::Map facts;
    facts["application"] = text(String(applicationName()));
    facts["version"] = text(String(applicationVersion()));
    facts["home_folder"] = text(homeFolder());
    facts["computer_name"] = text(computerName());
    facts["os_version"] = text(osVersionString());
    facts["hardware_model"] = text(hardwareModel());
    facts["little_endian"] = std::make_shared<JSONBoolean>(isLittleEndianHost());
    facts["kind_of_run"] = std::make_shared<JSONNumber>(static_cast<int64_t>(testEnvironment()));
    facts["environment_variables"] = std::make_shared<JSONNumber>(static_cast<int64_t>(processEnvironment().size()));
    facts["sample"] = text(String::format(String("%@ has %d code points; pi is about %.5f"),
                                          String("Gr\u00fc\u00dfe, \u4e16\u754c"), 11, 3.14159265));

    auto [textForm, error] = serialiseJSONObjectToString(std::make_shared<JSONDictionary>(std::move(facts)));
    if (error) {
        std::fprintf(stderr, "zkinfo: %s\n", error->description().stdString().c_str());
        return 1;
    }
    std::printf("%s\n", textForm.stdString().c_str());
    return 0;
}
