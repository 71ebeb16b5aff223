// Reconstruction plans reused from the thread's last planning: whatever was planned before on
// the thread, the plans handed out are those a thread that never planned makes for the same
// frame, tree, filters and level, field for field and coefficient bit for bit.
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "wsq/synthesis.h"
#include "tests/wsq/decode/analysis.h"
#include "tests/wsq/exact/exact_helpers.h"

using namespace rp::wsq;
using rp::test::standard_table;

namespace {

struct Planning {
  int32_t w, h;
  WaveletTree tree;
  TransformTable table;
};

Planning planning_of(int32_t w, int32_t h) {
  Planning p{w, h, {}, standard_table()};
  SubbandTree bands;
  build_trees(p.tree, bands, w, h);
  return p;
}

int plan(SynthesisPlans& plans, const Planning& p) {
  return plan_reconstruction(plans, p.w, p.h, p.tree, kWTreeLength, p.table);
}

// The plans of a thread that has planned nothing before.
int plan_fresh(SynthesisPlans& plans, const Planning& p) {
  int ret = 0;
  std::thread([&] { ret = plan(plans, p); }).join();
  return ret;
}

// Every field of two plans, the coefficients by their bits.
void expect_same_plans(const SynthesisPlans& a, const SynthesisPlans& b, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(a.num_plans, b.num_plans);
  EXPECT_EQ(a.literal, b.literal);
  EXPECT_EQ(a.bytes, b.bytes);
  EXPECT_EQ(a.kept_floats, b.kept_floats);
  for (int node = 0; node < kWTreeLength; ++node) {
    EXPECT_EQ(a.col[node], b.col[node]) << "node " << node;
    EXPECT_EQ(a.row[node], b.row[node]) << "node " << node;
    EXPECT_EQ(a.by_rows[node], b.by_rows[node]) << "node " << node;
  }
  for (int32_t p = 0; p < a.num_plans; ++p) {
    const LinePlan& x = a.plans[p];
    const LinePlan& y = b.plans[p];
    EXPECT_EQ(a.kept_rows[p], b.kept_rows[p]) << "plan " << p;
    ASSERT_EQ(x.n, y.n) << "plan " << p;
    ASSERT_EQ(x.num_runs, y.num_runs) << "plan " << p;
    EXPECT_EQ(x.pair_even, y.pair_even) << "plan " << p;
    EXPECT_EQ(x.pair_odd, y.pair_odd) << "plan " << p;
    for (int32_t r = 0; r < x.num_runs; ++r) {
      const LinePlan::Run& u = x.runs[r];
      const LinePlan::Run& v = y.runs[r];
      ASSERT_TRUE(u.k0 == v.k0 && u.m == v.m && u.off == v.off && u.count == v.count &&
                  u.tap0 == v.tap0)
          << "plan " << p << " run " << r;
      for (int32_t t = u.tap0; t < u.tap0 + u.count; ++t) {
        EXPECT_EQ(x.taps[t].src, y.taps[t].src) << "plan " << p << " tap " << t;
        EXPECT_EQ(std::bit_cast<uint32_t>(x.taps[t].coef), std::bit_cast<uint32_t>(y.taps[t].coef))
            << "plan " << p << " tap " << t;
      }
    }
  }
}

}  // namespace

TEST(PlanReuse, PlanningAgainGivesTheFreshPlans) {
  for (SimdLevel level : rp::test::levels_present()) {
    rp::test::LevelCap cap(level);
    for (auto [w, h] : {std::pair{97, 131}, std::pair{500, 500}, std::pair{1600, 1000}}) {
      const Planning p = planning_of(w, h);
      const std::string what = std::string(simd_level_name(level)) + " " + std::to_string(w) +
                               "x" + std::to_string(h);
      SynthesisPlans fresh, first, again;
      ASSERT_EQ(plan_fresh(fresh, p), 0) << what;
      ASSERT_EQ(plan(first, p), 0) << what;
      expect_same_plans(first, fresh, what + " first");
      keep_reconstruction_plans(first, INT64_MAX);
      ASSERT_EQ(plan(again, p), 0) << what;
      expect_same_plans(again, fresh, what + " again");
      keep_reconstruction_plans(again, INT64_MAX);
    }
  }
}

