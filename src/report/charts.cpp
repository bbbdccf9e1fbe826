// Bar and column charts as SVG.
#include "report/charts.h"

#include <algorithm>

#include "report/html.h"

namespace av {
namespace {

Text num(int64_t n) { return digits(n); }

// Escapes the title itself, so callers pass it raw. The svg element stays open: each chart appends
// its parts and then the closing tag.
Text svgOpen(int64_t width, int64_t height, std::string_view title) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" + num(height) +
         "\" viewBox=\"0 0 " + num(width) + " " + num(height) + "\" role=\"img\" aria-label=\"" + escapeHtml(title) +
         "\">\n<title>" + escapeHtml(title) + "</title>\n";
}

// The content goes in as it stands, so a caller with table text must escape it first; digits need
// no escaping.
Text text(int64_t x, int64_t y, std::string_view anchor, std::string_view cls, std::string_view content) {
  return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + Text(anchor) + "\" class=\"" + Text(cls) +
         "\">" + Text(content) + "</text>\n";
}

Text line(int64_t x1, int64_t y1, int64_t x2, int64_t y2, std::string_view colour) {
  return "<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" + num(y2) + "\" stroke=\"" +
         Text(colour) + "\"/>\n";
}

// The tip is inserted unescaped, as in text(); the bar chart therefore escapes its label before
// building the tip.
Text rect(int64_t x, int64_t y, int64_t w, int64_t h, std::string_view colour, std::string_view tip) {
  return "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) + "\" height=\"" + num(h) + "\" fill=\"" +
         Text(colour) + "\"><title>" + Text(tip) + "</title></rect>\n";
}

// Pixels for value v on an axis of `length` pixels that ends at `end`.
int64_t scaled(int64_t v, int64_t end, int64_t length) { return end > 0 ? v * length / end : 0; }

}  // namespace

// Tries 1, 2, 5, 10, 20, 50 and so on upwards, so the first step that fits is the smallest. For
// highest 37 and maxTicks 5, the steps 1, 2 and 5 need 37, 19 and 8 intervals; 10 needs 4, which
// gives step 10 and end 40.
Ticks ticksFor(int64_t highest, int64_t maxTicks) {
  // Keeps step and end at 1 or more even for a chart without data, so the callers' loops over the
  // ticks advance and end.
  if (highest < 1) highest = 1;
  if (maxTicks < 1) maxTicks = 1;
  int64_t power = 1;
  for (;;) {
    for (const int64_t m : {1, 2, 5}) {
      const int64_t step = m * power;
      const int64_t steps = (highest + step - 1) / step;
      if (steps <= maxTicks) return Ticks{step, steps * step};
    }
    power *= 10;
  }
}

