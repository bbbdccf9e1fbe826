// The SVG of a science map and the table of its clusters.
#include "report/map_drawing.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "report/charts.h"
#include "report/html.h"

namespace av {
namespace {

// A title strip of 30 pixels lies at the top; the plot below it is inset by 36 on each side, which
// leaves 688 by 498. The inset exceeds kMaxRadius, so a circle centred on the plot's edge still
// lies inside the picture.
constexpr int64_t kWidth = 760, kHeight = 600, kMargin = 36, kTitle = 30;
constexpr int64_t kMinRadius = 3, kMaxRadius = 18;
constexpr int64_t kLabelWidth = 180;  // a label longer than this is cut

Text num(int64_t n) { return digits(n); }

// Centre and radius of one drawn item in whole pixels; spots[k] belongs to items[drawn[k]].
struct Spot {
  int64_t x = 0;
  int64_t y = 0;
  int64_t r = 0;
};

// A rectangle with y growing downwards, so top is the smaller value. The strict comparisons let
// two boxes share an edge without counting as overlapping.
struct Box {
  int64_t left, top, right, bottom;
  bool overlaps(const Box& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
};

// Pixels for the drawn items: their positions scaled to fill the plot (the same scale on both axes,
// y upwards as maps are read), and radii whose area grows with the count.
// A coordinate of the layout, or 0 for one that is not a finite number.
double finite(double v) { return std::isfinite(v) ? v : 0.0; }

// Needs at least one drawn index, as drawn[0] starts the ranges. Coordinates that are not finite
// count as 0, so a single one cannot spoil the scale of the whole map.
std::vector<Spot> spotsFor(const std::vector<maps::MapItem>& items, const std::vector<size_t>& drawn) {
  double minX = finite(items[drawn[0]].at.x), maxX = minX, minY = finite(items[drawn[0]].at.y), maxY = minY;
  // Starts at 1 so that the division for the radius holds when all counts are zero.
  int64_t highest = 1;
  for (const size_t i : drawn) {
    minX = std::min(minX, finite(items[i].at.x));
    maxX = std::max(maxX, finite(items[i].at.x));
    minY = std::min(minY, finite(items[i].at.y));
    maxY = std::max(maxY, finite(items[i].at.y));
    highest = std::max(highest, items[i].count);
  }
  const double plotW = static_cast<double>(kWidth - 2 * kMargin);
  const double plotH = static_cast<double>(kHeight - kTitle - 2 * kMargin);
  const double spanX = maxX - minX, spanY = maxY - minY;
  // Stays 0 when all positions coincide, which puts them all at the centre. Otherwise the tighter
  // axis decides: spans 2 and 1 give min(688 / 2, 498 / 1) = 344. An axis without extent borrows
  // the other's quotient, so nothing is divided by zero.
  double scale = 0;
  if (spanX > 0 || spanY > 0) {
    scale = std::min(spanX > 0 ? plotW / spanX : plotH / spanY, spanY > 0 ? plotH / spanY : plotW / spanX);
  }
  const double midX = (minX + maxX) / 2, midY = (minY + maxY) / 2;
  std::vector<Spot> spots;
  for (const size_t i : drawn) {
    Spot s;
    s.x = kWidth / 2 + static_cast<int64_t>(std::llround((finite(items[i].at.x) - midX) * scale));
    s.y = kTitle + (kHeight - kTitle) / 2 - static_cast<int64_t>(std::llround((finite(items[i].at.y) - midY) * scale));
    const int64_t count = std::max<int64_t>(0, items[i].count);
    // With a highest count of 100, a count of 25 gives 225 * 25 / 100 = 56, root 7, radius 10; the
    // highest itself gives 3 + 15 = 18.
    s.r =
        kMinRadius + isqrt((kMaxRadius - kMinRadius) * (kMaxRadius - kMinRadius) * std::min(count, highest) / highest);
    spots.push_back(s);
  }
  return spots;
}

// The strongest links among the drawn items (positions in drawn), equal weights in link order.
std::vector<maps::Edge> linksToDraw(const maps::MapSummary& map, const std::vector<size_t>& drawn) {
  // From item index to position in drawn, -1 for an item left out.
  std::vector<int32_t> slot(map.items.size(), -1);
  for (size_t k = 0; k < drawn.size(); ++k) slot[drawn[k]] = static_cast<int32_t>(k);
  std::vector<maps::Edge> links;
  for (const maps::Edge& e : map.links) {
    if (e.a < 0 || e.b < 0 || static_cast<size_t>(e.a) >= slot.size() || static_cast<size_t>(e.b) >= slot.size()) {
      continue;
    }
    const int32_t a = slot[static_cast<size_t>(e.a)], b = slot[static_cast<size_t>(e.b)];
    // The new edge holds positions in drawn, not item indexes, so mapSvg can look its ends up in
    // spots directly.
    if (a >= 0 && b >= 0 && a != b) links.push_back(maps::Edge{a, b, e.weight});
  }
  std::stable_sort(links.begin(), links.end(),
                   [](const maps::Edge& x, const maps::Edge& y) { return x.weight > y.weight; });
  if (links.size() > kMapLinksDrawn) links.resize(kMapLinksDrawn);
  return links;
}

// Labels of the largest items first, each below its circle, or above or beside it where that is
// taken; a label that finds no free room inside the picture is left out (the circle's tooltip and
// the table of clusters still name it).
Text labels(const std::vector<maps::MapItem>& items, const std::vector<size_t>& drawn, const std::vector<Spot>& spots) {
  std::vector<Box> taken;
  Text out;
  const size_t tries = std::min(drawn.size(), kMapLabels);
  for (size_t k = 0; k < tries; ++k) {
    const Text& label = items[drawn[k]].label;
    // The page's style sheet has a class for each of these sizes (f14, f12, f11); a size without
    // one would be drawn unlike it was measured.
    const int64_t font = k < 5 ? 14 : k < 15 ? 12 : 11;
    const int64_t w = std::min(textWidth(label, font), kLabelWidth);
    const Spot& s = spots[k];
    // Below, above and right of the circle, in order of preference. For a spot at (380, 315) with
    // radius 18, w 100 and font 14, the first box runs from 330 to 431 across and from 334 to 351
    // down.
    const Box candidates[] = {
        {s.x - w / 2, s.y + s.r + 1, s.x + w / 2 + 1, s.y + s.r + font + 4},
        {s.x - w / 2, s.y - s.r - font - 4, s.x + w / 2 + 1, s.y - s.r - 1},
        {s.x + s.r + 3, s.y - font / 2 - 2, s.x + s.r + 4 + w, s.y + font / 2 + 2},
    };
    for (const Box& b : candidates) {
      if (b.left < 2 || b.right > kWidth - 2 || b.top < kTitle || b.bottom > kHeight - 2) continue;
      if (std::any_of(taken.begin(), taken.end(), [&b](const Box& t) { return t.overlaps(b); })) continue;
      taken.push_back(b);
      // SVG places text by its baseline, so 4 pixels of the box stay free beneath it for
      // descenders. The text is cut at the same kLabelWidth that capped w.
      out += "<text x=\"" + num(b.left) + "\" y=\"" + num(b.bottom - 4) + "\" class=\"maplabel f" + num(font) + "\">" +
             escapeHtmlFit(label, kLabelWidth, font) + "</text>\n";
      break;
    }
  }
  return out;
}

}  // namespace

std::vector<size_t> itemsToDraw(const std::vector<maps::MapItem>& items, size_t limit) {
  std::vector<size_t> order(items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&items](size_t a, size_t b) { return items[a].count > items[b].count; });
  if (order.size() > limit) order.resize(limit);
  return order;
}

const char* clusterColour(int32_t c) {
  // Okabe-Ito, the yellow darkened so that it shows on white.
  static const char* const kColours[kClusterColours] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7",
                                                        "#E69F00", "#56B4E9", "#B8A600", "#000000"};
  // The range test guards the table: 1 reads entry 0, 8 reads entry 7, and 0, negative or higher
  // numbers are grey. The page's style sheet repeats these colours as c1 to c8 for the swatches,
  // so both must change together.
  return c >= 1 && c <= kClusterColours ? kColours[c - 1] : "#9A9A9A";
}

