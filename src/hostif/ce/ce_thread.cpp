// The copy engines' part of the WLAN threads (see ce_thread.h).
#include "hostif/ce/ce_thread.h"

#include "hostif/ce/copy_engine.h"
#include "hostif/ce/pipecfg_api.h"
#include "os/wlan_thread.h"

namespace {
// No variant for a 0xf0 pipe: its line gets no direct handler.
constexpr wlan_thread_ce_ops ce_thread_ops = {ce_thread_owner_flags, nullptr};
}  // namespace

uint8_t ce_thread_owner_flags(uint32_t ce) {
  if (!g_pipecfg_ce_config || ce >= PIPECFG_CE_COUNT) return 0;
  return (uint8_t)(g_pipecfg_ce_config[ce].flags & CE_ATTR_DEMUX_MASK);
}

void ce_thread_register(void) {
  wlan_thread_dsr_register(WLAN_THREAD_SLOT_CE_ENGINE_DSR, CE_engine_dsr, nullptr);
  wlan_thread_ce_ops_register(&ce_thread_ops);
}
