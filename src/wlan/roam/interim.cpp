// Interim definitions of roaming, until it lands.
#include <string.h>

#include "os/wlan_data.h"
#include "wlan/roam/interim.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/roam/wlan_roam.h"

WLAN_BSS interim_roam_btm_state interim_roam_btm;

// Stands in for the invocation with candidates: recorded, answered with the
// test's status; a started roam keeps its completion for the test to call.
uint32_t wlan_roam_invoke_with_candidates(wlan_vdev*, const wlan_conn_roam_invoke* r) {
  auto& s = interim_roam_btm;
  ++s.invoke_calls;
  s.invoke_kind = r->kind;
  s.invoke_count = r->count > 8 ? 8 : r->count;
  for (uint32_t i = 0; i < s.invoke_count; ++i) memcpy(s.invoke_bssids[i], r->bssids[i], 6);
  s.invoke_chan_count = r->chan_count > 8 ? 8 : r->chan_count;
  if (r->chans) memcpy(s.invoke_chans, r->chans, s.invoke_chan_count);
  else s.invoke_chan_count = 0;
  s.invoke_flags = r->flags;
  s.invoke_allow = r->allow;
  if (s.invoke_status == 0) {
    s.done = r->done;
    s.done_arg = r->arg;
  }
  return s.invoke_status;
}
