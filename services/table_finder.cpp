/*
 * Page table detection that, as defined here, returns no tables for any page.
 */
#include "services/table_finder.h"
namespace vellora {
std::vector<IndexTable> find_page_tables(fz_page*) { return {}; }
}
