// Texts from outside the installer (the service's answers, the registry store's result text,
// the executable's own name) shown on a terminal. A terminal acts on control characters instead
// of showing them, so a stored text could retitle, clear or rewrite the user's terminal;
// toolkit-free.
#pragma once

#include <string>

namespace views {

// `text` with everything a terminal would act on written out as visible escapes, the rest
// (valid UTF-8, Chinese included) unchanged:
// - C0 controls (line ends and tabs included) and DEL as "\x1b" (two lower-case hex digits);
// - bytes that are not part of valid UTF-8 the same way, since an 8-bit terminal reads a lone
//   0x9B as the start of a control sequence;
// - C1 controls (U+0080 to U+009F) and the bidirectional embeddings, overrides and isolates
//   (U+202A to U+202E, U+2066 to U+2069), which reorder what follows them on screen, as
//   "\u009b" (four lower-case hex digits).
// A backslash stays a backslash: the escapes are for the eye, not to be read back.
std::string EscapeForTerminal(const std::string& text);

}  // namespace views
