// A whole file as bytes, for tests; empty when it cannot be read.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace av {

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A copy of an export whose accession numbers carry the copy's number ("UT WOS:7-000..."), so that
// copies joined into one file are distinct records and none is left out as a repeat.
inline std::string numberedCopy(std::string text, int copy) {
  const std::string tag = "\nUT WOS:";
  const std::string mark = std::to_string(copy) + "-";
  for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + tag.size())) {
    text.insert(at + tag.size(), mark);
  }
  return text;
}

}  // namespace av
