// Layered layout of the historiograph and its SVG.
#include "report/historiograph.h"

#include <algorithm>
#include <map>

#include "report/charts.h"
#include "report/html.h"

namespace av {
namespace {

constexpr int64_t kLeft = 80, kTop = 44, kSpacing = 165, kRowHeight = 62, kRight = 150, kBottom = 30;
constexpr int64_t kYearGap = 22;    // the strip that marks years without a node between two bands
constexpr int64_t kLabelFont = 11;  // the size of a label beside its node (svg .node .label)

Text num(int64_t n) { return digits(n); }

using Layers = std::vector<std::vector<size_t>>;  // node indexes by year band, in drawing order

// The years in drawing order: ascending, records without a year (0) last.
std::vector<int64_t> bandYears(const std::vector<HistNode>& nodes) {
  std::vector<int64_t> years;
  for (const HistNode& n : nodes) years.push_back(n.year);
  std::sort(years.begin(), years.end(), [](int64_t a, int64_t b) {
    if ((a == 0) != (b == 0)) return b == 0;
    return a < b;
  });
  years.erase(std::unique(years.begin(), years.end()), years.end());
  return years;
}

int64_t slotX(int64_t slot) { return kLeft + kSpacing / 2 + slot * kSpacing; }

// The slots of a layer that fits one row: centred, until the sweeps move its nodes.
std::vector<int64_t> centredSlots(size_t count) {
  std::vector<int64_t> slots;
  const int64_t n = static_cast<int64_t>(count);
  for (int64_t i = 0; i < n; ++i) slots.push_back(i + (kNodesPerRow - n) / 2);
  return slots;
}

// A drawing in the making: the order of every layer and, for a layer of one row, the slot of each
// of its nodes (a layer of more rows fills its rows from the left).
struct Arrangement {
  Layers layers;
  std::vector<std::vector<int64_t>> slots;
};

int64_t bandRight() { return kLeft + kNodesPerRow * kSpacing + kRight - 10; }

HistLayout place(const Arrangement& a, const std::vector<int64_t>& years, const std::vector<int64_t>& radii) {
  HistLayout layout;
  layout.places.resize(radii.size());
  int64_t y = kTop;
  for (size_t l = 0; l < a.layers.size(); ++l) {
    const auto& layer = a.layers[l];
    const int64_t count = static_cast<int64_t>(layer.size());
    const int64_t rows = std::max<int64_t>(1, (count + kNodesPerRow - 1) / kNodesPerRow);
    const int64_t missing = l > 0 && years[l] != 0 && years[l - 1] != 0 ? years[l] - years[l - 1] - 1 : 0;
    if (missing > 0) y += kYearGap;
    layout.bands.push_back(YearRow{years[l], y, rows, missing});
    for (int64_t i = 0; i < count; ++i) {
      const int64_t r = i / kNodesPerRow;
      const int64_t inRow = std::min(kNodesPerRow, count - r * kNodesPerRow);
      int64_t x = slotX(i % kNodesPerRow) + (kNodesPerRow - inRow) * kSpacing / 2;
      if (rows == 1) x = slotX(a.slots[l][static_cast<size_t>(i)]);
      const size_t node = layer[static_cast<size_t>(i)];
      layout.places[node] = NodePlace{x, y + r * kRowHeight + kRowHeight / 2, radii[node]};
    }
    y += rows * kRowHeight;
  }
  layout.width = kLeft + kNodesPerRow * kSpacing + kRight;
  layout.height = y + kBottom;
  return layout;
}

// The label boxes of a layout: right of each circle, as wide as the label or the room up to the
// next circle of its row (or the band's end), whichever is less.
std::vector<LabelBox> labelBoxes(const std::vector<HistNode>& nodes, const std::vector<NodePlace>& places) {
  std::vector<LabelBox> boxes(places.size());
  for (size_t n = 0; n < places.size(); ++n) {
    const NodePlace& p = places[n];
    int64_t end = bandRight();
    for (const NodePlace& q : places) {
      if (q.y == p.y && q.x > p.x) end = std::min(end, q.x - q.r - 4);
    }
    const int64_t left = p.x + p.r + 3;
    const int64_t right = std::min(end, left + textWidth(nodes[n].label, kLabelFont) + 2);
    boxes[n] = LabelBox{left, p.y - 8, std::max(left, right), p.y + 5};
  }
  return boxes;
}

// The side of point c from the line a-b: -1, 0 or 1.
int orientation(const NodePlace& a, const NodePlace& b, const NodePlace& c) {
  const int64_t v = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  return v > 0 ? 1 : v < 0 ? -1 : 0;
}

bool properlyCross(const NodePlace& a, const NodePlace& b, const NodePlace& c, const NodePlace& d) {
  const int o1 = orientation(a, b, c), o2 = orientation(a, b, d);
  const int o3 = orientation(c, d, a), o4 = orientation(c, d, b);
  return o1 * o2 < 0 && o3 * o4 < 0;
}

// The segment a-b passes over the circle of a node at p (closer to its centre than the radius and a
// few pixels).
bool passesOver(const NodePlace& a, const NodePlace& b, const NodePlace& p) {
  const int64_t dx = b.x - a.x, dy = b.y - a.y;
  const int64_t along = (p.x - a.x) * dx + (p.y - a.y) * dy;
  const int64_t length2 = dx * dx + dy * dy;
  if (along <= 0 || along >= length2) return false;
  const int64_t cross = (p.x - a.x) * dy - (p.y - a.y) * dx;
  const int64_t reach = p.r + 4;
  return cross * cross < reach * reach * length2;
}

// Arcs drawn across a node that is neither of their ends.
int64_t countNodeHits(const std::vector<NodePlace>& places, const std::vector<HistArc>& arcs) {
  int64_t hits = 0;
  for (const HistArc& a : arcs) {
    if (a.citing == a.cited || places[a.citing].y == places[a.cited].y) continue;
    for (size_t n = 0; n < places.size(); ++n) {
      if (n != a.citing && n != a.cited && passesOver(places[a.citing], places[a.cited], places[n])) ++hits;
    }
  }
  return hits;
}

// The segment a-b runs through the box (its ends outside it: an arc starts and ends at circles).
bool passesThrough(const NodePlace& a, const NodePlace& b, const LabelBox& box) {
  const auto inside = [&box](const NodePlace& p) {
    return p.x > box.left && p.x < box.right && p.y > box.top && p.y < box.bottom;
  };
  if (inside(a) || inside(b)) return true;
  const NodePlace corners[4] = {
      {box.left, box.top}, {box.right, box.top}, {box.right, box.bottom}, {box.left, box.bottom}};
  for (int k = 0; k < 4; ++k) {
    if (properlyCross(a, b, corners[k], corners[(k + 1) % 4])) return true;
  }
  return false;
}

// Arcs drawn across the label of a node that is neither of their ends.
int64_t countLabelHits(const std::vector<NodePlace>& places, const std::vector<LabelBox>& boxes,
                       const std::vector<HistArc>& arcs) {
  int64_t hits = 0;
  for (const HistArc& a : arcs) {
    if (a.citing == a.cited || places[a.citing].y == places[a.cited].y) continue;
    for (size_t n = 0; n < boxes.size(); ++n) {
      if (n != a.citing && n != a.cited && passesThrough(places[a.citing], places[a.cited], boxes[n])) ++hits;
    }
  }
  return hits;
}

// Orders the nodes of layer l by the mean x of their neighbours in other rows and moves them to the
// free slots nearest to it, keeping that order (a node without such neighbours keeps its x).
void sweepLayer(Arrangement& a, size_t l, const std::vector<NodePlace>& places,
                const std::vector<std::vector<size_t>>& neighbours) {
  struct Key {
    size_t node;
    int64_t sum;
    int64_t count;
  };
  std::vector<Key> keys;
  for (const size_t n : a.layers[l]) {
    int64_t sum = 0, count = 0;
    for (const size_t m : neighbours[n]) {
      if (places[m].y == places[n].y) continue;
      sum += places[m].x;
      ++count;
    }
    if (count == 0) {
      sum = places[n].x;
      count = 1;
    }
    keys.push_back(Key{n, sum, count});
  }
  std::stable_sort(keys.begin(), keys.end(),
                   [](const Key& x, const Key& y) { return x.sum * y.count < y.sum * x.count; });
  const size_t n = keys.size();
  for (size_t i = 0; i < n; ++i) a.layers[l][i] = keys[i].node;
  if (n > static_cast<size_t>(kNodesPerRow)) return;
  std::vector<int64_t> slots(n);
  for (size_t i = 0; i < n; ++i) {
    const int64_t mean = keys[i].sum / keys[i].count;
    const int64_t wanted = std::clamp<int64_t>((mean - slotX(0) + kSpacing / 2) / kSpacing, 0, kNodesPerRow - 1);
    slots[i] = i == 0 ? wanted : std::max(wanted, slots[i - 1] + 1);
  }
  for (size_t i = n; i-- > 0;) {
    const int64_t last = kNodesPerRow - static_cast<int64_t>(n - i);
    slots[i] = std::min(slots[i], i + 1 < n ? std::min(last, slots[i + 1] - 1) : last);
  }
  a.slots[l] = slots;
}

// Crossings count most; an arc over a node that it does not touch counts almost as much, and one
// through a label less.
int64_t badness(const HistLayout& layout) { return layout.crossings * 3 + layout.nodeHits * 2 + layout.labelHits; }

}  // namespace

int64_t nodeRadius(int64_t score, int64_t highest) {
  if (highest < 1) highest = 1;
  return 10 + isqrt(100 * std::clamp<int64_t>(score, 0, highest) / highest);
}

int64_t countCrossings(const std::vector<NodePlace>& places, const std::vector<HistArc>& arcs) {
  int64_t crossings = 0;
  for (size_t i = 0; i < arcs.size(); ++i) {
    const HistArc& a = arcs[i];
    if (a.citing == a.cited || places[a.citing].y == places[a.cited].y) continue;
    for (size_t j = i + 1; j < arcs.size(); ++j) {
      const HistArc& b = arcs[j];
      if (b.citing == b.cited || places[b.citing].y == places[b.cited].y) continue;
      if (a.citing == b.citing || a.citing == b.cited || a.cited == b.citing || a.cited == b.cited) continue;
      if (properlyCross(places[a.citing], places[a.cited], places[b.citing], places[b.cited])) ++crossings;
    }
  }
  return crossings;
}

HistLayout layoutHistoriograph(const std::vector<HistNode>& nodes, const std::vector<HistArc>& arcs) {
  const std::vector<int64_t> years = bandYears(nodes);
  std::map<int64_t, size_t> bandOf;
  for (size_t l = 0; l < years.size(); ++l) bandOf[years[l]] = l;
  Arrangement arrangement;
  arrangement.layers.resize(years.size());
  for (size_t n = 0; n < nodes.size(); ++n) arrangement.layers[bandOf[nodes[n].year]].push_back(n);
  for (const auto& layer : arrangement.layers) arrangement.slots.push_back(centredSlots(layer.size()));
  int64_t highest = 1;
  for (const HistNode& n : nodes) highest = std::max(highest, n.score);
  std::vector<int64_t> radii;
  for (const HistNode& n : nodes) radii.push_back(nodeRadius(n.score, highest));
  std::vector<std::vector<size_t>> neighbours(nodes.size());
  for (const HistArc& a : arcs) {
    if (a.citing == a.cited) continue;
    neighbours[a.citing].push_back(a.cited);
    neighbours[a.cited].push_back(a.citing);
  }

  const auto evaluate = [&](const Arrangement& a) {
    HistLayout layout = place(a, years, radii);
    layout.crossings = countCrossings(layout.places, arcs);
    layout.nodeHits = countNodeHits(layout.places, arcs);
    layout.labels = labelBoxes(nodes, layout.places);
    layout.labelHits = countLabelHits(layout.places, layout.labels, arcs);
    return layout;
  };
  HistLayout best = evaluate(arrangement);
  Arrangement kept = arrangement;
  const auto consider = [&](const Arrangement& candidate) {
    HistLayout tried = evaluate(candidate);
    if (badness(tried) >= badness(best)) return false;
    best = tried;
    kept = candidate;
    return true;
  };

  // Barycentre sweeps, downwards and upwards in turn.
  for (int sweep = 0; sweep < 12 && badness(best) > 0; ++sweep) {
    for (size_t k = 0; k < arrangement.layers.size(); ++k) {
      const size_t l = sweep % 2 == 0 ? k : arrangement.layers.size() - 1 - k;
      sweepLayer(arrangement, l, place(arrangement, years, radii).places, neighbours);
    }
    consider(arrangement);
  }
  // Moves within a year while one makes the drawing better: two neighbours swap, or a node of a
  // one-row year moves to another free place between its neighbours.
  bool improved = badness(best) > 0;
  for (int round = 0; round < 6 && improved; ++round) {
    improved = false;
    for (size_t l = 0; l < kept.layers.size(); ++l) {
      for (size_t i = 0; i + 1 < kept.layers[l].size(); ++i) {
        Arrangement candidate = kept;
        std::swap(candidate.layers[l][i], candidate.layers[l][i + 1]);
        if (consider(candidate)) improved = true;
      }
      if (kept.layers[l].size() > static_cast<size_t>(kNodesPerRow)) continue;
      for (size_t i = 0; i < kept.layers[l].size(); ++i) {
        const auto& slots = kept.slots[l];
        const int64_t low = i == 0 ? 0 : slots[i - 1] + 1;
        const int64_t high = i + 1 == slots.size() ? kNodesPerRow - 1 : slots[i + 1] - 1;
        for (int64_t to = low; to <= high; ++to) {
          if (to == kept.slots[l][i]) continue;
          Arrangement candidate = kept;
          candidate.slots[l][i] = to;
          if (consider(candidate)) improved = true;
        }
      }
    }
  }
  return best;
}

namespace {

// The first node other than the arc's ends that the straight arc would run over; -1 when none.
int64_t blockingNode(const std::vector<NodePlace>& places, size_t citing, size_t cited) {
  for (size_t n = 0; n < places.size(); ++n) {
    if (n != citing && n != cited && passesOver(places[citing], places[cited], places[n])) {
      return static_cast<int64_t>(n);
    }
  }
  return -1;
}

// The point at `distance` from a towards b.
NodePlace towards(const NodePlace& a, const NodePlace& b, int64_t distance) {
  const int64_t dx = b.x - a.x, dy = b.y - a.y;
  const int64_t length = std::max<int64_t>(1, isqrt(dx * dx + dy * dy));
  return NodePlace{a.x + dx * distance / length, a.y + dy * distance / length};
}

Text point(const NodePlace& p) { return num(p.x) + " " + num(p.y); }

// The first label other than those of the arc's ends that the straight arc would run through; -1
// when none.
int64_t blockingLabel(const HistLayout& layout, size_t citing, size_t cited) {
  for (size_t n = 0; n < layout.labels.size(); ++n) {
    if (n != citing && n != cited && passesThrough(layout.places[citing], layout.places[cited], layout.labels[n])) {
      return static_cast<int64_t>(n);
    }
  }
  return -1;
}

// A curve from one circle to the other, bowed away from the obstacle at point b (from an obstacle
// right on the line, to the side that the pair's numbers pick, so that such arcs spread out).
Text curveAround(const NodePlace& from, const NodePlace& to, const NodePlace& b, size_t citing, size_t cited,
                 int64_t bow) {
  const int64_t side = orientation(from, to, b);
  const int64_t away = side != 0 ? -side : ((citing + cited) % 2 == 0 ? 1 : -1);
  const int64_t dx = to.x - from.x, dy = to.y - from.y;
  const int64_t length = std::max<int64_t>(1, isqrt(dx * dx + dy * dy));
  // The normal (-dy, dx) points to the side orientation() calls positive.
  const NodePlace control{(from.x + to.x) / 2 - away * dy * bow / length,
                          (from.y + to.y) / 2 + away * dx * bow / length};
  return "M" + point(towards(from, control, from.r)) + " Q" + point(control) + " " +
         point(towards(to, control, to.r + 3));
}

Text arcPath(const HistLayout& layout, size_t citing, size_t cited, int64_t count, const Text& tip) {
  const NodePlace& from = layout.places[citing];
  const NodePlace& to = layout.places[cited];
  const int64_t gap = to.r + 3;  // room for the arrowhead before the cited node's rim
  Text d;
  if (citing == cited) {  // a record that cites itself: a small loop on its left
    const int64_t r = from.r;
    d = "M" + num(from.x - r) + " " + num(from.y - 4) + " C" + num(from.x - r - 26) + " " + num(from.y - 26) + " " +
        num(from.x - r - 26) + " " + num(from.y + 22) + " " + num(from.x - r - 2) + " " + num(from.y + 7);
  } else if (from.y == to.y) {  // the same row: a bow above it
    const int64_t lift = 22 + std::abs(to.x - from.x) / 8;
    const int64_t sx = from.x + (to.x > from.x ? from.r : -from.r);
    const int64_t ex = to.x + (to.x > from.x ? -to.r : to.r);
    d = "M" + num(sx) + " " + num(from.y - 6) + " Q" + num((sx + ex) / 2) + " " + num(from.y - lift) + " " + num(ex) +
        " " + num(to.y - 8);
  } else if (const int64_t node = blockingNode(layout.places, citing, cited); node >= 0) {
    d = curveAround(from, to, layout.places[static_cast<size_t>(node)], citing, cited, 80);
  } else if (const int64_t label = blockingLabel(layout, citing, cited); label >= 0) {
    const LabelBox& box = layout.labels[static_cast<size_t>(label)];
    d = curveAround(from, to, NodePlace{(box.left + box.right) / 2, (box.top + box.bottom) / 2}, citing, cited, 50);
  } else {  // from the rim of the citing node to the rim of the cited one
    d = "M" + point(towards(from, to, from.r)) + " L" + point(towards(to, from, gap));
  }
  const Text width = count > 1 ? "2.5" : "1.2";
  return "<path class=\"arc\" data-citing=\"" + num(static_cast<int64_t>(citing) + 1) + "\" data-cited=\"" +
         num(static_cast<int64_t>(cited) + 1) + "\" d=\"" + d + "\" fill=\"none\" stroke=\"#555555\" stroke-width=\"" +
         width + "\" marker-end=\"url(#head)\"><title>" + tip + "</title></path>\n";
}

// The label of a node cut to its box, keeping the year at its end: "GUERRIERTAKADA… 1988".
Text fittedLabel(const HistNode& node, const LabelBox& box) {
  const int64_t room = box.right - box.left;
  const Text year = node.year > 0 ? " " + digits(node.year) : Text();
  const std::string_view label = node.label;
  if (textWidth(label, kLabelFont) <= room || year.empty() || label.size() < year.size() ||
      label.substr(label.size() - year.size()) != year) {
    return escapeHtmlFit(label, room, kLabelFont);
  }
  const std::string_view author = label.substr(0, label.size() - year.size());
  return escapeHtmlFit(author, room - textWidth(year, kLabelFont), kLabelFont) + year;
}

// "1977", "1977&#8211;1985": the years that a gap strip stands for.
Text missingYears(const YearRow& band) {
  const int64_t first = band.year - band.missingBefore, last = band.year - 1;
  return first == last ? digits(first) : digits(first) + "&#8211;" + digits(last);
}

}  // namespace

Text historiographSvg(std::string_view title, const std::vector<HistNode>& nodes, const std::vector<HistArc>& arcs,
                      const HistLayout& layout) {
  const int64_t width = layout.width, height = layout.height;
  Text svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" + num(height) +
             "\" viewBox=\"0 0 " + num(width) + " " + num(height) + "\" role=\"img\" aria-label=\"" +
             escapeHtml(title) + "\">\n<title>" + escapeHtml(title) + "</title>\n";
  svg +=
      "<defs><marker id=\"head\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"7\" "
      "markerHeight=\"7\" orient=\"auto\"><path d=\"M0 0 L10 5 L0 10 z\" fill=\"#555555\"/></marker></defs>\n";
  svg += "<text x=\"" + num(width / 2) + "\" y=\"22\" text-anchor=\"middle\" class=\"title\">" + escapeHtml(title) +
         "</text>\n";
  // The year axis: one band per year, shaded in turn, its year on the left; a strip between two
  // bands names the years without a record among them.
  for (size_t b = 0; b < layout.bands.size(); ++b) {
    const YearRow& band = layout.bands[b];
    const int64_t h = band.rows * kRowHeight;
    if (b % 2 == 0) {
      svg += "<rect x=\"" + num(kLeft - 6) + "\" y=\"" + num(band.y) + "\" width=\"" + num(bandRight() - kLeft + 6) +
             "\" height=\"" + num(h) + "\" fill=\"#F2F2F2\"/>\n";
    }
    if (band.missingBefore > 0) {
      const int64_t mid = band.y - kYearGap / 2;
      const Text words = "no records " + missingYears(band);
      const int64_t lineFrom = kLeft + 4 + textWidth("no records 0000-0000", 11) + 8;
      svg += "<text x=\"" + num(kLeft + 2) + "\" y=\"" + num(mid + 4) + "\" class=\"gap\">" + words + "</text>\n";
      svg += "<line x1=\"" + num(lineFrom) + "\" y1=\"" + num(mid) + "\" x2=\"" + num(bandRight()) + "\" y2=\"" +
             num(mid) + "\" stroke=\"#999999\" stroke-dasharray=\"4 4\"/>\n";
    }
    const Text year = band.year == 0 ? Text("no year") : digits(band.year);
    svg += "<text x=\"" + num(kLeft - 14) + "\" y=\"" + num(band.y + kRowHeight / 2 + 5) +
           "\" text-anchor=\"end\" class=\"year\">" + year + "</text>\n";
  }
  svg += "<line x1=\"" + num(kLeft - 6) + "\" y1=\"" + num(kTop - 10) + "\" x2=\"" + num(kLeft - 6) + "\" y2=\"" +
         num(height - kBottom + 4) + "\" stroke=\"" + colours::kInk + "\"/>\n";
  svg += "<text x=\"14\" y=\"" + num(height / 2) +
         "\" text-anchor=\"middle\" class=\"axis\" transform=\"rotate(-90 14 " + num(height / 2) +
         ")\">year of publication, oldest at the top</text>\n";
  for (const HistArc& a : arcs) {
    const Text tip = num(static_cast<int64_t>(a.citing) + 1) + " cites " + num(static_cast<int64_t>(a.cited) + 1) +
                     (a.count > 1 ? " (" + num(a.count) + " times)" : Text());
    svg += arcPath(layout, a.citing, a.cited, a.count, tip);
  }
  for (size_t n = 0; n < nodes.size(); ++n) {
    const NodePlace& p = layout.places[n];
    const Text number = num(static_cast<int64_t>(n) + 1);
    const Text label = escapeHtml(nodes[n].label);
    svg += "<g class=\"node\" data-node=\"" + number + "\" data-nr=\"" + escapeHtml(nodes[n].id) + "\"><title>" +
           number + ". " + label + ", LCSDOI " + groupDigits(nodes[n].score) + "</title>";
    svg += "<circle cx=\"" + num(p.x) + "\" cy=\"" + num(p.y) + "\" r=\"" + num(p.r) + "\" fill=\"" + colours::kNode +
           "\" stroke=\"" + colours::kBar + "\" stroke-width=\"1.5\"/>";
    svg += "<text x=\"" + num(p.x) + "\" y=\"" + num(p.y + 5) + "\" text-anchor=\"middle\" class=\"number\">" + number +
           "</text>";
    // The label stands on a pale box, so that an arrow that still runs beneath it leaves it legible.
    const LabelBox& box = layout.labels[n];
    svg += "<rect x=\"" + num(box.left - 1) + "\" y=\"" + num(box.top - 1) + "\" width=\"" +
           num(box.right - box.left + 2) + "\" height=\"" + num(box.bottom - box.top + 3) +
           "\" fill=\"#FFFFFF\" fill-opacity=\"0.8\"/>";
    svg += "<text x=\"" + num(box.left) + "\" y=\"" + num(p.y + 4) + "\" text-anchor=\"start\" class=\"label\">" +
           fittedLabel(nodes[n], box) + "</text></g>\n";
  }
  return svg + "</svg>\n";
}

}  // namespace av
