// MuPDF 1.21 has no table finder. Ruled tables: a device collects horizontal and vertical strokes and
// thin filled rules, the crossings give the cell grid, and characters go to the cell holding their
// centre. Pages without rules: words are grouped into rows by baseline and into columns by the
// heading row's cells or by gaps that every row leaves free; continuation lines join the row above.
#include "services/pdf/table_finder.h"

#include "services/core/text.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace vellora {

namespace {

// ---- ruling lines -------------------------------------------------------------------------------

struct Seg {
  // Segments are stored axis-aligned only: a horizontal one keeps its y in pos and its x span in
  // a..b, and a vertical one the reverse, so merging and crossing tests compare plain numbers.
  bool horizontal;
  float pos;     // y of a horizontal, x of a vertical segment
  float a, b;    // extent along the segment, a <= b
};

// Upper bound on collected segments; find_page_tables reserves exactly this capacity, and both
// add_seg and dev_fill_path stop adding once it is reached.
constexpr size_t MAX_SEGS = 20000;
// Compared with the bounding box of a filled path, so a filled bar up to 3 units high and at least
// MIN_LEN long counts as a horizontal rule.
constexpr float THIN = 3.0f;     // a filled rectangle this thin is a rule
constexpr float MIN_LEN = 8.0f;  // shorter strokes are glyph decoration, not rules
// Slack, in page units, used for merging collinear pieces, testing crossings, clustering grid
// positions and checking whether a rule covers a cell edge.
constexpr float TOL = 2.5f;
// A grid with more than 64 columns, or more than MAX_CELLS cells, is discarded in ruled_grids
// rather than turned into a table.
constexpr size_t MAX_COLS = 64;
constexpr size_t MAX_CELLS = 20000;

// Lives in MuPDF's calloc'd device memory: only plain data and a pointer to a vector whose capacity
// is reserved beforehand, so nothing here allocates or throws while MuPDF runs the page.
struct RuleDevice {
  // The fz_device must be the first member: MuPDF passes fz_device* to the callbacks, and they
  // cast it back to RuleDevice* to reach segs.
  fz_device super;
  std::vector<Seg>* segs;
};

// Path-walk state: cur is the pen position and start the subpath start that closepath draws back
// to, both already in page space.
struct WalkState {
  std::vector<Seg>* segs;
  fz_matrix ctm;
  fz_point cur, start;
};

// Keeps only near-axis edges: a change of at most 1 unit across and at least MIN_LEN along, e.g.
// (10,100)-(60,100.5) becomes a horizontal at y 100.25 spanning 10..60; diagonals and short
// strokes are dropped.
void add_seg(std::vector<Seg>* segs, fz_point p, fz_point q) {
  // Refuses to grow past the reserved capacity, so push_back never reallocates while MuPDF is
  // running the page.
  if (segs->size() >= segs->capacity()) return;
  float dx = std::fabs(p.x - q.x), dy = std::fabs(p.y - q.y);
  if (dy <= 1.0f && dx >= MIN_LEN)
    segs->push_back({true, (p.y + q.y) / 2, std::min(p.x, q.x), std::max(p.x, q.x)});
  else if (dx <= 1.0f && dy >= MIN_LEN)
    segs->push_back({false, (p.x + q.x) / 2, std::min(p.y, q.y), std::max(p.y, q.y)});
}

void w_moveto(fz_context*, void* arg, float x, float y) {
  auto* s = static_cast<WalkState*>(arg);
  s->cur = s->start = fz_transform_point_xy(x, y, s->ctm);
}
void w_lineto(fz_context*, void* arg, float x, float y) {
  auto* s = static_cast<WalkState*>(arg);
  fz_point p = fz_transform_point_xy(x, y, s->ctm);
  add_seg(s->segs, s->cur, p);
  s->cur = p;
}
// Curves are not rules: they add no segment and only move the pen to the end point.
void w_curveto(fz_context*, void* arg, float, float, float, float, float x3, float y3) {
  auto* s = static_cast<WalkState*>(arg);
  s->cur = fz_transform_point_xy(x3, y3, s->ctm);
}
void w_closepath(fz_context*, void* arg) {
  auto* s = static_cast<WalkState*>(arg);
  add_seg(s->segs, s->cur, s->start);
  s->cur = s->start;
}
// A rectangle yields its four edges, so a stroked box contributes two horizontals and two
// verticals to the grid.
void w_rectto(fz_context*, void* arg, float x0, float y0, float x1, float y1) {
  auto* s = static_cast<WalkState*>(arg);
  fz_point a = fz_transform_point_xy(x0, y0, s->ctm), b = fz_transform_point_xy(x1, y0, s->ctm),
           c = fz_transform_point_xy(x1, y1, s->ctm), d = fz_transform_point_xy(x0, y1, s->ctm);
  add_seg(s->segs, a, b);
  add_seg(s->segs, b, c);
  add_seg(s->segs, c, d);
  add_seg(s->segs, d, a);
  s->cur = s->start = a;
}

void walk_edges(fz_context* ctx, std::vector<Seg>* segs, const fz_path* path, fz_matrix ctm) {
  fz_path_walker walker{};
  walker.moveto = w_moveto;
  walker.lineto = w_lineto;
  walker.curveto = w_curveto;
  walker.closepath = w_closepath;
  walker.rectto = w_rectto;
  WalkState st{segs, ctm, {0, 0}, {0, 0}};
  fz_walk_path(ctx, path, &walker, &st);
}

void dev_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state*, fz_matrix ctm,
                     fz_colorspace*, const float*, float alpha, fz_color_params) {
  // Fully transparent drawing is invisible on the page and is not treated as a ruling line.
  if (alpha <= 0) return;
  walk_edges(ctx, reinterpret_cast<RuleDevice*>(dev)->segs, path, ctm);
}

