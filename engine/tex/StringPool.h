#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zkc {
class Reader;
class Writer;
template <typename... E>
class BaseError;
} // namespace zkc

namespace zkt {

// TeX's string pool: the characters of all strings and the start of each
// stored string. Both arrays grow on demand up to kLimit. The characters
// are kept a byte each while every code stored is below 256 (a format's
// pool is hundreds of thousands of them), and as 32-bit codes from the
// first code above.
class StringPool {
public:
    static constexpr int64_t kLimit = 67108862; // 2^26 - 2
    static constexpr int32_t kSlack = 2048;

    int32_t pool_ptr = 0;
    int32_t str_ptr = 0;
    // The number of the string whose start is stringStart(0): 0, or 65535
    // when the character codes are Unicode's and the strings of single
    // characters are not stored.
    int32_t firstStringNumber = 0;

    // Room for n more strings / n more characters; the overflow handler is
    // called (and must not return) when a limit would be passed.
    void ensureStartsCapacity(int64_t n);
    void ensureCharactersCapacity(int64_t n);
    void setOverflowHandler(std::function<void(const std::string &)> handler) { overflow = std::move(handler); }

    int32_t characterAt(int32_t position) const
    {
        // The bytes are held only while the pool is narrow (the first read
        // tells the width without a flag of its own).
        const uint8_t *bytes = narrowCharacters.data();
        return bytes ? int32_t(bytes[position]) : wideCharacters[size_t(position)];
    }
    void setCharacterAt(int32_t position, int32_t code)
    {
        if (!wide && uint32_t(code) < 256) [[likely]] {
            narrowCharacters[size_t(position)] = uint8_t(code);
            return;
        }
        setWideCharacterAt(position, code);
    }
    int32_t &stringStart(int32_t index) { return starts[size_t(index)]; }
    void resize(size_t characterCount, size_t startCount);

    std::vector<int32_t> &rawStarts() { return starts; }
    // The characters' storage: `count` of them from characterBytes(), each
    // characterWidth() bytes wide (1, or 4 once a code above 255 was
    // stored), in the machine's order.
    bool isWide() const { return wide; }
    size_t characterWidth() const { return wide ? sizeof(int32_t) : 1; }
    size_t characterCount() const { return wide ? wideCharacters.size() : narrowCharacters.size(); }
    const void *characterBytes() const
    {
        return wide ? static_cast<const void *>(wideCharacters.data()) : narrowCharacters.data();
    }
    // The bytes held for characters, used or not.
    size_t characterStorageBytes() const
    {
        return narrowCharacters.capacity() + wideCharacters.capacity() * sizeof(int32_t);
    }
    // Makes the storage `count` zeroed characters of the given width (as
    // isWide() tells it) and gives its bytes to be filled; storage of that
    // width already held is kept.
    void *resetCharacters(bool wideCodes, size_t count);
    // Replaces the characters by `count` codes that `take` gives, up to
    // 4096 at a time (false when it cannot), followed by `slack` zeroes;
    // the pool is left as it was when `take` fails.
    bool takeCharacters(size_t count, size_t slack, const std::function<bool(int32_t *, size_t)> &take);

    void clear();
    // Gives the pool's storage back once no string will be read again (the
    // engine's last job has ended); the pool is empty afterwards.
    void releaseStorage();

    // Writes pool_ptr, str_ptr, the characters in use (as 32-bit codes) and
    // the starts of the strings made so far; reading checks both counts
    // against the pool's limit and against each other before anything is
    // read.
    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
    std::shared_ptr<zkc::BaseError<>> restoreFrom(zkc::Reader &reader);

private:
    // Stores the codes as 32-bit ones from now on, then `code` at
    // `position`.
    void setWideCharacterAt(int32_t position, int32_t code);

    bool wide = false;
    std::vector<uint8_t> narrowCharacters;
    std::vector<int32_t> wideCharacters;
    std::vector<int32_t> starts;
    std::function<void(const std::string &)> overflow;
};

} // namespace zkt