// After planning one frame, each change alone (a coefficient one bit off, another filter
// length, a node's order, another frame, another level) gets the plans of the changed input.
TEST(PlanReuse, AnyChangeGetsItsOwnPlans) {
  const Planning base = planning_of(97, 131);
  const SimdLevel best = rp::test::levels_present().back();
  struct Change {
    const char* what;
    std::function<void(Planning&)> apply;
    SimdLevel level;
  };
  const Change changes[] = {
      {"unchanged", [](Planning&) {}, best},
      {"low-pass tap one bit off",
       [](Planning& p) { p.table.lofilt[2] = std::nextafter(p.table.lofilt[2], 1.0f); }, best},
      {"last high-pass tap one bit off",
       [](Planning& p) {
         float& c = p.table.hifilt[p.table.hisize - 1];
         c = std::nextafter(c, -1.0f);
       },
       best},
      {"filters 9 and 7 swapped",
       [](Planning& p) {
         std::swap(p.table.lofilt, p.table.hifilt);
         std::swap(p.table.losize, p.table.hisize);
       },
       best},
      {"node order flipped", [](Planning& p) { p.tree[5].ir = !p.tree[5].ir; }, best},
      {"other frame", [](Planning& p) { p = planning_of(98, 131); }, best},
      {"other level", [](Planning&) {}, SimdLevel::scalar},
  };
  for (const Change& c : changes) {
    Planning changed = base;
    c.apply(changed);
    SynthesisPlans before, after, fresh;
    {
      rp::test::LevelCap cap(best);
      ASSERT_EQ(plan(before, base), 0) << c.what;
      keep_reconstruction_plans(before, INT64_MAX);
    }
    rp::test::LevelCap cap(c.level);
    ASSERT_EQ(plan(after, changed), 0) << c.what;
    ASSERT_EQ(plan_fresh(fresh, changed), 0) << c.what;
    expect_same_plans(after, fresh, c.what);
  }
}

// A failure is not kept: the same input fails again, and a good one planned after it still
// gets its fresh plans.
TEST(PlanReuse, FailuresAreNotKept) {
  Planning tiny = planning_of(97, 131);
  tiny.table.losize = 31;
  tiny.table.hisize = 31;  // too long for the smallest nodes
  SynthesisPlans plans, fresh;
  const int ret = plan(plans, tiny);
  ASSERT_NE(ret, 0);
  EXPECT_EQ(plan(plans, tiny), ret);
  const Planning good = planning_of(97, 131);
  ASSERT_EQ(plan(plans, good), 0);
  ASSERT_EQ(plan_fresh(fresh, good), 0);
  expect_same_plans(plans, fresh, "after a failure");
}

// Kept plans are lent, not copied: planning the same picture again hands out the very arrays
// given back; plans larger than the bound given are freed, so the next planning makes new ones.
TEST(PlanReuse, KeptPlansAreLentAndBounded) {
  const Planning p = planning_of(97, 131);
  SynthesisPlans plans;
  ASSERT_EQ(plan(plans, p), 0);
  if (plans.literal) GTEST_SKIP() << "the literal walks of the scalar level use no plans";
  ASSERT_GT(plans.num_plans, 0);
  const void* runs = plans.plans[0].runs.get();
  keep_reconstruction_plans(plans, INT64_MAX);
  EXPECT_EQ(plans.num_plans, 0);
  ASSERT_EQ(plan(plans, p), 0);
  EXPECT_EQ(plans.plans[0].runs.get(), runs) << "the kept plans were not lent";
  keep_reconstruction_plans(plans, plans.bytes - 1);  // over the bound: freed
  SynthesisPlans again;
  ASSERT_EQ(plan(again, p), 0);
  SynthesisPlans fresh;
  ASSERT_EQ(plan_fresh(fresh, p), 0);
  expect_same_plans(again, fresh, "after plans over the bound");
}
