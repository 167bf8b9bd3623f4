#pragma once

namespace zkt {

// The glyph name PDF's WinAnsiEncoding gives a code; null where it gives
// none.
const char *winAnsiEncodingName(int code);

} // namespace zkt
