// Handlers of the compression and repair tools.
#include "services/processor.h"

namespace vellora {

void register_optimize_handlers(HandlerTable& table) { (void)table; }

}  // namespace vellora
