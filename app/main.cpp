#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/shell/startup.h"
#include "services/core/allocator.h"

int main(int argc, char** argv) {
  vellora::keep_freed_memory();
  int status = vellora::app::run_application(argc, argv);
  // Detached workers (update checker, batch runs) may still be running: end without static
  // destructors so none of them meets a destroyed global.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::quick_exit(status);
}
