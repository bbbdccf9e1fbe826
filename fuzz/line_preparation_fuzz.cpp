// Fuzz target of the line preparation: the input is data.txt as bytes, cut into 100-byte chunks as
// the conversion reads them. The prepared lines must keep the promises the line table relies on:
// every LF follows a CR, and no line is longer than the 210 bytes that a line-table row takes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "import/line_preparation.h"

namespace {

void fail(const char* what, const std::string& out, size_t at) {
  std::fprintf(stderr, "%s at byte %zu of %zu\n", what, at, out.size());
  std::abort();
}

void checkPrepared(const std::string& out) {
  size_t lineStart = 0;
  for (size_t k = 0; k < out.size(); ++k) {
    if (out[k] != '\n') continue;
    if (k == 0 || out[k - 1] != '\r') fail("LF without CR", out, k);
    if (k - 1 - lineStart > 210) fail("line longer than 210 bytes", out, k);
    lineStart = k + 1;
  }
  if (out.size() - lineStart > 210) fail("last line longer than 210 bytes", out, out.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  std::string out;
  for (size_t pos = 0;; pos += av::kChunkSize) {
    const size_t from = pos < 2 ? 0 : pos - 2;
    const std::string_view before = file.substr(from, pos - from);
    const std::string_view chunk = pos < size ? file.substr(pos, av::kChunkSize) : std::string_view();
    const std::string_view after = pos + chunk.size() < size ? file.substr(pos + chunk.size()) : std::string_view();
    out += av::convertChunk(before, chunk, after, pos == 0);
    if (chunk.size() < static_cast<size_t>(av::kChunkSize)) break;
  }
  checkPrepared(out);
  return 0;
}
