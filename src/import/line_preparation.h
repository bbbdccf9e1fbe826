// The conversion of data.txt into data2.txt, one 100-byte chunk at a time.
//
// Each chunk is a 100-byte slice of data.txt as it is on disk (the last one shorter, possibly empty).
// The bytes of complete byte-order marks leave it: every EF BB BF wherever it stands (a mark that
// spans two chunks loses from each chunk its own bytes) and FF FE or FE FF as the first two bytes of
// the file. Line breaks become CR LF; a chunk without any line break ends with the cut marker "|||",
// CR LF and three blanks, so that the next chunk reads as a continuation line.
#pragma once

#include <string_view>

#include "tablestore/text.h"

namespace av {

constexpr int kChunkSize = 100;

// The bytes that one chunk contributes to data2.txt.
//   before:    up to two bytes of data.txt right before the chunk (empty for the first chunk)
//   chunk:     the chunk's bytes; fewer than kChunkSize makes it the last chunk
//   after:     the bytes of data.txt after the chunk, at least kChunkSize + 2 of them where the file
//              has them (the next chunk and the start of the one after)
//   fileStart: the chunk begins at the first byte of data.txt
Text convertChunk(std::string_view before, std::string_view chunk, std::string_view after, bool fileStart);

// The chunk's bytes that are not part of a complete byte-order mark (arguments as above).
Text withoutMarks(std::string_view before, std::string_view chunk, std::string_view after, bool fileStart);

}  // namespace av
