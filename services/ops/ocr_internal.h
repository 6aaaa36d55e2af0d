// Steps of ocr, declared for its tests only.
#pragma once

#include "services/ops/ocr.h"

namespace vellora {

double _image_coverage(fz_page* page, const std::vector<fz_rect>& rects);
bool _bbox_overlaps_images(fz_rect box, const std::vector<fz_rect>& rects, double min_overlap = 0.35);
// "skip", "images" or "full".
std::string _ocr_strategy(fz_page* page, bool force, int min_existing_text, bool searchable_test);
// Size that makes `text` fill `box` in `font`.
float _fit_fontsize_for_rect(fz_rect box, const std::string& text, const draw::DrawFont& font);
bool _insert_invisible_word(InvisibleTextLayer& layer, fz_rect rect, const std::string& text);
bool _insert_invisible_word(fz_page* page, fz_rect rect, const std::string& text);
// Replaces the page's content by a picture of it: the old text and drawings go, annotations stay.
void _flatten_page_to_image(fz_page* page, float dpi = 220);

}  // namespace vellora
