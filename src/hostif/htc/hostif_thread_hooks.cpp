// The host interface's part of the WLAN threads' hook table (see
// hostif_thread_hooks.h).
#include "hostif/htc/hostif_thread_hooks.h"

#include "hostif/ce/copy_engine.h"
#include "hostif/htc/htc_api.h"
#include "hostif/ce/pipecfg_api.h"
#include "hostif/htc/pktlog.h"

namespace {
// Messages "WLAN RT" registers for the host interface.
constexpr wlan_thread_msg_reg hostif_rt_msgs[] = {
    {HTC_MSG_SUSPEND_CONTINUE, _HTC_SuspendMsgHandler, nullptr},
};
}  // namespace

uint8_t hostif_ce_owner_flags(uint32_t ce) {
  if (!g_pipecfg_ce_config || ce >= PIPECFG_CE_COUNT) return 0;
  return (uint8_t)(g_pipecfg_ce_config[ce].flags & CE_ATTR_DEMUX_MASK);
}

void hostif_htc_start(void) {
  htc_handle_t h = htc_get_handle(0);
  if (h) _HTC_PipeReady(h);
}

void hostif_thread_hooks_fill(wlan_thread_hooks* h) {
  h->ce_owner_flags = hostif_ce_owner_flags;
  h->ce_engine_dsr = CE_engine_dsr;
  h->pktlog_start = pktlog_init;
  h->htc_start = hostif_htc_start;
  h->msgs[WLAN_THREAD_RT] = hostif_rt_msgs;
  h->msg_count[WLAN_THREAD_RT] = sizeof hostif_rt_msgs / sizeof hostif_rt_msgs[0];
}
