// Reset of the stand-ins between the tests of one test program (sim_core.h).
#include "core/sim_core.h"
#include "core/sim_diagpkt.h"
#include "core/sim_mem.h"
#include "sim_internal.h"

bool sim::reset() {
  const bool idle = wait_idle(5000);
  rtos_reset();
  clock_reset();
  fatal_reset();
  diag_reset();
  mem_reset();
  diagpkt_reset();
  detail::intr_reset();
  detail::tdi_reset();
  detail::dal_devices_reset();
  detail::smp2p_reset();
  detail::dcvs_reset();
  detail::wlanmd_reset();
  detail::core_user_reset();
  detail::tovu_mem_reset();
  detail::ulog_reset();
  detail::npa_reset();
  detail::ipcr_sock_reset();
  detail::modem_peers_reset();
  detail::sensor_peer_reset();
  detail::xri_reset();
  return idle;
}