// SVG paints in document order, so background, links, circles and labels are appended from back to
// front.
Text mapSvg(const maps::MapSummary& map) {
  const std::vector<size_t> drawn = itemsToDraw(map.items, kMapItemsDrawn);
  const std::vector<Spot> spots = spotsFor(map.items, drawn);
  const Text title = escapeHtml(map.title);
  Text svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kWidth) + "\" height=\"" + num(kHeight) +
             "\" viewBox=\"0 0 " + num(kWidth) + " " + num(kHeight) + "\" role=\"img\" aria-label=\"" + title +
             "\" class=\"map\">\n<title>" + title + "</title>\n";
  svg += "<rect x=\"0\" y=\"0\" width=\"" + num(kWidth) + "\" height=\"" + num(kHeight) +
         "\" fill=\"#FCFCFC\" stroke=\"" + colours::kGrid + "\"/>\n";
  svg += "<text x=\"" + num(kWidth / 2) + "\" y=\"20\" text-anchor=\"middle\" class=\"title\">" +
         escapeHtmlFit(map.title, kWidth - 20, 15) + "</text>\n";
  svg += "<g stroke=\"#7A7A7A\" stroke-opacity=\"0.28\" stroke-width=\"1\">\n";
  for (const maps::Edge& e : linksToDraw(map, drawn)) {
    const Spot& a = spots[static_cast<size_t>(e.a)];
    const Spot& b = spots[static_cast<size_t>(e.b)];
    svg += "<line x1=\"" + num(a.x) + "\" y1=\"" + num(a.y) + "\" x2=\"" + num(b.x) + "\" y2=\"" + num(b.y) + "\"/>\n";
  }
  svg += "</g>\n<g fill-opacity=\"0.82\" stroke=\"#FFFFFF\" stroke-width=\"1\">\n";
  // Largest circles first, so that a smaller one is painted over a larger one and its tooltip
  // stays in reach.
  for (size_t k = 0; k < drawn.size(); ++k) {
    const maps::MapItem& item = map.items[drawn[k]];
    svg += "<circle class=\"item\" cx=\"" + num(spots[k].x) + "\" cy=\"" + num(spots[k].y) + "\" r=\"" +
           num(spots[k].r) + "\" fill=\"" + clusterColour(item.cluster) + "\"><title>" + escapeHtml(item.label) + ": " +
           groupDigits(item.count) + " " + escapeHtml(map.countName) + ", cluster " + num(item.cluster) +
           "</title></circle>\n";
  }
  svg += "</g>\n" + labels(map.items, drawn, spots);
  return svg + "</svg>\n";
}

