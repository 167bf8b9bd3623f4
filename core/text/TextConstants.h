#pragma once

#include <locale.h>

namespace zkc::textdetail {

// What the searches answer when nothing is found.
constexpr unsigned long long kNotFound = (unsigned long long)-1;

// The C locale, made once: numbers read and written under it never take the
// user's decimal comma or digit grouping (core/text/Format.cpp).
locale_t cLocale();

} // namespace zkc::textdetail
