// File names as the program's steps give them: the folder part ends at the last separator, "/" or
// "\" on every system (on Windows either one separates; CURDIR trims the same two), and the
// extension is the last part's text from its last "." on.
#pragma once

#include <string>
#include <string_view>

namespace av {

inline bool isSeparator(char c) { return c == '/' || c == '\\'; }
// True when the last part of the name holds a ".".
bool hasExtension(std::string_view name);
// The name with ext (".dbf", ".txt", ...) added when it has no extension.
std::string withExtension(std::string_view name, std::string_view ext);
// The name without its extension (the folder part kept).
std::string_view withoutExtension(std::string_view name);
// The last part of the name: without its folder part.
std::string_view lastPart(std::string_view name);

}  // namespace av
