// Handlers of the AI tools.
#include "services/tools/processor.h"

namespace vellora {

void register_ai_handlers(HandlerTable& table) { (void)table; }

}  // namespace vellora
