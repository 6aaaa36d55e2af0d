// Handlers of the conversion tools.
#include "services/processor.h"

namespace vellora {

void register_convert_handlers(HandlerTable& table) { (void)table; }

}  // namespace vellora
