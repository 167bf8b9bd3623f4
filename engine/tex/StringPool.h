#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zkc {
class Reader;
class Writer;
template <typename... E> class BaseError;
} // namespace zkc

namespace zkt {

// TeX's string pool: the characters of all strings as 32-bit codes and the
// start of each stored string. Both arrays grow on demand up to kLimit.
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

    int32_t characterAt(int32_t position) const { return characters[size_t(position)]; }
    void setCharacterAt(int32_t position, int32_t code) { characters[size_t(position)] = code; }
    int32_t &stringStart(int32_t index) { return starts[size_t(index)]; }
    void resize(size_t characterCount, size_t startCount);

    std::vector<int32_t> &rawCharacters() { return characters; }
    std::vector<int32_t> &rawStarts() { return starts; }

    void clear();
    // Gives the pool's storage back once no string will be read again (the
    // engine's last job has ended); the pool is empty afterwards.
    void releaseStorage();

    // Writes pool_ptr, str_ptr, the characters in use and the starts of the
    // strings made so far; reading checks both counts against the pool's
    // limit and against each other before anything is read.
    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
    std::shared_ptr<zkc::BaseError<>> restoreFrom(zkc::Reader &reader);

private:
    std::vector<int32_t> characters;
    std::vector<int32_t> starts;
    std::function<void(const std::string &)> overflow;
};

} // namespace zkt
