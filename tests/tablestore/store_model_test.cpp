// The model check of the store's caches (store_model.h) on seeded random operation sequences, the
// same check that the fuzz target store_model_fuzz runs on inputs it finds.
#include <random>
#include <string>
#include <vector>

#include "tablestore/store_fixture.h"
#include "tablestore/store_model.h"

namespace av::testing {
namespace {

class StoreModelTest : public StoreTest {};

TEST_F(StoreModelTest, RandomSequencesAgreeWithThePlainModel) {
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(200 + rng() % 1200);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    const std::string failure = model::runStoreModel(bytes.data(), bytes.size());
    ASSERT_EQ(failure, "") << "seed " << seed;
  }
}

}  // namespace
}  // namespace av::testing
