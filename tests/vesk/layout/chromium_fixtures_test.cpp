// Every tree of tests/fixtures/layout/cases.json laid out here must give the
// boxes a browser gave (expected.json, made by generate.mjs beside it), whether
// the text leaves answer the queries for a width alone with their measure or
// with a width answer of their own.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/paths.h"
#include "tests/vesk/layout/css_tree.h"

namespace {

// One browser unit is 1/64 = 0.015625 px, so this allows about three units of difference per
// coordinate.
constexpr float kTolerance = 0.05f; // the browser lays out in 1/64 px units

TEST(LayoutChromiumFixtures, EveryTreeMatchesTheBrowserBoxes) {
  const auto dir = orba_test::source_dir() / "tests" / "fixtures" / "layout";
  const std::string cases_text = orba_test::read_file(dir / "cases.json");
  const std::string expected_text = orba_test::read_file(dir / "expected.json");
  // expected.json holds a "boxes" object keyed by case name. Each value is a list of [x, y, width,
  // height] arrays in the order that build records the nodes.
  auto cases_doc = json::parse(cases_text);
  ASSERT_TRUE(cases_doc) << cases_doc.error();
  auto expected_doc = json::parse(expected_text);
  ASSERT_TRUE(expected_doc) << expected_doc.error();
  json::Object expected_root;
  ASSERT_EQ(expected_doc->root().get_object().get(expected_root),
            simdjson::SUCCESS);
  auto boxes_el = json::member(expected_root, "boxes");
  ASSERT_TRUE(boxes_el);
  json::Object boxes;
  ASSERT_EQ(boxes_el->get_object().get(boxes), simdjson::SUCCESS);

  json::Object cases_root;
  ASSERT_EQ(cases_doc->root().get_object().get(cases_root), simdjson::SUCCESS);
  auto list_el = json::member(cases_root, "cases");
  ASSERT_TRUE(list_el);
  json::Array list;
  ASSERT_EQ(list_el->get_array().get(list), simdjson::SUCCESS);

  // Every case is laid out twice: once with leaves that have only a measure function, and once
  // where they also answer width queries through a counted width function.
  for (const bool width_alone : {false, true}) {
    SCOPED_TRACE(width_alone ? "width answered alone" : "measure only");
    int checked = 0, width_calls = 0;
    // One tree serves all cases and is cleared before each case is built.
    layout::Tree tree;
    for (auto c : list) {
      json::Object co;
      ASSERT_EQ(c.get_object().get(co), simdjson::SUCCESS);
      const std::string name(*json::as_string(*json::member(co, "name")));
      SCOPED_TRACE(name);
      json::Array avail;
      ASSERT_EQ(json::member(co, "available")->get_array().get(avail),
                simdjson::SUCCESS);
      std::vector<float> space;
      for (auto v : avail)
        space.push_back(static_cast<float>(*json::as_number(v)));
      // "available" must be exactly [width, height], both given as definite space.
      ASSERT_EQ(space.size(), 2u);

      tree.clear();
      std::vector<layout::NodeId> order;
      auto root =
          layout_test::build(tree, *json::member(co, "root"), order, nullptr,
                             width_alone ? &width_calls : nullptr);
      ASSERT_TRUE(root) << root.error();
      ASSERT_TRUE(tree.compute_layout(
          *root, {layout::AvailableSpace::definite(space[0]),
                  layout::AvailableSpace::definite(space[1])}));

      auto want_el = json::member(boxes, name);
      ASSERT_TRUE(want_el) << "no expected boxes; run generate.mjs";
      json::Array want;
      ASSERT_EQ(want_el->get_array().get(want), simdjson::SUCCESS);
      std::size_t i = 0;
      int mismatches = 0;
      // The i-th browser box is compared with the layout of order[i]. Every mismatch counts, but
      // only the first five per case are printed.
      for (auto box : want) {
        ASSERT_LT(i, order.size());
        json::Array b;
        ASSERT_EQ(box.get_array().get(b), simdjson::SUCCESS);
        std::vector<float> e;
        for (auto v : b)
          e.push_back(static_cast<float>(*json::as_number(v)));
        const layout::Layout got = *tree.layout(order[i]);
        const float g[4] = {got.location.x, got.location.y, got.size.width,
                            got.size.height};
        bool same = true;
        for (int k = 0; k < 4; ++k)
          same = same && std::abs(g[k] - e[k]) <= kTolerance;
        if (!same && ++mismatches <= 5)
          ADD_FAILURE() << "node " << i << ": got [" << g[0] << ", " << g[1]
                        << ", " << g[2] << ", " << g[3] << "], browser ["
                        << e[0] << ", " << e[1] << ", " << e[2] << ", " << e[3]
                        << "]";
        ++i;
      }
      // Equal counts are required, so extra nodes on either side fail the case.
      EXPECT_EQ(i, order.size());
      ++checked;
    }
    EXPECT_GT(checked, 0);
    // Width calls must happen exactly in the pass that supplied width functions. This shows the
    // tree used them there and had none to call in the other pass.
    EXPECT_EQ(width_calls > 0, width_alone);
  }
}

} // namespace
