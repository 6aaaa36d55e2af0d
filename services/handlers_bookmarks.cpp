// Handlers of the bookmark and comparison tools.
#include "services/processor.h"

namespace vellora {

void register_bookmark_handlers(HandlerTable& table) { (void)table; }

}  // namespace vellora