// Doubles r until its square exceeds v, then halves the interval between the last two powers of
// two. For v = 30, r stops at 8, the search runs between 4 and 8, and the result is 5.
int64_t isqrt(int64_t v) {
  if (v <= 0) return 0;
  int64_t r = 1;
  while (r <= v / r) r *= 2;
  // From here lo * lo <= v < hi * hi holds, and lo is at least 1 because the doubling runs at
  // least once for v >= 1.
  int64_t lo = r / 2, hi = r;
  while (lo + 1 < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    // Same test as mid * mid <= v, but the division cannot overflow.
    if (mid <= v / mid) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

Text horizontalBarChart(std::string_view title, std::string_view valueAxis, const std::vector<Bar>& bars) {
  // Each bar has its label on the line above it, across the whole width, so that long labels keep
  // room and the picture stays narrow enough for a phone.
  constexpr int64_t kWidth = 470, kLeft = 8, kRight = 62, kRow = 38, kTop = 40, kLabelFont = 12;
  // 400 pixels; the right margin is left for the value printed after the longest bar.
  constexpr int64_t kBarArea = kWidth - kLeft - kRight;
  int64_t highest = 0;
  for (const Bar& b : bars) highest = std::max(highest, b.value);
  // The axis end is never below the highest value, so no bar outgrows its area: with a highest
  // value of 37 the end is 40 and that bar takes 370 pixels.
  const Ticks ticks = ticksFor(highest, 5);
  const int64_t rows = static_cast<int64_t>(bars.size());
  const int64_t axisY = kTop + rows * kRow + 4;
  const int64_t height = axisY + 46;
  Text svg = svgOpen(kWidth, height, title);
  svg += text(kWidth / 2, 22, "middle", "title", escapeHtmlFit(title, kWidth - 8, 15));
  for (int64_t t = 0; t <= ticks.end; t += ticks.step) {
    const int64_t x = kLeft + scaled(t, ticks.end, kBarArea);
    // Drawn before the bars, since SVG paints later elements over earlier ones.
    svg += line(x, kTop + 18, x, axisY, colours::kGrid);
    svg += text(x, axisY + 16, t == 0 ? "start" : "middle", "tick", groupDigits(t));
  }
  for (int64_t i = 0; i < rows; ++i) {
    const Bar& b = bars[static_cast<size_t>(i)];
    const int64_t y = kTop + i * kRow;
    // A positive value too small for the scale still gets one pixel, so it differs from zero.
    const int64_t length = std::max<int64_t>(scaled(b.value, ticks.end, kBarArea), b.value > 0 ? 1 : 0);
    const Text tip = escapeHtml(b.label) + ": " + groupDigits(b.value);
    svg += "<text x=\"" + num(kLeft) + "\" y=\"" + num(y + 14) + "\" class=\"label\"><title>" + tip + "</title>" +
           escapeHtmlFit(b.label, kWidth - kLeft - 4, kLabelFont) + "</text>\n";
    svg += rect(kLeft, y + 19, length, 14, colours::kBar, tip);
    svg += text(kLeft + length + 5, y + 31, "start", "value", groupDigits(b.value));
  }
  svg += line(kLeft, axisY, kLeft + kBarArea, axisY, colours::kInk);
  svg += text(kLeft + kBarArea / 2, axisY + 36, "middle", "axis", escapeHtml(valueAxis));
  return svg + "</svg>\n";
}

Text yearChart(std::string_view title, const std::vector<YearCount>& years) {
  constexpr int64_t kAxis = 70, kTop = 40, kPlotHeight = 220, kRight = 20;
  const int64_t first = years.empty() ? 0 : years.front().year;
  const int64_t last = years.empty() ? 0 : years.back().year;
  const int64_t span = last - first + 1;
  // About 560 pixels are shared among the years: 20 years get 28 pixels each, while 300 years are
  // held at 3 and widen the plot to 900.
  const int64_t column = std::clamp<int64_t>(560 / std::max<int64_t>(span, 1), 3, 40);
  int64_t highest = 0;
  for (const YearCount& y : years) highest = std::max(highest, y.count);
  const Ticks ticks = ticksFor(highest, 5);
  const int64_t plotWidth = span * column;
  // A few years make a narrow plot; the picture keeps room for its title and centres the plot.
  const int64_t width = std::max<int64_t>(kAxis + plotWidth + kRight, 400);
  // Five years make a plot of 200 pixels in a picture of 400; the spare 110 are halved, so the
  // plot starts at 125.
  const int64_t left = kAxis + (width - kAxis - plotWidth - kRight) / 2;
  const int64_t baseY = kTop + kPlotHeight;
  const int64_t height = baseY + 56;
  Text svg = svgOpen(width, height, title);
  svg += text(width / 2, 22, "middle", "title", escapeHtml(title));
  for (int64_t t = 0; t <= ticks.end; t += ticks.step) {
    // SVG's y grows downwards, so heights are subtracted from the base line.
    const int64_t y = baseY - scaled(t, ticks.end, kPlotHeight);
    svg += line(left - 4, y, left + plotWidth, y, colours::kGrid);
    svg += text(left - 8, y + 4, "end", "tick", groupDigits(t));
  }
  for (const YearCount& y : years) {
    if (y.count == 0) continue;  // an empty year keeps its place on the axis, and needs no bytes
    const int64_t x = left + (y.year - first) * column;
    const int64_t h = std::max<int64_t>(scaled(y.count, ticks.end, kPlotHeight), y.count > 0 ? 1 : 0);
    // Narrow columns touch, because a gap on both sides would leave just one of 3 pixels.
    const int64_t gap = column >= 6 ? 1 : 0;
    svg += rect(x + gap, baseY - h, column - 2 * gap, h, colours::kBar, digits(y.year) + ": " + groupDigits(y.count));
  }
  // A year label every few columns, so that labels of four digits never overlap (at least 40 px apart).
  const int64_t every = ticksFor((40 + column - 1) / column, 1).step;
  for (int64_t year = first; year <= last; ++year) {
    if (year % every != 0 && year != first) continue;
    // The first year is labelled even off the step, so a regular label too close to it is dropped.
    // With 28-pixel columns from 1999 and a step of 2, 2000 is skipped and 2002 is the next label.
    if (year != first && year - first < every && (year - first) * column < 40) continue;
    const int64_t x = left + (year - first) * column + column / 2;
    svg += line(x, baseY, x, baseY + 4, colours::kInk);
    svg += text(x, baseY + 18, "middle", "tick", digits(year));
  }
  svg += line(left, baseY, left + plotWidth, baseY, colours::kInk);
  svg += text(left + plotWidth / 2, baseY + 42, "middle", "axis", "year of publication (PY)");
  // Position and rotation centre must be the same point, so that the label turns in place.
  const Text axisX = num(left - 54), axisY = num(kTop + kPlotHeight / 2);
  svg += "<text x=\"" + axisX + "\" y=\"" + axisY + "\" text-anchor=\"middle\" class=\"axis\" transform=\"rotate(-90 " +
         axisX + " " + axisY + ")\">records</text>\n";
  return svg + "</svg>\n";
}

}  // namespace av
