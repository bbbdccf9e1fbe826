// The byte rules of the term-list, citation-key and abstract pass: pure functions on texts, so
// that the pass reads like its steps and the rules can be tested on their own.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tablestore/text.h"

namespace av {

// Splits a stored list field (DE, ID or WC, blank-filled) into its terms, each cut to width bytes;
// the term at index i has the position i + 1. A field that is blank or begins with a blank or a
// control byte gives no terms. After each ";" one byte (the blank of "; ") is skipped, so a final
// ";" adds nothing, an empty part between two semicolons gives a blank term, and a ";" without a
// following blank loses the next term's first byte.
std::vector<Text> splitTermList(std::string_view stored, int64_t width);

// The author value of a person row without its commas: "Smith, JA" gives "Smith JA".
Text authorWithoutCommas(std::string_view au);

// The page of a citation key: bp, or pg when bp is blank.
Text citationPage(std::string_view bp, std::string_view pg);

// The citation key "author, year, SOURCE, Vvolume, Ppage" in the form of a cited reference.
// author is the first author already without commas (empty when the record has none).
Text citationKey(std::string_view author, std::string_view py, std::string_view j9, std::string_view vl,
                 std::string_view bp, std::string_view pg);

// The abstract line of a record: nr as stored, "| ", the abstract without "||| " and trailing
// blanks. Empty when the abstract is blank or begins with a blank or a control byte.
Text abstractLine(std::string_view nr, std::string_view abstract);

// One step of the abstract copy: buffer is the 512-byte block (unread tail blanks), read the number
// of bytes read into it. Returns the bytes to write; *last is set when the copy stops after them.
constexpr int64_t kAbstractBlock = 512;
Text abstractBlockOut(std::string_view buffer, int64_t read, bool first, bool* last);

// The pass's copy of the captured temp.txt into abstract.txt, block by block as abstractBlockOut
// says. A temp.txt that cannot be opened and an abstract.txt that cannot be created are raised to
// the error dialogue (Retry and Default allowed); a failed write raises "Write error".
void copyAbstracts();

// The whole copy applied to the bytes of a capture file: what abstract.txt receives.
Text abstractFileBytes(std::string_view capture);

}  // namespace av
