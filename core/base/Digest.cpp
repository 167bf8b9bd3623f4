#include "core/base/Digest.h"

#include <openssl/evp.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/Data.h"
#include "core/base/platform/CryptoLibrary.h"
#include "core/base/Error.h"
#include "core/text/String.h"

namespace zkc {

namespace {

// Two digits per byte, lower case.
String lowerHex(const Data &digest)
{
    std::string text = digest.hexString();
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return String(text);
}

} // namespace

std::pair<String, std::shared_ptr<BaseError<>>> sha512HexOfData(const std::shared_ptr<Data> &data)
{
    if (!data)
        return {String(), makeError("Data is nil.")};
    return {lowerHex(data->sha512Digest()), nullptr};
}

std::pair<String, std::shared_ptr<BaseError<>>> sha512HexOfString(const char *text)
{
    auto data = std::make_shared<Data>(text, text ? std::strlen(text) : 0);
    return sha512HexOfData(data);
}

std::pair<String, std::shared_ptr<BaseError<>>> sha512HexOfFile(const String &path)
{
    if (path.length() == 0)
        return {String(), makeError("Path is blank.")};
    FILE *file = std::fopen(path.stdString().c_str(), "rb");
    if (!file)
        return {String(), makeError("Failed to open file handle to the given path.")};

    platform::keepCryptoLibraryForWholeRun();
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    bool ok = context && EVP_DigestInit_ex(context, EVP_sha512(), nullptr) == 1;
    unsigned char buffer[1024];
    while (ok && !std::feof(file)) {
        size_t count = std::fread(buffer, 1, sizeof buffer, file);
        if (count == 0)
            break;
        ok = EVP_DigestUpdate(context, buffer, count) == 1;
    }
    // A digest of part of the file must not pass for the file's digest.
    bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    if (readFailed) {
        EVP_MD_CTX_free(context);
        return {String(), makeError("Failed to read the file at the given path.")};
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    ok = ok && EVP_DigestFinal_ex(context, digest, &digestLength) == 1;
    EVP_MD_CTX_free(context);
    if (!ok || digestLength != 64)
        return {String(), makeError("Could not encode the data as an SHA512 hash.")};
    return {lowerHex(Data(digest, digestLength)), nullptr};
}

} // namespace zkc
