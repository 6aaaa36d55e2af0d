// Handlers of the OCR tools.
#include "services/processor.h"

namespace vellora {

void register_ocr_handlers(HandlerTable& table) { (void)table; }

}  // namespace vellora