Text clusterTable(const maps::MapSummary& map) {
  std::map<int32_t, std::vector<size_t>> members;  // by cluster, the largest count first
  // Takes every item, not just those drawn, so the sizes are whole. As the indexes arrive by
  // falling count, each cluster's list starts with its largest items; the map keeps the clusters
  // in order of number.
  for (const size_t i : itemsToDraw(map.items, map.items.size())) members[map.items[i].cluster].push_back(i);
  Text table = "<table class=\"clusters\">\n<tr><th>Cluster</th><th>Items</th><th>The items of largest count (" +
               escapeHtml(map.countName) + ")</th></tr>\n";
  size_t shown = 0;
  int64_t restClusters = 0, restItems = 0;
  for (const auto& [cluster, list] : members) {
    if (shown == kClusterRows) {
      ++restClusters;
      restItems += static_cast<int64_t>(list.size());
      continue;
    }
    ++shown;
    Text examples;
    for (size_t k = 0; k < list.size() && k < kClusterExamples; ++k) {
      const maps::MapItem& item = map.items[list[k]];
      examples += (k == 0 ? "" : "; ") + escapeHtml(item.label) + " (" + groupDigits(item.count) + ")";
    }
    // Clusters past 8 get class c0, which has no rule of its own, so the swatch keeps its grey.
    const int32_t swatch = cluster >= 1 && cluster <= kClusterColours ? cluster : 0;
    table += "<tr><td class=\"n\"><span class=\"swatch c" + num(swatch) + "\"></span>" + num(cluster) +
             "</td><td class=\"n\">" + groupDigits(static_cast<int64_t>(list.size())) + "</td><td>" + examples +
             "</td></tr>\n";
  }
  if (restClusters > 0) {
    table += "<tr><td colspan=\"3\">and " + groupDigits(restClusters) + " smaller clusters of " +
             groupDigits(restItems) + " items in all</td></tr>\n";
  }
  return table + "</table>\n";
}

}  // namespace av
