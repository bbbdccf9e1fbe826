// UTF-8 paths to the wide strings of the Win32 calls and back (Windows only).
#pragma once

#include <windows.h>

#include <string>

namespace av::sys {

// The first conversion, given no buffer, only returns the length needed; the second fills a string
// of that size. An empty path returns early because the Win32 call fails on a length of zero.
inline std::wstring widePath(const std::string& path) {
  if (path.empty()) return std::wstring();
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), &wide[0], n);
  return wide;
}

inline std::string narrowPath(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  // The source length was passed explicitly, so n counts no terminating zero.
  std::string path(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &path[0], n, nullptr, nullptr);
  return path;
}

}  // namespace av::sys
