#pragma once

// A reader of the property lists that tftopl and vftovp print: nested
// parenthesised lists of atoms, and the typed values inside them.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace zkt::test {

struct PLNode {
    std::string atom; // empty for a list
    std::vector<PLNode> items;
    bool isList() const { return atom.empty(); }
    const std::string &head() const
    {
        static const std::string none;
        return !items.empty() && !items[0].isList() ? items[0].atom : none;
    }
};

inline std::vector<PLNode> parsePropertyList(const std::string &text)
{
    std::vector<PLNode> stack(1);
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '(') {
            stack.emplace_back();
            i++;
        } else if (c == ')') {
            if (stack.size() > 1) {
                PLNode done = std::move(stack.back());
                stack.pop_back();
                stack.back().items.push_back(std::move(done));
            }
            i++;
        } else if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            i++;
        } else {
            size_t j = i;
            while (j < text.size() && text[j] != ' ' && text[j] != '\n' && text[j] != '(' && text[j] != ')')
                j++;
            PLNode atom;
            atom.atom = text.substr(i, j - i);
            stack.back().items.push_back(std::move(atom));
            i = j;
        }
    }
    // Moved out: a copy of the whole tree cost as much as the reading.
    return std::move(stack[0].items);
}

// The number given by the type atom at items[k] and the value after it:
// C (a character), O (octal), D (decimal), H (hexadecimal), R (a real
// number, returned as a fix_word: 2^20 units). `ok` turns false for other
// forms.
inline int64_t plValue(const std::vector<PLNode> &items, size_t k, bool &ok)
{
    if (k + 1 >= items.size() || items[k].isList() || items[k + 1].isList()) {
        ok = false;
        return 0;
    }
    const std::string &type = items[k].atom;
    const std::string &value = items[k + 1].atom;
    if (type == "C")
        return (unsigned char)value[0];
    if (type == "O")
        return std::strtoll(value.c_str(), nullptr, 8);
    if (type == "D")
        return std::strtoll(value.c_str(), nullptr, 10);
    if (type == "H")
        return std::strtoll(value.c_str(), nullptr, 16);
    if (type == "R")
        return std::llround(std::strtold(value.c_str(), nullptr) * 1048576.0L);
    ok = false;
    return 0;
}

} // namespace zkt::test