void dev_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_colorspace*,
                   const float*, float alpha, fz_color_params) {
  if (alpha <= 0) return;
  std::vector<Seg>* segs = reinterpret_cast<RuleDevice*>(dev)->segs;
  // Filled shapes are judged by their bounding box alone, so a thin filled bar counts as a rule
  // whatever its outline looks like.
  fz_rect r = fz_bound_path(ctx, path, nullptr, ctm);
  float w = r.x1 - r.x0, h = r.y1 - r.y0;
  if (segs->size() >= segs->capacity()) return;
  if (h <= THIN && w >= MIN_LEN)
    segs->push_back({true, (r.y0 + r.y1) / 2, r.x0, r.x1});
  else if (w <= THIN && h >= MIN_LEN)
    segs->push_back({false, (r.x0 + r.x1) / 2, r.y0, r.y1});
}

void collect_rules_c(fz_context* ctx, fz_page* page, std::vector<Seg>* segs) {
  RuleDevice* dev = fz_new_derived_device(ctx, RuleDevice);
  dev->segs = segs;
  dev->super.stroke_path = dev_stroke_path;
  dev->super.fill_path = dev_fill_path;
  // The device is always dropped, on success and on error, and the error is then rethrown to the
  // caller; closing before dropping completes the device's run.
  fz_try(ctx) {
    fz_run_page(ctx, page, &dev->super, fz_identity, nullptr);
    fz_close_device(ctx, &dev->super);
  }
  fz_always(ctx) { fz_drop_device(ctx, &dev->super); }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

// ---- characters ---------------------------------------------------------------------------------

struct Ch {
  std::string text;  // UTF-8 of one character
  float x0, x1, y0, y1, baseline, size;
  int line;          // id of the extracted line, for breaks inside a cell
  bool space;
};

std::vector<Ch> page_chars(fz_page* page) {
  fz_stext_options opts{};
  // Whitespace is kept so spaces arrive as characters that page_words uses as word breaks; text
  // outside the media box is clipped away.
  opts.flags = FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_MEDIABOX_CLIP;
  fz_stext_options* o = &opts;
  fz::StextPage st(fz::call([&] { return fz_new_stext_page_from_page(fz::ctx(), page, o); }));
  std::vector<Ch> out;
  int line_id = 0;
  for (fz_stext_block* b = st->first_block; b; b = b->next) {
    if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
    // line_id keeps counting across blocks, so every extracted line on the page gets its own id.
    for (fz_stext_line* l = b->u.t.first_line; l; l = l->next, ++line_id) {
      for (fz_stext_char* c = l->first_char; c; c = c->next) {
        std::string ch;
        text::append_utf8(ch, static_cast<char32_t>(c->c));
        fz_rect r = fz_rect_from_quad(c->quad);
        // Tab and no-break space count as spaces as well as the plain space.
        bool space = c->c == ' ' || c->c == '\t' || c->c == 0xA0;
        out.push_back({ch, r.x0, r.x1, r.y0, r.y1, c->origin.y, c->size, line_id, space});
      }
    }
  }
  return out;
}

// ---- ruled tables -------------------------------------------------------------------------------

std::vector<Seg> merge_segments(std::vector<Seg> segs, bool horizontal) {
  std::vector<Seg> sel;
  for (const auto& s : segs)
    if (s.horizontal == horizontal) sel.push_back(s);
  // Sorting by position, then by start, puts collinear pieces next to each other; the backward
  // scan below relies on this and stops at the first kept segment more than TOL away.
  std::sort(sel.begin(), sel.end(), [](const Seg& a, const Seg& b) {
    return std::tie(a.pos, a.a) < std::tie(b.pos, b.a);
  });
  std::vector<Seg> out;
  for (const auto& s : sel) {
    bool merged = false;
    for (auto it = out.rbegin(); it != out.rend() && std::fabs(it->pos - s.pos) <= TOL; ++it) {
      // Pieces on the same line that overlap or leave a gap of at most TOL are joined, e.g. y 100
      // spans 10..50 and 52..90 become one rule spanning 10..90.
      if (s.a <= it->b + TOL && s.b >= it->a - TOL) {
        it->a = std::min(it->a, s.a);
        it->b = std::max(it->b, s.b);
        merged = true;
        break;
      }
    }
    if (!merged) out.push_back(s);
  }
  return out;
}

bool crosses(const Seg& h, const Seg& v) {
  // The TOL slack lets a rule that stops just short of the other still count as a crossing.
  return v.pos >= h.a - TOL && v.pos <= h.b + TOL && h.pos >= v.a - TOL && h.pos <= v.b + TOL;
}

// Each position within TOL of the last kept one is dropped, so 100, 102, 104 give 100 and 104,
// because 102 is within 2.5 of 100 and 104 is not.
std::vector<float> cluster_positions(std::vector<float> p) {
  std::sort(p.begin(), p.end());
  std::vector<float> out;
  for (float x : p)
    if (out.empty() || x - out.back() > TOL) out.push_back(x);
  return out;
}

// True when one merged rule at pos spans the whole stretch from..to within TOL; grid_table uses
// this to decide whether a cell edge is actually drawn.
bool covers(const std::vector<Seg>& lines, float pos, float from, float to) {
  for (const auto& s : lines)
    if (std::fabs(s.pos - pos) <= TOL && s.a <= from + TOL && s.b >= to - TOL) return true;
  return false;
}

struct Grid {
  std::vector<float> xs, ys;
  std::vector<Seg> h, v;
};

std::vector<Grid> ruled_grids(const std::vector<Seg>& segs) {
  std::vector<Seg> h = merge_segments(segs, true), v = merge_segments(segs, false);
  // Connected groups of crossing lines.
  size_t n = h.size() + v.size();
  std::vector<size_t> parent(n);
  for (size_t i = 0; i < n; ++i) parent[i] = i;
  auto find = [&](size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (size_t i = 0; i < h.size(); ++i)
    for (size_t j = 0; j < v.size(); ++j)
      if (crosses(h[i], v[j])) parent[find(i)] = find(h.size() + j);
  std::map<size_t, Grid> groups;
  for (size_t i = 0; i < h.size(); ++i) groups[find(i)].h.push_back(h[i]);
  for (size_t j = 0; j < v.size(); ++j) groups[find(h.size() + j)].v.push_back(v[j]);
  std::vector<Grid> out;
  for (auto& [root, g] : groups) {
    std::vector<float> ys, xs;
    for (const auto& s : g.h) ys.push_back(s.pos);
    for (const auto& s : g.v) xs.push_back(s.pos);
    g.ys = cluster_positions(ys);
    g.xs = cluster_positions(xs);
    // Hatching or a drawn pattern can cross thousands of lines; no index table is that large.
    bool sized = g.ys.size() >= 2 && g.xs.size() >= 2 && g.xs.size() <= MAX_COLS + 1 &&
                 (g.ys.size() - 1) * (g.xs.size() - 1) <= MAX_CELLS;
    if (sized) out.push_back(std::move(g));
  }
  // Tables come out in top-to-bottom order of their top rule.
  std::sort(out.begin(), out.end(), [](const Grid& a, const Grid& b) { return a.ys.front() < b.ys.front(); });
  return out;
}

PageTable grid_table(const Grid& g, const std::vector<Ch>& chars) {
  size_t rows = g.ys.size() - 1, cols = g.xs.size() - 1;
  // A boundary that no rule draws joins the cells on both sides (merged cells); the text goes to the
  // cell where the merge begins and the covered positions report none.
  std::vector<std::vector<size_t>> col_start(rows, std::vector<size_t>(cols)), row_start(rows, std::vector<size_t>(cols));
  for (size_t i = 0; i < rows; ++i)
    for (size_t j = 0; j < cols; ++j)
      col_start[i][j] = (j > 0 && !covers(g.v, g.xs[j], g.ys[i], g.ys[i + 1])) ? col_start[i][j - 1] : j;
  for (size_t j = 0; j < cols; ++j)
    for (size_t i = 0; i < rows; ++i)
      row_start[i][j] = (i > 0 && !covers(g.h, g.ys[i], g.xs[j], g.xs[j + 1])) ? row_start[i - 1][j] : i;
  std::vector<std::vector<std::string>> text(rows, std::vector<std::string>(cols));
  std::vector<std::vector<int>> last_line(rows, std::vector<int>(cols, -1));
  // Only the cell where a merge begins owns text; every position it covers comes out as nullopt.
  std::vector<std::vector<bool>> owner(rows, std::vector<bool>(cols, false));
  for (size_t i = 0; i < rows; ++i)
    for (size_t j = 0; j < cols; ++j) {
      size_t cj = col_start[i][j];
      owner[row_start[i][cj]][cj] = true;
    }
  for (const auto& c : chars) {
    float cx = (c.x0 + c.x1) / 2, cy = (c.y0 + c.y1) / 2;
    // Characters are placed by their centre, and any centre outside the outer rules is ignored.
    if (cx < g.xs.front() || cx > g.xs.back() || cy < g.ys.front() || cy > g.ys.back()) continue;
    // upper_bound minus one gives the cell to the left of the first boundary past cx; a centre
    // exactly on the last rule would give cols, hence the clamp below.
    size_t j = std::upper_bound(g.xs.begin(), g.xs.end(), cx) - g.xs.begin() - 1;
    size_t i = std::upper_bound(g.ys.begin(), g.ys.end(), cy) - g.ys.begin() - 1;
    j = std::min(j, cols - 1);
    i = std::min(i, rows - 1);
    size_t cj = col_start[i][j], ci = row_start[i][cj];
    std::string& cell = text[ci][cj];
    // A character from a different extracted line than the cell's previous one gets a separating
    // space unless one is already there.
    if (last_line[ci][cj] != -1 && last_line[ci][cj] != c.line && !cell.empty() && cell.back() != ' ') cell += ' ';
    last_line[ci][cj] = c.line;
    cell += c.space ? " " : c.text;
  }
  PageTable table;
  for (size_t i = 0; i < rows; ++i) {
    TableRow row;
    bool any = false;
    for (size_t j = 0; j < cols; ++j) {
      if (!owner[i][j]) {
        row.push_back(std::nullopt);
        continue;
      }
      std::string t = text::collapse_ws(text::sanitize_utf8(text[i][j]));
      any = any || !t.empty();
      row.push_back(t);
    }
    // Rows whose owned cells are all empty after whitespace collapsing are left out of the table.
    if (any) table.push_back(std::move(row));
  }
  return table;
}

// ---- tables without rules -----------------------------------------------------------------------

struct Word {
  std::string text;
  float x0, x1, baseline, size;
};

struct Line {
  std::vector<Word> words;
  float baseline;
};

std::vector<Word> page_words(const std::vector<Ch>& chars) {
  std::vector<Word> out;
  Word cur{};
  int cur_line = -1;
  float last_x1 = 0;
  auto flush = [&] {
    if (!cur.text.empty()) out.push_back(cur);
    cur = Word{};
  };
  for (const auto& c : chars) {
    // A horizontal gap wider than a quarter of the font size ends a word, e.g. more than 2.5 units
    // at size 10; the size floor of 1 avoids a zero threshold.
    bool gap = !cur.text.empty() && (c.x0 - last_x1) > 0.25f * std::max(c.size, 1.0f);
    if (c.line != cur_line || c.space || gap) flush();
    cur_line = c.line;
    if (c.space) continue;
    if (cur.text.empty()) {
      cur.x0 = c.x0;
      cur.baseline = c.baseline;
      cur.size = c.size;
    }
    cur.text += c.text;
    cur.x1 = c.x1;
    last_x1 = c.x1;
  }
  flush();
  return out;
}

std::vector<Line> baseline_rows(std::vector<Word> words) {
  std::sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.baseline < b.baseline; });
  std::vector<Line> rows;
  for (auto& w : words) {
    // A word starts a new row when its baseline lies more than 0.4 font sizes below the row's
    // first baseline, e.g. 4 units at size 10; otherwise it joins that row.
    if (rows.empty() || w.baseline - rows.back().baseline > 0.4f * std::max(w.size, 1.0f)) rows.push_back({{}, w.baseline});
    rows.back().words.push_back(w);
  }
  for (auto& r : rows)
    std::sort(r.words.begin(), r.words.end(), [](const Word& a, const Word& b) { return a.x0 < b.x0; });
  return rows;
}

