#pragma once

#include "collab/commit/Commit.h"
#include "core/base/Data.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "core/files/FilesTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace collabtest {

// The binary form of a commit as bytes.
inline std::vector<uint8_t> bytesOf(const qdc::Commit &commit)
{
    auto data = std::make_shared<zkc::Data>();
    zkc::DataWriter writer;
    writer.init(data);
    EXPECT_EQ(commit.serialiseTo(writer), nullptr);
    return std::vector<uint8_t>(data->bytes(), data->bytes() + data->length());
}

// Reads a commit from exactly these bytes.
inline std::shared_ptr<zkc::BaseError<>> readCommit(const std::vector<uint8_t> &bytes, qdc::Commit &commit)
{
    zkc::BytesReader reader;
    reader.init(bytes.data(), bytes.size());
    return commit.deserialiseFrom(reader);
}

inline std::string messageOf(const std::shared_ptr<zkc::BaseError<>> &error)
{
    return error ? error->message.stdString() : std::string("(no error)");
}

// A string of code points.
inline zkc::String codepoints(const std::u32string &text)
{
    zkc::String string;
    for (char32_t c : text)
        string.appendCodepoint(c);
    return string;
}

// A random text over a small alphabet that mixes ASCII, BMP and astral code
// points, so that repeats are frequent and lengths are never UTF-16 units.
inline zkc::String randomText(std::mt19937 &random, size_t maximumLength)
{
    static const char32_t alphabet[] = {U'a', U'b', U'c', U'\n', U'\u00e9', U'\U0001F600', U'\U00010348'};
    std::uniform_int_distribution<size_t> length(0, maximumLength);
    std::uniform_int_distribution<size_t> pick(0, std::size(alphabet) - 1);
    zkc::String text;
    for (size_t n = length(random); n > 0; --n)
        text.appendCodepoint(alphabet[pick(random)]);
    return text;
}

inline std::string shellQuoted(const std::string &text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

} // namespace collabtest

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace collabtest {

// Runs `body` where file modes hold: in a child process as the user nobody
// when the tests run as the super-user (whose rights ignore modes), else
// directly. Returns what the body returns, or -1 when the child failed.
inline int runUnprivileged(const std::function<int()> &body)
{
    if (geteuid() != 0)
        return body();
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(120);
        int result = body();
        fflush(nullptr);
        _exit(result);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace collabtest
