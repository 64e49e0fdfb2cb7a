// Interim definitions of the resource manager, until it lands.
#include "resmgr/interim.h"
#include "resmgr/resmgr_api.h"

#include <string.h>

#include "os/wlan_data.h"
#include "resmgr/interim.h"
#include "resmgr/resmgr_chmgr.h"
#include "resmgr/resmgr_dbsmgr.h"

struct interim_resmgr_ctxt {
  wlan_dev* dev;
  uint32_t vdevs;
  uint32_t chmgr_requestors;
};
WLAN_BSS interim_resmgr_ctxt interim_resmgr;

// Stands in for the resource manager: a context that holds the device.
void* resmgr_init(wlan_dev* dev, uint32_t vdevs) {
  interim_resmgr = {dev, vdevs, 0};
  return &interim_resmgr;
}
// Stands in for the chainmask manager: the context itself.
void* resmgr_get_chmgr(void* resmgr) { return resmgr; }
// Stands in for the chainmask requestor slots: every type of class 1 or 2 is accepted.
int resmgr_chmgr_register_requestor(void* resmgr, uint32_t type, uint32_t cls, resmgr_chmgr_cb cb, void*) {
  if (!resmgr || !cb || (cls != 1 && cls != 2)) return -1;
  ++static_cast<interim_resmgr_ctxt*>(resmgr)->chmgr_requestors;
  for (uint32_t& t : interim_resmgr_pdev.chmgr_types)
    if (!t) {
      t = type;
      break;
    }
  return 0;
}
// Stands in for the chainmask computation: the masks stay as they are.
void resmgr_chmgr_recompute_chainmask(void*, uint32_t*, uint32_t) {}

// ---- the dual-band manager and the chainmask submissions of the device commands ----
WLAN_BSS interim_resmgr_state interim_resmgr_pdev;

// Stands in for the hardware-mode switch: answers the knob (0 by default).
int resmgr_dbsmgr_set_dbs_enable(uint32_t index) {
  ++interim_resmgr_pdev.dbs_calls;
  interim_resmgr_pdev.dbs_index = index;
  return interim_resmgr_pdev.dbs_result;
}
// Stands in for the dual-MAC configuration: stored.
void resmgr_dbsmgr_set_dual_mac_config(uint32_t a, uint32_t b) {
  interim_resmgr_pdev.mac_config[0] = a;
  interim_resmgr_pdev.mac_config[1] = b;
}
// Stands in for the band-to-MAC decision: 2.4 GHz on MAC 1, the rest on MAC 0.
uint32_t resmgr_dbsmgr_chan_to_mac(uint32_t mhz) { return mhz < 3000 ? 1 : 0; }
// Stands in for dynamic scheduling: the requesters that switched it off, per MAC.
void resmgr_dyn_sch_en_dis(uint32_t mac, uint32_t requester, uint32_t enable) {
  if (mac >= 2 || requester >= 64) return;
  if (enable)
    interim_resmgr_pdev.dyn_sch_bits[mac] &= ~(1ull << requester);
  else
    interim_resmgr_pdev.dyn_sch_bits[mac] |= 1ull << requester;
  interim_resmgr_pdev.dyn_sch_off[mac] = interim_resmgr_pdev.dyn_sch_bits[mac] != 0;
}
// Stands in for the home channels of a MAC: the knob (0 by default).
uint32_t resmgr_get_home_channels(uint32_t mac) { return mac < 2 ? interim_resmgr_pdev.home_channels[mac] : 0; }
// Stands in for the chainmask manager's submission: the block is copied.
void resmgr_chmgr_submit_request(const void* block, uint32_t bytes, uint32_t cls) {
  if (!block) {
    ++interim_resmgr_pdev.chmgr_reevals;
    return;
  }
  (void)cls;
  ++interim_resmgr_pdev.chmgr_submits;
  const uint32_t n = bytes < sizeof interim_resmgr_pdev.chmgr_last ? bytes : (uint32_t)sizeof interim_resmgr_pdev.chmgr_last;
  memcpy(interim_resmgr_pdev.chmgr_last, block, n);
  interim_resmgr_pdev.chmgr_last_bytes = n;
}

