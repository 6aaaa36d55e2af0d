// Handlers of the page organisation tools.
#include "services/processor.h"

namespace vellora {

void register_organize_handlers(HandlerTable& table) { (void)table; }

}  // namespace vellora