// Words closer than a wide gap belong to one phrase ("Page No.", "Memo of parties").
struct Span {
  float x0, x1;
  std::string text;
};

std::vector<Span> phrases(const Line& line) {
  std::vector<Span> out;
  for (const auto& w : line.words) {
    // Words at most 1.2 font sizes apart stay in one phrase; wider gaps start a new span.
    float gap_limit = 1.2f * std::max(w.size, 1.0f);
    if (!out.empty() && w.x0 - out.back().x1 <= gap_limit) {
      out.back().x1 = w.x1;
      out.back().text += " " + w.text;
    } else {
      out.push_back({w.x0, w.x1, w.text});
    }
  }
  return out;
}

TableRow split_line(const Line& line, const std::vector<float>& bounds) {
  TableRow row(bounds.size() + 1, std::string());
  for (const auto& w : line.words) {
    float cx = (w.x0 + w.x1) / 2;
    // The word's centre picks its column: k counts the boundaries left of it, so n boundaries give
    // n+1 cells.
    size_t k = std::upper_bound(bounds.begin(), bounds.end(), cx) - bounds.begin();
    std::string& cell = *row[k];
    if (!cell.empty()) cell += ' ';
    cell += w.text;
  }
  return row;
}

// An absent cell and a whitespace-only cell both count as blank.
bool blank(const TableCell& c) { return !c || text::trim(*c).empty(); }

