// Within-set citations found by DOI: a cited reference points to a record of the set when one of
// its DOIs equals the record's DOI, compared without regard to ASCII case.
//
//   record DOI      core's doi (the DI tag), without its blanks at either end
//   reference DOIs  cr's doi: "DOI 10.1/x", or a list "DOI [10.1/x, DOI 10.2/Y]" whose items may
//                   carry "DOI " again; an item that is empty is passed over
//
// The import stores at most the first 90 bytes of a reference's DOI text; when the stored text fills
// them, the DOI that runs to its end may have been cut there and is not compared.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tablestore/text.h"

namespace av {

inline constexpr size_t kStoredReferenceDoiBytes = 90;

// The DOI of a record as it is compared: lower case, without the blanks around it.
Text recordDoi(std::string_view doiField);

// The DOIs of a cited reference in the order it lists them, lower case; empty when it has none.
std::vector<Text> referenceDois(std::string_view doiField);

// A record that a DOI points to: its row number and the number that its arcs show (SUBSTR(nr, 2)).
struct CitedRecord {
  int64_t recno = 0;
  Text number;
};

// The records of the set by DOI. Where several records share a DOI, the first of them in record
// order receives the citations, as the first of several records sharing a key does.
class RecordsByDoi {
 public:
  // Notes a record; records are noted in record order.
  void add(std::string_view doiField, int64_t recno, std::string_view nr);
  // The record of the first of the reference's DOIs that some record has; nullptr when none has.
  // One find at a time: the finds share a buffer.
  const CitedRecord* find(std::string_view referenceDoiField) const;
  bool empty() const { return records_.empty(); }

 private:
  std::unordered_map<Text, CitedRecord> records_;
  mutable Text probe_;  // the DOI being looked up, a buffer kept from find to find
};

// A reference that only its DOI links to a record: the citing record's number (SUBSTR(nr, 2)) and
// the record it cites.
struct DoiArc {
  Text citing;
  const CitedRecord* cited;
};

// The citations that DOIs add to those of the key. Each reference's DOI is looked up once, while the
// references pass in record order; which of them the key matched is told afterwards, in whatever
// order the caller walks them, and that order is the order of the arcs.
class DoiCitations {
 public:
  RecordsByDoi records;

  // Looks up reference row recno of the citing record nr; rows are noted in ascending order.
  void noteReference(int64_t recno, std::string_view nr, std::string_view doiField);
  // Tells whether the key matched reference row recno; told once for each row.
  void settle(int64_t recno, bool byKey);

  int64_t byDoi() const { return static_cast<int64_t>(hits_.size()); }  // references with a record's DOI
  int64_t byBoth() const { return byBoth_; }                            // of those, matched by key too
  const std::vector<DoiArc>& arcs() const { return arcs_; }             // the rest, in settled order

 private:
  struct Hit {
    int64_t recno;
    DoiArc arc;
  };
  std::vector<Hit> hits_;    // ascending recno
  std::vector<bool> isHit_;  // by recno - 1
  std::vector<DoiArc> arcs_;
  int64_t byBoth_ = 0;
};

}  // namespace av
