// The report's pictures as SVG text, drawn from plain values: every coordinate is an integer, so
// the bytes are the same on every system. Colours are of the Okabe-Ito palette, which readers with
// any common colour-vision deficiency keep apart.
#pragma once

#include <cstdint>
#include <vector>

#include "tablestore/text.h"

namespace av {

namespace colours {
inline constexpr const char* kBar = "#0072B2";     // blue
inline constexpr const char* kAccent = "#D55E00";  // vermillion
inline constexpr const char* kNode = "#56B4E9";    // sky blue
inline constexpr const char* kInk = "#222222";
inline constexpr const char* kGrid = "#D0D0D0";
}  // namespace colours

struct Bar {
  Text label;  // table bytes, escaped by the chart
  int64_t value = 0;
};

// A horizontal bar chart: one row per bar, top to bottom, its label on the left and its value at the
// bar's end; a value axis with ticks below. Long labels are cut in the picture (the full text is
// the bar's tooltip).
Text horizontalBarChart(std::string_view title, std::string_view valueAxis, const std::vector<Bar>& bars);

struct YearCount {
  int64_t year = 0;
  int64_t count = 0;
};

// A column chart of the records per year, from the first year to the last, years without records
// included; years ascending, none of them 0.
Text yearChart(std::string_view title, const std::vector<YearCount>& years);

// Tick marks for an axis from 0 to at least `highest`: a step of 1, 2 or 5 times a power of ten,
// chosen so that there are at most `maxTicks` steps, and the axis end (a multiple of the step).
struct Ticks {
  int64_t step = 1;
  int64_t end = 1;
};
Ticks ticksFor(int64_t highest, int64_t maxTicks);

// The integer square root: the largest r with r * r <= v (0 for v <= 0), so that sizes drawn from a
// square root need no floating value formatted.
int64_t isqrt(int64_t v);

}  // namespace av
