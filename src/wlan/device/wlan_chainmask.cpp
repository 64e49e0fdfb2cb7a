// Chainmask override: the host's overrides of the radio-chain masks that the
// chainmask manager computes, supplied as an ordinary requestor.
//
// The device owns two request blocks: A (type 2) carries the host's
// command 0x4020 in its second per-MAC pair, B (type 7) the device
// parameters 1, 2 and 72-75 in its per-entry bytes. A block changes only in
// the bytes a request addresses (0xff: no override) and is submitted to the
// chainmask manager after every change, which copies it and merges it with
// the other requestors'.
#include "wlan/device/wlan_chainmask_ovrd.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_chmgr.h"
#include "wlan/device/obj/wlan_dev.h"

WLAN_BSS wlan_chainmask_ovrd_ctx* g_wlan_chainmask_ovrd;

namespace {

void wlan_chainmask_ovrd_cb(const resmgr_chmgr_notif* rec, void*) {
  WLAN_MSG(MSG_LEGACY_MED, "chainmask override: manager callback %#x", rec ? rec->kind : 0xffffffffu);
}

void wlan_chainmask_req_init(wlan_chainmask_req* r, uint32_t type, uint32_t macs) {
  r->type = type;
  r->kind = WLAN_CHMASK_KIND;
  r->band_mac[0] = r->band_mac[1] = WLAN_CHMASK_NONE;
  for (uint32_t m = 0; m < macs && m < WLAN_CHMASK_MACS; ++m) {
    memset(r->entry[m], WLAN_CHMASK_NONE, sizeof r->entry[m]);
    memset(r->pair1[m], WLAN_CHMASK_NONE, sizeof r->pair1[m]);
    memset(r->pair2[m], WLAN_CHMASK_NONE, sizeof r->pair2[m]);
  }
}

}  // namespace

void wlan_chainmask_ovrd_init(wlan_dev* dev, void* resmgr) {
  if (!g_wlan_chainmask_ovrd)
    g_wlan_chainmask_ovrd =
        (wlan_chainmask_ovrd_ctx*)cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT,
                                                      sizeof(wlan_chainmask_ovrd_ctx));
  wlan_chainmask_ovrd_ctx* c = g_wlan_chainmask_ovrd;
  // A configuration that left no room goes on without overrides (the
  // parameter handler refuses them).
  if (!c) {
    WLAN_MSG(MSG_LEGACY_ERROR, "chainmask override: no memory, overrides off");
    return;
  }
  memset(c, 0, sizeof *c);
  c->dev = dev;
  const uint32_t macs = dev ? (uint32_t)dev->mac_count : (uint32_t)WLAN_CHMASK_MACS;
  wlan_chainmask_req_init(&c->a, WLAN_CHMASK_TYPE_HOST, macs);
  wlan_chainmask_req_init(&c->b, WLAN_CHMASK_TYPE_PARAM, macs);
  resmgr_chmgr_register_requestor(static_cast<resmgr_ctxt*>(resmgr), WLAN_CHMASK_TYPE_HOST, RESMGR_CHMGR_TYPE_1, wlan_chainmask_ovrd_cb, &c->a);
  resmgr_chmgr_register_requestor(static_cast<resmgr_ctxt*>(resmgr), WLAN_CHMASK_TYPE_PARAM, RESMGR_CHMGR_TYPE_1, wlan_chainmask_ovrd_cb, &c->b);
}

void wlan_chainmask_ovrd_param(uint32_t macs, uint32_t selector, uint32_t value, uint32_t direction) {
  wlan_chainmask_ovrd_ctx* c = g_wlan_chainmask_ovrd;
  if (!c) {
    WLAN_MSG(MSG_LEGACY_ERROR, "chainmask override: not initialised, parameter dropped");
    return;
  }
  // An empty mask would leave a home channel without chains.
  if ((uint8_t)value == 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "chainmask override: empty mask refused (selector %u)", selector);
    return;
  }
  wlan_chainmask_req* b = &c->b;
  b->type = WLAN_CHMASK_TYPE_PARAM;
  ++b->seq;
  const uint8_t v = (uint8_t)value;
  for (uint32_t m = 0; m < WLAN_CHMASK_MACS; ++m) {
    if (!(macs >> m & 1)) continue;
    for (uint32_t j = 0; j < 2; ++j)
      if (selector >> j & 1) b->entry[m][j][direction ? 0 : 1] = v;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "chainmask override: selector %u macs %#x value %u", selector, macs, v);
  WLAN_MSG(MSG_LEGACY_HIGH, "chainmask override: direction %u", direction);
  resmgr_chmgr_submit_request(resmgr_get_ctxt(), RESMGR_CHMGR_TYPE_1, b);
}

void wlan_chainmask_ovrd_host(uint32_t macs, uint32_t value) {
  wlan_chainmask_ovrd_ctx* c = g_wlan_chainmask_ovrd;
  if (!c) {
    WLAN_MSG(MSG_LEGACY_ERROR, "chainmask override: not initialised, command dropped");
    return;
  }
  // A chain count of 0 would leave a home channel without chains.
  if ((uint8_t)(value >> 16) == 0 || (uint8_t)value == 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "chainmask override: empty chain count refused (%#x)", value);
    return;
  }
  wlan_chainmask_req* a = &c->a;
  ++a->seq;
  for (uint32_t m = 0; m < WLAN_CHMASK_MACS; ++m) {
    if (!(macs >> m & 1)) continue;
    a->pair2[m][0] = (uint8_t)(value >> 16);
    a->pair2[m][1] = (uint8_t)value;
  }
  const uint32_t n = c->dev ? (uint32_t)c->dev->mac_count : (uint32_t)WLAN_CHMASK_MACS;
  for (uint32_t m = 0; m < n && m < WLAN_CHMASK_MACS; ++m)
    WLAN_MSG(MSG_LEGACY_HIGH, "chainmask override: macs %#x MAC %u bytes %#x", macs, m,
             (uint32_t)a->pair2[m][0] << 8 | a->pair2[m][1]);
  resmgr_chmgr_submit_request(resmgr_get_ctxt(), RESMGR_CHMGR_TYPE_1, a);
}