size_t filled(const TableRow& r) {
  size_t n = 0;
  for (const auto& c : r) n += !blank(c);
  return n;
}

// Rows with text only between the first and last columns continue the row above.
PageTable join_continuations(const std::vector<TableRow>& rows, size_t first_data) {
  PageTable out;
  for (size_t i = 0; i < rows.size(); ++i) {
    const TableRow& r = rows[i];
    // The row index and the output size must both exceed first_data, so header rows and the first
    // data row never merge upward; a continuation needs at least three cells with blank first and
    // last cells.
    bool continuation = i > first_data && out.size() > first_data && r.size() >= 3 && blank(r.front()) &&
                        blank(r.back()) && filled(r) > 0;
    if (!continuation) {
      out.push_back(r);
      continue;
    }
    TableRow& prev = out.back();
    for (size_t k = 0; k < r.size() && k < prev.size(); ++k) {
      if (blank(r[k])) continue;
      std::string base = prev[k].value_or("");
      // Each non-blank cell of the continuation is appended with a space to the same column of the
      // row above.
      prev[k] = base.empty() ? *r[k] : base + " " + *r[k];
    }
  }
  return out;
}

std::optional<PageTable> unruled_table(const std::vector<Ch>& chars, const HeadingTest& is_heading) {
  std::vector<Line> lines = baseline_rows(page_words(chars));
  // Fewer than two text rows cannot form a table.
  if (lines.size() < 2) return std::nullopt;

  // A heading row names the columns: its phrases give the column boundaries.
  for (size_t i = 0; is_heading && i < lines.size(); ++i) {
    std::vector<Span> head = phrases(lines[i]);
    if (head.size() < 2) continue;
    TableRow cells;
    for (const auto& s : head) cells.push_back(s.text);
    if (!is_heading(cells)) continue;
    std::vector<float> bounds;
    // Each column boundary lies halfway between the end of one heading phrase and the start of the
    // next.
    for (size_t k = 1; k < head.size(); ++k) bounds.push_back((head[k - 1].x1 + head[k].x0) / 2);
    std::vector<TableRow> rows;
    float spacing = 0;
    for (size_t j = i; j < lines.size(); ++j) {
      // The gap between the heading and the first following line sets the expected spacing; the
      // table ends at the first later gap above 3.5 times it, e.g. over 42 units after a 12-unit
      // step.
      if (j > i + 1 && spacing > 0 && lines[j].baseline - lines[j - 1].baseline > 3.5f * spacing) break;
      if (j == i + 1) spacing = lines[j].baseline - lines[i].baseline;
      rows.push_back(split_line(lines[j], bounds));
    }
    // A heading with no line under it is not a table, so the search moves on to the next
    // candidate.
    if (rows.size() < 2) continue;
    // first_data 1 keeps the heading row itself from absorbing continuation lines.
    return join_continuations(rows, 1);
  }

  // Without a heading: columns where the gaps of every multi-phrase line agree.
  std::vector<const Line*> multi;
  for (const auto& l : lines)
    if (phrases(l).size() >= 2) multi.push_back(&l);
  if (multi.size() < 2) return std::nullopt;
  std::vector<std::pair<float, float>> covered;
  float left = 1e9f, right = -1e9f;
  for (const Line* l : multi)
    for (const auto& s : phrases(*l)) {
      covered.emplace_back(s.x0, s.x1);
      left = std::min(left, s.x0);
      right = std::max(right, s.x1);
    }
  std::sort(covered.begin(), covered.end());
  std::vector<float> bounds;
  float reach = covered.front().second;
  for (size_t k = 1; k < covered.size(); ++k) {
    // Gaps wider than 4 units that no phrase covers become column boundaries, e.g. phrases
    // spanning 50..120, 60..110 and 200..260 give one boundary at 160.
    if (covered[k].first > reach + 4.0f) bounds.push_back((reach + covered[k].first) / 2);
    reach = std::max(reach, covered[k].second);
  }
  if (bounds.empty()) return std::nullopt;
  std::vector<TableRow> rows;
  bool started = false;
  for (const auto& l : lines) {
    // A line reaching more than 4 units beyond the columns' overall extent is skipped before the
    // table starts and ends the table once it has started.
    if (l.words.front().x0 < left - 4.0f || l.words.back().x1 > right + 4.0f) {
      if (started) break;
      continue;  // titles and notes outside the table's columns
    }
    TableRow r = split_line(l, bounds);
    // The table starts at the first line filling at least two columns.
    if (!started && filled(r) < 2) continue;
    started = true;
    rows.push_back(std::move(r));
  }
  if (rows.size() < 2) return std::nullopt;
  return join_continuations(rows, 0);
}

}  // namespace

std::vector<PageTable> find_page_tables(fz_page* page, const HeadingTest& is_heading) {
  std::vector<Seg> segs;
  // Reserving MAX_SEGS up front is what lets the device callbacks cap the list without
  // reallocating.
  segs.reserve(MAX_SEGS);
  std::vector<Seg>* sp = &segs;
  fz::call([&] { collect_rules_c(fz::ctx(), page, sp); });
  std::vector<Ch> chars = page_chars(page);
  std::vector<PageTable> out;
  for (const auto& g : ruled_grids(segs)) {
    PageTable t = grid_table(g, chars);
    if (!t.empty()) out.push_back(std::move(t));
  }
  // Word-based detection runs only when no ruled grid produced a table with text.
  if (out.empty())
    if (auto t = unruled_table(chars, is_heading)) out.push_back(std::move(*t));
  return out;
}

}  // namespace vellora