namespace {
constexpr uint32_t INTERIM_RESMGR_SLOTS = 32;
}  // namespace

struct resmgr_link {
  uint32_t used;
  resmgr_link_attrs attrs;
};
struct resmgr_ocs_ch_req {
  uint32_t used;
  uint32_t active;
  resmgr_ch_req_record rec;
  resmgr_ch_req_cb cb;
  void* arg;
};

WLAN_BSS uint32_t interim_resmgr_answer;
WLAN_BSS uint32_t interim_resmgr_live_reqs;
WLAN_BSS uint32_t interim_resmgr_live_links;
WLAN_BSS resmgr_ocs_ch_req* interim_resmgr_last_req;
WLAN_BSS resmgr_ch_req_record interim_resmgr_last_rec;
WLAN_BSS resmgr_link interim_resmgr_links[INTERIM_RESMGR_SLOTS];
WLAN_BSS resmgr_ocs_ch_req interim_resmgr_reqs[INTERIM_RESMGR_SLOTS];

// Stands in for the vdev link: a slot holding its attributes.
resmgr_link* resmgr_create_link(void*, void*, const void*, void*, const resmgr_link_attrs* attrs) {
  for (resmgr_link& l : interim_resmgr_links)
    if (!l.used) {
      l.used = 1;
      if (attrs) l.attrs = *attrs;
      ++interim_resmgr_live_links;
      return &l;
    }
  return nullptr;
}
void resmgr_delete_link(void*, resmgr_link* l) {
  if (l && l->used) l->used = 0, --interim_resmgr_live_links;
}
void resmgr_update_link(void*, resmgr_link* l, const resmgr_link_attrs* attrs) {
  if (l && attrs) l->attrs = *attrs;
}
// Stands in for the off-channel scheduler: a request is granted, rejected
// or held as interim_resmgr_answer says.
resmgr_ocs_ch_req* resmgr_ocs_ch_req_create(void*, const resmgr_ch_req_record* rec, resmgr_ch_req_cb cb, void* arg) {
  for (resmgr_ocs_ch_req& r : interim_resmgr_reqs)
    if (!r.used) {
      r = {1, 0, rec ? *rec : resmgr_ch_req_record{}, cb, arg};
      ++interim_resmgr_live_reqs;
      return &r;
    }
  return nullptr;
}
int resmgr_ocs_ch_req_start(resmgr_ocs_ch_req* r) {
  if (!r || !r->used) return -1;
  r->active = 1;
  interim_resmgr_last_req = r;
  interim_resmgr_last_rec = r->rec;
  if (interim_resmgr_answer != INTERIM_RESMGR_HOLD && r->cb) r->cb(r, interim_resmgr_answer, r->arg);
  return 0;
}
void resmgr_ocs_ch_req_stop(resmgr_ocs_ch_req* r) {
  if (r) r->active = 0;
}
void resmgr_ocs_ch_req_delete(resmgr_ocs_ch_req* r) {
  if (!r || !r->used) return;
  r->used = 0;
  r->active = 0;
  --interim_resmgr_live_reqs;
  if (interim_resmgr_last_req == r) interim_resmgr_last_req = nullptr;
}
int resmgr_ocs_has_active_ch_req(void*, uint32_t mhz) {
  for (const resmgr_ocs_ch_req& r : interim_resmgr_reqs)
    if (r.used && r.active && r.rec.mhz == mhz) return 1;
  return 0;
}
void interim_resmgr_end(resmgr_ocs_ch_req* r, uint32_t event) {
  if (r && r->used && r->cb) r->cb(r, event, r->arg);
}
