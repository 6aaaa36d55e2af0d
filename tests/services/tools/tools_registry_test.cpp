/*
 * Checks the tool catalogue from TOOLS() and the helpers built on it: how many entries there are
 * and in what order, which tools accept several inputs, how ui_tools and the channel's categories
 * treat the AI category, and that each option default has the type and range its form kind
 * implies.
 */
#include "services/tools/tools_registry.h"

#include <gtest/gtest.h>

#include <set>

using namespace vellora;

TEST(ToolCatalogue, ShapeAndOrder) {
  const auto& tools = TOOLS();
  ASSERT_EQ(tools.size(), 31u);
  std::set<std::string> ids;
  // std::set::insert reports false in .second for an id it has already seen, so any duplicate
  // fails here and names itself.
  for (const auto& t : tools) EXPECT_TRUE(ids.insert(t.id).second) << t.id;
  EXPECT_EQ(tools.front().id, "merge");
  EXPECT_EQ(tools.back().id, "translate");
  std::set<std::string> multi;
  for (const auto& t : tools)
    if (t.allow_multiple) multi.insert(t.id);
  // Only these four ids may set allow_multiple, and the set comparison ignores their order in the
  // catalogue.
  EXPECT_EQ(multi, (std::set<std::string>{"merge", "compress", "image_to_pdf", "compare"}));
  // The id and the shown name differ: "annotate" is listed as "Edit PDF".
  const Tool* edit = find_tool("annotate");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->name, "Edit PDF");
  EXPECT_EQ(edit->special_ui.value_or(""), "pdf_editor");
}

TEST(ToolCatalogue, UiToolsDropTheAiCategoryButCategoriesKeepIt) {
  auto ui = ui_tools();
  // The catalogue has 31 entries and 29 come back here; none of those is in the AI category, yet
  // the category list still ends with it.
  ASSERT_EQ(ui.size(), 29u);
  EXPECT_EQ(ui.front().id, "merge");
  EXPECT_EQ(ui.back().id, "compare");
  for (const auto& t : ui) EXPECT_NE(t.category, Category::AI);
  auto cats = categories_for_current_channel();
  ASSERT_EQ(cats.size(), 7u);
  EXPECT_EQ(cats.back(), Category::AI);
  EXPECT_EQ(category_value(cats.back()), "PDF Intelligence");
  EXPECT_EQ(category_value(cats.front()), "Organize PDF");
}

TEST(ToolCatalogue, OptionDefaultsAreTypedAsTheFormStoresThem) {
  for (const auto& t : TOOLS())
    for (const auto& o : t.options) {
      if (o.kind == "dropdown") {
        ASSERT_FALSE(o.choices.empty()) << t.id << "." << o.key;
        // A dropdown's default is the key (the first of the pair) of its first choice.
        EXPECT_EQ(o.default_, Value(o.choices.front().first)) << t.id << "." << o.key;
      } else if (o.kind == "text") {
        EXPECT_TRUE(o.default_.is_string()) << t.id << "." << o.key;
      } else {
        // Any kind other than dropdown or text is treated as an integer field, bounded by
        // min_value and max_value inclusive.
        EXPECT_TRUE(o.default_.is_number_integer()) << t.id << "." << o.key;
        EXPECT_GE(o.default_.get<int>(), o.min_value) << t.id << "." << o.key;
        EXPECT_LE(o.default_.get<int>(), o.max_value) << t.id << "." << o.key;
      }
    }
  // rotate's angle is a dropdown, so its default is the string "90" and not the number.
  EXPECT_EQ(default_options(*find_tool("rotate"))["angle"], Value("90"));
  const Tool* tr = find_tool("translate");
  EXPECT_EQ(tr->options[1].choices.front().first, "hi");
  EXPECT_EQ(tr->options[1].choices.size(), 24u);
  EXPECT_EQ(find_tool("compress")->options[0].choices.front().first, "medium");
  const Tool* dpi = find_tool("pdf_to_image");
  EXPECT_EQ(dpi->options[1].min_value, 72);
  EXPECT_EQ(dpi->options[1].max_value, 300);
}
