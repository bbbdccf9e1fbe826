/*
 * Splits names by their text alone, without asking the file system; the extension functions share
 * extensionAt and so agree on where an extension starts.
 */
#include "tablestore/file_names.h"

namespace av {

namespace {

constexpr std::string_view kSeparators = "/\\";

// The position of the extension's ".", npos when the name has no extension.
size_t extensionAt(std::string_view name) {
  const size_t dot = name.rfind('.');
  const size_t separator = name.find_last_of(kSeparators);
  // A dot in a folder's name does not count: "a.b/c" has its dot at 1, its separator at 3.
  if (dot == std::string_view::npos || (separator != std::string_view::npos && dot < separator)) {
    return std::string_view::npos;
  }
  return dot;
}

}  // namespace

bool hasExtension(std::string_view name) { return extensionAt(name) != std::string_view::npos; }

std::string withExtension(std::string_view name, std::string_view ext) {
  std::string result(name);
  // A bare closing dot counts as an extension, so "x." stays unchanged.
  if (!hasExtension(name)) result += ext;
  return result;
}

// With npos, substr keeps the whole name. The view points into the caller's characters, which must
// outlive it.
std::string_view withoutExtension(std::string_view name) { return name.substr(0, extensionAt(name)); }

std::string_view lastPart(std::string_view name) {
  const size_t separator = name.find_last_of(kSeparators);
  return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

}  // namespace av
