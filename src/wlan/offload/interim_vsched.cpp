// Interim definitions of the P2P absence calls of the vdev scheduling code,
// until P2P lands.
#include "wlan/offload/interim_vsched.h"

#include "os/wlan_data.h"

WLAN_BSS interim_p2p_state interim_p2p;

// Stands in for the group owner's notice of absence: the schedule is kept.
void p2p_go_update_noa(wlan_vdev*, const p2p_noa_schedule* noa) {
  ++interim_p2p.go_noa_updates;
  interim_p2p.go_noa_set = noa != nullptr;
  interim_p2p.go_noa = noa ? *noa : p2p_noa_schedule{};
}
// Stands in for the one-shot absence: granted as the knob says.
int p2p_go_schedule_one_shot_noa(wlan_vdev*, uint32_t duration, uint32_t* start, uint32_t, uint32_t) {
  ++interim_p2p.one_shot_calls;
  interim_p2p.one_shot_duration = duration;
  if (!interim_p2p.one_shot_grant) return 0;
  if (start) *start = interim_p2p.one_shot_start;
  return 1;
}
// Stands in for the client's absence schedule: counted.
void p2p_cli_process_noa(wlan_vdev*, const p2p_noa_schedule*) { ++interim_p2p.cli_noa_calls; }
