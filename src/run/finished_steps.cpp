/*
 * Fingerprints files and keeps the small text record of finished steps. A file goes block by block
 * through StripeHash; importLine puts the resulting size and hash into a StepLine, and
 * fingerprintIn reads them back for comparison. recordStep reads the record from disk, changes one
 * line in memory, formats the whole again and renames it into place. Nothing is cached between
 * calls, and a failure comes back as an empty or negative value, not as an error.
 */
#include "run/finished_steps.h"

#include <cstring>
#include <vector>

#include "platform/files.h"

namespace av {

namespace {

constexpr const char* kStepsWork = "steps.txt.tmp";

// The hash: four lanes over 32-byte stripes, each lane a multiply and a rotation per 8 bytes, then
// the tail and a final mix, so that every byte and the length count; fast enough that reading the
// file is all the cost.
constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
// The hashes are stored in steps.txt, so a change to a constant or a rotation makes the records
// already written stop matching their files.
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;
constexpr size_t kStripe = 32;

// r must be 1 to 63: with 0 the right shift would be by 64, which is undefined.
uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// Little-endian loads, the same on every system.
uint64_t load64(const unsigned char* p) {
  uint64_t v = 0;
  // Starts at p[7], so that p[0] ends in the lowest byte.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
uint64_t load32(const unsigned char* p) {
  return uint64_t{p[0]} | (uint64_t{p[1]} << 8) | (uint64_t{p[2]} << 16) | (uint64_t{p[3]} << 24);
}

uint64_t mixLane(uint64_t lane, uint64_t input) { return rotl(lane + input * kPrime2, 31) * kPrime1; }

class StripeHash {
 public:
  explicit StripeHash(uint64_t seed)
      : seed_(seed), lanes_{seed + kPrime1 + kPrime2, seed + kPrime2, seed, seed - kPrime1} {}

  // Whole stripes only: n is a multiple of 32.
  void stripes(const unsigned char* p, size_t n) {
    for (size_t at = 0; at + kStripe <= n; at += kStripe) {
      for (int i = 0; i < 4; ++i) lanes_[i] = mixLane(lanes_[i], load64(p + at + 8 * i));
    }
    // Counts the bytes over several calls; finish also reads from it whether the lanes were fed at
    // all.
    length_ += n;
  }

  // The last bytes (fewer than 32) and the result.
  uint64_t finish(const unsigned char* p, size_t n) const {
    const uint64_t total = length_ + n;
    uint64_t h = seed_ + kPrime5;
    // An input under 32 bytes never touched the lanes and starts from the seed alone. One of 45
    // bytes has 32 in the lanes and a tail of 13, taken below as 8, 4 and 1.
    if (length_ > 0) {
      h = rotl(lanes_[0], 1) + rotl(lanes_[1], 7) + rotl(lanes_[2], 12) + rotl(lanes_[3], 18);
      for (uint64_t lane : lanes_) h = (h ^ mixLane(0, lane)) * kPrime1 + kPrime4;
    }
    h += total;
    size_t at = 0;
    for (; at + 8 <= n; at += 8) h = rotl(h ^ mixLane(0, load64(p + at)), 27) * kPrime1 + kPrime4;
    for (; at + 4 <= n; at += 4) h = rotl(h ^ (load32(p + at) * kPrime1), 23) * kPrime2 + kPrime3;
    for (; at < n; ++at) h = rotl(h ^ (p[at] * kPrime5), 11) * kPrime1;
    // A multiplication carries changes only towards the high bits; these shifts bring them back
    // down to the low ones.
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
  }

 private:
  uint64_t seed_;
  uint64_t lanes_[4];
  uint64_t length_ = 0;
};

// Appends to text, which may hold a part of the file when the result is false.
bool readWhole(const std::string& path, std::string* text) {
  sys::FileHandle file = sys::kNoFile;
  if (sys::openFile(path, sys::OpenMode::Read, false, &file) != 0) return false;
  std::vector<char> block(1 << 16);
  size_t got = 0;
  bool ok = true;
  for (uint64_t at = 0;; at += got) {
    if (sys::readAt(file, at, block.data(), block.size(), &got) != 0) {
      ok = false;
      break;
    }
    text->append(block.data(), got);
    // A short block is the end. A file of exactly 65536 bytes takes a second read, which gets 0.
    if (got < block.size()) break;
  }
  sys::closeFile(file);
  return ok;
}

bool writeWhole(const std::string& path, std::string_view text) {
  sys::FileHandle file = sys::kNoFile;
  if (sys::openFile(path, sys::OpenMode::CreateOrOpen, false, &file) != 0) return false;
  // Cut to nothing first, so that a longer old text leaves no tail behind the new one.
  bool ok = sys::cutFile(file, 0) == 0 && sys::writeAt(file, 0, text.data(), text.size()) == 0;
  // The close stands before the && so that it happens after a failed write too; its own failure
  // also counts.
  ok = sys::closeFile(file) == 0 && ok;
  return ok;
}

// The words are views into line and live only as long as its text.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    const size_t start = at;
    while (at < line.size() && line[at] != ' ') ++at;
    if (at > start) out.push_back(line.substr(start, at - start));
  }
  return out;
}

// Nothing is escaped: a blank or a line end inside a value would split it when the record is read
// again.
std::string formatLine(const StepLine& line) {
  std::string s = line.step + " " + line.state;
  for (const auto& [key, value] : line.values) s += " " + key + "=" + value;
  return s + "\r\n";
}

}  // namespace

