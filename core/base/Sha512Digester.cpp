#include "core/base/Sha512Digester.h"

#include <openssl/evp.h>

#include "core/base/platform/CryptoLibrary.h"

namespace zkc {

Sha512Digester::Sha512Digester()
{
    platform::keepCryptoLibraryForWholeRun();
    _context = EVP_MD_CTX_new();
    _ok = _context && EVP_DigestInit_ex(_context, EVP_sha512(), nullptr) == 1;
}

Sha512Digester::~Sha512Digester()
{
    EVP_MD_CTX_free(_context);
}

bool Sha512Digester::update(const void *bytes, size_t length)
{
    if (_ok && length > 0)
        _ok = EVP_DigestUpdate(_context, bytes, length) == 1;
    return _ok;
}

Data Sha512Digester::finish()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    bool ok = _ok && EVP_DigestFinal_ex(_context, digest, &length) == 1 && length == 64;
    _ok = false;
    return ok ? Data(digest, length) : Data();
}

} // namespace zkc
