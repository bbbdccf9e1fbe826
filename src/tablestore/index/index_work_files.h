// The work files of an index built beyond its memory budget, beside its index file: "cr3.sr1" holds
// the sorted runs of cr3.ntx while it is built, "cr3.sr2" its merged entries while it is open. Each
// is removed when the index is done with it.
#pragma once

#include <memory>
#include <string>

#include "tablestore/index/index_disk.h"

namespace av {

// indexPath is the index file's name ("cr3.ntx"). Failures are raised as store errors naming the
// work file: it cannot be created (Create error, retry allowed), a write or a read fails.
std::shared_ptr<IndexWorkFiles> indexWorkFiles(const std::string& indexPath);

}  // namespace av
