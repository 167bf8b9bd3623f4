#pragma once

#include <cstddef>

#include "core/base/Data.h"

struct evp_md_ctx_st;

namespace zkc {

// The SHA-512 digest of bytes handed in piece by piece, so that a file of any
// size is digested in the memory of one piece.
class Sha512Digester {
public:
    Sha512Digester();
    ~Sha512Digester();
    Sha512Digester(const Sha512Digester &) = delete;
    Sha512Digester &operator=(const Sha512Digester &) = delete;

    // False once anything failed; the digest is then never given.
    bool update(const void *bytes, size_t length);
    // The 64 bytes of the digest of everything handed in; empty data when a
    // step failed. The digester takes no more bytes afterwards.
    Data finish();

private:
    evp_md_ctx_st *_context = nullptr;
    bool _ok = false;
};

} // namespace zkc
