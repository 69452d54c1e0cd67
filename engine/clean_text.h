// Text from other people, made safe to show on one line or print to a
// terminal: chat lines, player names, anything a server relays. What goes:
// line breaks (LF, CR, U+0085, U+2028, U+2029), every other C0 and C1
// control character (so no terminal escape sequence survives) and DEL, the
// bidirectional embeddings, overrides and isolates (U+202A-U+202E,
// U+2066-U+2069) that would reorder the rest of a line, and bytes that are
// not UTF-8. Everything else is kept as it is.
#pragma once

#include <string>
#include <string_view>

namespace Engine {

std::string cleanLine(std::string_view text);

// Whether text holds anything a name must not: control characters, line
// breaks, direction marks and overrides, or characters that show nothing
// (zero-width spaces and joiners, soft hyphens, variation selectors, tags,
// fillers), or white space other than a plain space, or spaces at either end.
bool unfitForName(std::string_view text);

}  // namespace Engine
