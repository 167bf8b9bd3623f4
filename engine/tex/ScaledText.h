#pragma once

#include <cstdint>
#include <string>

namespace zkt {

// A dimension of `s` scaled points in points as TeX prints it: the shortest
// decimal that reads back as the same value, with at least one digit after
// the point ("1.0", "-0.5", "3.99994").
std::string scaledText(int32_t s);

} // namespace zkt
