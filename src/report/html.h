// Text helpers of the report page: table bytes as HTML text, numbers written out by hand (the same
// bytes on every system and C runtime), and DOI links.
#pragma once

#include <cstdint>
#include <string_view>

#include "tablestore/text.h"

namespace av {

// Table bytes as HTML text or attribute value: & < > " ' as character references, control bytes as
// blanks, bytes that form no UTF-8 character as U+FFFD, and a character cut at the end of the text
// (a field filled to its width) left out. Nothing else changes.
Text escapeHtml(std::string_view bytes);

// The same, cut after `maxChars` characters with an ellipsis.
Text escapeHtmlShort(std::string_view bytes, size_t maxChars);

// The number of characters the escaped text shows (UTF-8 characters, as escapeHtml counts them).
size_t shownChars(std::string_view bytes);

// The width in pixels that the text takes in a sans-serif font of `fontPx` pixels, rounded up: the
// advance widths of DejaVu Sans (wider than the other common sans-serif fonts, so a text measured
// here fits in any of them), East Asian characters one em each.
int64_t textWidth(std::string_view bytes, int64_t fontPx);

// The text escaped as escapeHtml does, cut with an ellipsis where it would pass `maxPx` pixels.
Text escapeHtmlFit(std::string_view bytes, int64_t maxPx, int64_t fontPx);

// Digits in groups of three: 1234567 gives "1,234,567".
Text groupDigits(int64_t n);

// Plain decimal digits, with a minus sign when negative.
Text digits(int64_t n);

// The link of a DOI: "https://doi.org/" and the DOI, every byte outside letters, digits and
// - . _ ~ / : ; ( ) percent-encoded, so that nothing in it can end the attribute or change the link.
Text doiLink(std::string_view doi);

}  // namespace av