uint64_t hashBytes(const void* data, size_t n, uint64_t seed) {
  const auto* p = static_cast<const unsigned char*>(data);
  StripeHash hash(seed);
  // For 100 bytes, 96 go in as stripes and 4 as the tail.
  const size_t whole = n - n % kStripe;
  hash.stripes(p, whole);
  return hash.finish(p + whole, n - whole);
}

// The size is set only after the last block, so every failure returns -1, while an empty file
// gives 0. The hash equals that of hashBytes with seed 0 over the same bytes.
Fingerprint fingerprintOf(const std::string& path) {
  Fingerprint print;
  sys::FileHandle file = sys::kNoFile;
  if (sys::openFile(path, sys::OpenMode::Read, false, &file) != 0) return print;
  // Blocks of a multiple of the stripe, so that only the last one has a tail.
  std::vector<unsigned char> block(size_t{4} << 20);
  StripeHash hash(0);
  uint64_t at = 0;
  for (;;) {
    size_t got = 0;
    if (sys::readAt(file, at, block.data(), block.size(), &got) != 0) {
      sys::closeFile(file);
      return print;
    }
    at += got;
    if (got == block.size()) {
      hash.stripes(block.data(), got);
      continue;
    }
    const size_t whole = got - got % kStripe;
    hash.stripes(block.data(), whole);
    print.hash = hash.finish(block.data() + whole, got - whole);
    break;
  }
  sys::closeFile(file);
  print.size = static_cast<int64_t>(at);
  return print;
}

std::string hexDigits(uint64_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) s[static_cast<size_t>(i)] = kDigits[value & 15];
  return s;
}

std::string StepLine::value(std::string_view key) const {
  // The first of two equal keys wins.
  for (const auto& [k, v] : values)
    if (k == key) return v;
  return {};
}

int64_t StepLine::number(std::string_view key) const {
  const std::string v = value(key);
  // Eighteen digits always fit in int64_t, so the loop cannot overflow. A minus sign is refused as
  // well, which keeps -1 free to mean no number.
  if (v.empty() || v.size() > 18) return -1;
  int64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string formatSteps(const FinishedSteps& steps) {
  std::string s;
  if (steps.import) s += formatLine(*steps.import);
  if (steps.matrix) s += formatLine(*steps.matrix);
  return s;
}

FinishedSteps parseSteps(std::string_view text) {
  FinishedSteps steps;
  steps.present = true;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(at, end - at);
    // After a last line without a line feed this passes the end of the text and stops the loop.
    at = end + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::vector<std::string_view> w = words(raw);
    if (w.size() < 2) continue;
    StepLine line{std::string(w[0]), std::string(w[1]), {}};
    for (size_t i = 2; i < w.size(); ++i) {
      const size_t eq = w[i].find('=');
      if (eq == std::string_view::npos) continue;
      // Split at the first equals sign, so a value may contain others.
      line.values.emplace_back(std::string(w[i].substr(0, eq)), std::string(w[i].substr(eq + 1)));
    }
    // Of several lines for one step the last one counts.
    if (line.step == "import") steps.import = line;
    if (line.step == "export") steps.matrix = line;
  }
  return steps;
}

FinishedSteps readFinishedSteps() {
  std::string text;
  if (!sys::isOrdinaryFile(kStepsFile) || !readWhole(kStepsFile, &text)) return FinishedSteps();
  return parseSteps(text);
}

void recordStep(const StepLine& line) {
  FinishedSteps steps = readFinishedSteps();
  if (line.step == "import") {
    steps.import = line;
    steps.matrix.reset();
  } else {
    // Any step other than the import lands here, but parseSteps reads back only one named
    // "export".
    steps.matrix = line;
  }
  // Replaced whole, so that a kill at any moment leaves the old record or the new one.
  if (writeWhole(kStepsWork, formatSteps(steps)) && sys::renameFile(kStepsWork, kStepsFile) == 0) return;
  // A record that cannot be replaced must not outlive the step it would misdescribe.
  sys::FileStamp erased;
  sys::eraseUnlockedFile(kStepsWork, &erased);
  sys::eraseUnlockedFile(kStepsFile, &erased);
}

StepLine importLine(std::string_view state, const Fingerprint& input) {
  StepLine line{"import", std::string(state), {}};
  // Without a readable input the line carries the state alone, and fingerprintIn then returns size
  // -1.
  if (input.size >= 0) {
    line.values.emplace_back("size", std::to_string(input.size));
    line.values.emplace_back("hash", hexDigits(input.hash));
  }
  return line;
}

Fingerprint fingerprintIn(const StepLine& import) {
  Fingerprint print;
  const std::string hash = import.value("hash");
  print.size = import.number("size");
  // Only the form that hexDigits writes is accepted: 16 digits, lower case. Anything else counts
  // as no fingerprint, even when the size is good.
  if (hash.size() != 16) return Fingerprint();
  for (char c : hash) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return Fingerprint();
    // The first digit ends in the highest four bits, the reverse of hexDigits.
    print.hash = (print.hash << 4) | static_cast<uint64_t>(digit);
  }
  return print;
}

}  // namespace av
