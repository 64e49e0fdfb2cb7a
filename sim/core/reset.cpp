// Reset of the stand-ins between the tests of one test program (sim_core.h).
#include "core/sim_core.h"
#include "core/sim_mem.h"

bool sim::reset() {
  const bool idle = wait_idle(5000);
  rtos_reset();
  clock_reset();
  fatal_reset();
  diag_reset();
  mem_reset();
  return idle;
}
