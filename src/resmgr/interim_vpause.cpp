// Interim definitions of the channel parameters, the shared timing value and
// the link read-back that the vdev pause reaches, until the resource manager
// lands.
#include <string.h>

#include "os/wlan_data.h"
#include "resmgr/interim.h"
#include "resmgr/resmgr_api.h"

// The interim link record of interim.cpp (the same definition).
struct resmgr_link {
  uint32_t used;
  resmgr_link_attrs attrs;
  resmgr_link_vdev_ops ops;
};

WLAN_BSS interim_resmgr_ch_state interim_resmgr_ch;

// Stands in for the channels of a MAC: the knob's count and entries.
uint32_t resmgr_get_ch_param(void*, uint32_t mac, resmgr_ch_param* out, uint32_t) {
  if (mac >= 2 || !out) return 0;
  const uint32_t n = interim_resmgr_ch.count[mac] <= RESMGR_CH_PARAM_MAX ? interim_resmgr_ch.count[mac] : 0;
  memcpy(out, interim_resmgr_ch.ch[mac], n * sizeof *out);
  return n;
}
// Stands in for the quota set-up: the quotas are stored.
void resmgr_set_ch_param(void*, uint32_t mac, const resmgr_ch_param* e, uint32_t, uint32_t count) {
  if (mac >= 2 || !e || count > RESMGR_CH_PARAM_MAX) return;
  for (uint32_t i = 0; i < count; ++i) interim_resmgr_ch.ch[mac][i].quota = e[i].quota;
  ++interim_resmgr_ch.sets;
}
// Stands in for the scheduler's shared timing value: kept.
void resmgr_ocs_set_shared_time(uint32_t value) { interim_resmgr_ch.shared_time = value; }
// Stands in for the link read-back: the attributes last set.
void resmgr_get_link_attrs(const resmgr_link* l, resmgr_link_attrs* out) {
  if (!out) return;
  if (l) *out = l->attrs;
  else memset(out, 0, sizeof *out);
}
