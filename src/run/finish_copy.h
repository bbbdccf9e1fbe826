// The last step of a network or an export written through the alternate capture into temp.txt.
#pragma once

#include <string_view>

namespace av {

// Copies temp.txt into the final file without its leading CR LF and its final end-of-file byte.
void finishCopy(std::string_view finalName);

}  // namespace av
