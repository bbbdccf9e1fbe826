// A model check of the table store: the bytes of an input spell store limits and a sequence of
// operations on one table with a memo field and an index on its key field (appends, field and memo
// assignments, marks, recalls, skips, jumps, seeks, walks in index order, index changes, packs,
// closes and reopens, writes that fail now and then), and a plain model (a vector of records, the
// memo file as a byte string, the index as a sorted vector of keys) does the same. After every step
// the current record is compared, and after every close the bytes of the table and memo files.
// Used by the fuzz target store_model_fuzz and by a seeded test of the normal suite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace av::model {

// Runs the operations in the current directory (its files m.*, mstru.dbf and side.bin are
// overwritten) with an error handler of its own. Returns the first disagreement with the model,
// with the steps that led to it; empty when there is none.
std::string runStoreModel(const uint8_t* data, size_t size);

}  // namespace av::model
