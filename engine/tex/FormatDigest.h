#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zkt {

// A format file ends with a 64-bit digest of every byte before it (in the
// machine's byte order), so that a file damaged on disk is refused before
// the loader trusts any word of it. The digest finds damage, not intent: it
// is a fast mixing hash, not a cryptographic one.
inline constexpr size_t kFormatDigestSize = 8;

// `doneWith`, when given, is told every few megabytes how many bytes from
// the start were read (and need not stay in memory for the digest).
uint64_t formatDigest(std::string_view bytes, const std::function<void(size_t read)> &doneWith = nullptr);

// The bytes with their digest appended.
void appendFormatDigest(std::string &bytes);
// The same digest of bytes given a part at a time (a format written to its
// file as it is made): finish() gives formatDigest of all the parts one
// after another.
class FormatDigester {
public:
    FormatDigester();
    void add(std::string_view part);
    uint64_t finish() const;

private:
    void stripe(const unsigned char *p);
    uint64_t _lanes[4];
    unsigned char _pending[32];
    size_t _pendingSize = 0;
    uint64_t _total = 0;
};

// The bytes before the digest when the digest matches them; false (and
// `body` untouched) when the file is too short or the digest differs;
// `doneWith` as for formatDigest.
bool checkFormatDigest(std::string_view bytes, std::string_view &body,
                       const std::function<void(size_t read)> &doneWith = nullptr);

} // namespace zkt
