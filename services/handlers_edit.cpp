// Handlers of the editing and security tools.
#include "services/processor.h"

namespace vellora {

void register_edit_handlers(HandlerTable& table) { (void)table; }

}  // namespace vellora
