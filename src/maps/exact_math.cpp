// Series that use only the operations IEEE arithmetic rounds exactly (see exact_math.h).
#include "maps/exact_math.h"

namespace av::maps {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The series of e^r for |r| <= 1, to full double precision.
double expSeries(double r) {
  double term = 1;
  double sum = 1;
  for (int k = 1; k <= 24; ++k) {
    term = term * r / k;
    sum += term;
  }
  return sum;
}

double sinSeries(double r) {
  double term = r;
  double sum = r;
  for (int k = 1; k <= 12; ++k) {
    term = -term * r * r / ((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sum;
}

double cosSeries(double r) {
  double term = 1;
  double sum = 1;
  for (int k = 1; k <= 12; ++k) {
    term = -term * r * r / ((2 * k - 1) * (2 * k));
    sum += term;
  }
  return sum;
}

}  // namespace

double exactExp(double x) {
  if (x < -700) return 0;
  double value = expSeries(x / 1024);
  for (int k = 0; k < 10; ++k) value *= value;
  return value;
}

CosSin exactCosSin(double angle) {
  // The number of quarter turns nearest to the angle, then the rest within -pi/4 .. pi/4.
  double turns = angle / (kPi / 2);
  double whole = static_cast<double>(static_cast<int64_t>(turns < 0 ? turns - 0.5 : turns + 0.5));
  double rest = angle - whole * (kPi / 2);
  double c = cosSeries(rest);
  double s = sinSeries(rest);
  int64_t quarter = static_cast<int64_t>(whole) % 4;
  if (quarter < 0) quarter += 4;
  switch (quarter) {
    case 1: return {-s, c};
    case 2: return {-c, -s};
    case 3: return {s, -c};
    default: return {c, s};
  }
}

}  // namespace av::maps
