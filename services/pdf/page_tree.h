// Keeps a document's page tree one that every reader accepts after pages were taken out of it, or
// after a damaged file lost some of them.
#pragma once

#include "services/fz/fz.h"

namespace vellora {

// Takes out of the page tree every kid that is no page object (a lost object reads as null) and every
// /Pages node that no page hangs from, and sets each node's /Count to the pages below it. Returns the
// page count. Left in, empty nodes are identical objects that a compact save merges into one, which
// the parent then lists twice: a loop that readers reject or stop at.
int prune_page_tree(const fz::Doc& doc);

// When the page tree holds no page at all (a file cut off before its page tree), hangs every page
// object found in the file from a new tree, in the order of their object numbers; a file that lost its
// catalogue too gets a new one. Returns the page count afterwards.
int adopt_orphan_pages(const fz::Doc& doc);

// A /Pages node of the page tree (typed so, or holding /Kids), as opposed to a page.
bool is_page_tree_node_c(fz_context* c, pdf_obj* node);

}  // namespace vellora

namespace vellora {

// Caches a document's page tree while it lives, so that page lookups by number take constant time
// instead of walking the tree (a flat tree of thousands of pages makes every lookup a long scan). The
// page tree must not change meanwhile. Nests.
class PageTreeCache {
 public:
  explicit PageTreeCache(const fz::Doc& doc);
  ~PageTreeCache();
  PageTreeCache(const PageTreeCache&) = delete;
  PageTreeCache& operator=(const PageTreeCache&) = delete;

 private:
  pdf_document* pdf_ = nullptr;
};

}  // namespace vellora
