// The concurrency manager: the summary of concurrent activity its inputs
// keep, the handlers told of every change, and the low-frequency rule.
#include "resmgr/resmgr_concurrency_mgr.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "resmgr/virtual_channel.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"

CMNOS_ASSERT_FILE("resmgr_concurrency_mgr");

namespace {
// Inclusive edge of the low band: a channel at 2999 MHz sets the 2G bits and one at 3000 MHz the
// 5G bits.
constexpr uint32_t LOW_BAND_MAX_MHZ = 2999;

resmgr_concurrency_mgr_ctxt* ctxt_of(resmgr_ctxt* rm) {
  return rm ? static_cast<resmgr_concurrency_mgr_ctxt*>(rm->concurrency_mgr) : nullptr;
}
void set_bit(uint32_t* w, uint32_t bit, bool on) { *w = on ? (*w | bit) : (*w & ~bit); }
uint8_t count_step(uint8_t n, bool up) {
  if (up) return (uint8_t)(n + 1);
  return n ? (uint8_t)(n - 1) : 0;  // a stray down never wraps
}
}  // namespace

resmgr_concurrency_mgr_ctxt* resmgr_concurrency_mgr_init(resmgr_ctxt* rm, wlan_dev* dev) {
  resmgr_concurrency_mgr_ctxt* c = static_cast<resmgr_concurrency_mgr_ctxt*>(
      cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(resmgr_concurrency_mgr_ctxt)));
  if (!c) return nullptr;
  memset(c, 0, sizeof *c);
  c->dev = dev;
  c->resmgr = rm;
  // The nodes live inside the context and are chained 0, 1, 2, 3, null, so registering a handler
  // allocates nothing and a fifth one finds the list empty.
  for (uint32_t i = 0; i < RESMGR_CONC_HANDLER_NODES; ++i)
    c->nodes[i].next = i + 1 < RESMGR_CONC_HANDLER_NODES ? &c->nodes[i + 1] : nullptr;
  c->free_nodes = &c->nodes[0];
  c->head = nullptr;
  // tail holds the address of the link the next append writes. On an empty list that is head
  // itself, so registering needs no empty case.
  c->tail = &c->head;
  return c;
}

// The summary is changed before the handlers run, so a handler that reads it sees the new values.
// The old state is not compared: an event that repeats what is known still notifies.
void resmgr_concurrency_mgr_notify_event(resmgr_ctxt* rm, const resmgr_concurrency_event* ev) {
  resmgr_concurrency_mgr_ctxt* c = ctxt_of(rm);
  if (!c || !ev) return;
  // A code the switch does not know leaves the summary alone but still reaches the handlers under
  // this value.
  uint32_t hdlr = RESMGR_CONC_HDLR_OTHER;
  switch (ev->code) {
    case RESMGR_CONC_EV_COEX:
      set_bit(&c->state, RESMGR_CONC_ST_COEX, ev->bytes[0] & 1);
      hdlr = RESMGR_CONC_HDLR_COEX;
      break;
    case RESMGR_CONC_EV_VDEV: {
      // Byte 1 carries the direction and byte 0 the kind. Every vdev event moves vdevs, and kind 1
      // moves counted_vdevs as well.
      const bool up = ev->bytes[1] & 1;
      c->vdevs = count_step(c->vdevs, up);
      if (ev->bytes[0] == 1) c->counted_vdevs = count_step(c->counted_vdevs, up);
      hdlr = RESMGR_CONC_HDLR_VDEV;
      break;
    }
    case RESMGR_CONC_EV_SCAN:
      set_bit(&c->state, RESMGR_CONC_ST_SCAN, ev->bytes[0] & 1);
      hdlr = RESMGR_CONC_HDLR_SCAN;
      break;
    case RESMGR_CONC_EV_RANGING:
      // The on event picks its bit by channel and adds it, so 2437 MHz followed by 5180 MHz leaves
      // both set. The off event does not look at the channel and clears both.
      if (ev->word & 1)
        c->state |= ev->mhz > LOW_BAND_MAX_MHZ ? RESMGR_CONC_ST_RANGING_5G : RESMGR_CONC_ST_RANGING_2G;
      else
        c->state &= ~(RESMGR_CONC_ST_RANGING_2G | RESMGR_CONC_ST_RANGING_5G);
      hdlr = RESMGR_CONC_HDLR_RANGING;
      break;
    case RESMGR_CONC_EV_CHAIN_NEED: {
      // The shift binds before the mask, so this is bits 8 to 15 of the word. A word of 0x200
      // gives 2: both band needs are dropped and RESMGR_CONC_NEED_OTHER is set.
      const uint32_t b9 = ev->word >> 8 & 0xff;
      if (b9 & 1)
        c->chain_need |= ev->mhz > LOW_BAND_MAX_MHZ ? RESMGR_CONC_NEED_5G : RESMGR_CONC_NEED_2G;
      else
        c->chain_need &= (uint8_t)~(RESMGR_CONC_NEED_2G | RESMGR_CONC_NEED_5G);
      // This bit follows the latest event, while the band bits pile up until an event arrives with
      // bit 0 clear.
      c->chain_need = (uint8_t)((c->chain_need & ~RESMGR_CONC_NEED_OTHER) | ((b9 & 2) ? RESMGR_CONC_NEED_OTHER : 0));
      hdlr = RESMGR_CONC_HDLR_CHAIN_NEED;
      break;
    }
    case RESMGR_CONC_EV_NAN:
      set_bit(&c->state, RESMGR_CONC_ST_NAN0, ev->bytes[0] & 1);
      set_bit(&c->state, RESMGR_CONC_ST_NAN1, ev->bytes[0] & 2);
      hdlr = RESMGR_CONC_HDLR_NAN;
      break;
    default:
      break;
  }
  WLAN_MSG(MSG_LEGACY_MED, "concurrency mgr: event %u state %#x needs %#x", ev->code, c->state, c->chain_need);
  resmgr_notif_event n = {};
  n.event = hdlr;
  n.w1 = ev->code;
  resmgr_notify_handlers(c->head, &n);
}

int resmgr_concurrency_mgr_register_handler(resmgr_ctxt* rm, resmgr_notif_fn fn, void* arg) {
  resmgr_concurrency_mgr_ctxt* c = ctxt_of(rm);
  if (!c) return RESMGR_E_NO_RESOURCE;
  if (resmgr_find_cb_node(c->head, fn, arg)) {
    WLAN_PRINTF(MSG_LEGACY_ERROR, "concurrency mgr: handler %p/%p already registered", (void*)fn, arg);
    return RESMGR_E_ALREADY;
  }
  resmgr_notif_node* n = c->free_nodes;
  if (!n) {
    WLAN_PRINTF(MSG_LEGACY_ERROR, "concurrency mgr: no node for %p/%p", (void*)fn, arg);
    return RESMGR_E_NO_RESOURCE;
  }
  // The next link has to be read before the assignment below overwrites the node with a null one.
  c->free_nodes = n->next;
  *n = {nullptr, fn, arg};
  *c->tail = n;
  c->tail = &n->next;
  return RESMGR_OK;
}

void resmgr_concurrency_mgr_unregister_handler(resmgr_ctxt* rm, resmgr_notif_fn fn, void* arg) {
  resmgr_concurrency_mgr_ctxt* c = ctxt_of(rm);
  if (!c) return;
  // The walk holds the address of a link, not a node, so removing the head takes the same store as
  // removing a later node.
  for (resmgr_notif_node** p = &c->head; *p; p = &(*p)->next) {
    resmgr_notif_node* n = *p;
    if (n->fn != fn || n->arg != arg) continue;
    *p = n->next;
    // When the last node goes, tail would point into a node about to join the free list, and the
    // next append would be lost there. It moves back to the link that held the node.
    if (c->tail == &n->next) c->tail = p;
    n->next = c->free_nodes;
    c->free_nodes = n;
    return;
  }
}

uint32_t resmgr_concurrency_mgr_is_low_freq_vdev_chreq_apply(resmgr_ctxt* rm, uint32_t band) {
  resmgr_concurrency_mgr_ctxt* c = ctxt_of(rm);
  if (!c) return RESMGR_CONC_LOWFREQ_NO;
  const bool nan = c->state & RESMGR_CONC_ST_NAN0;
  WLAN_MSG(MSG_LEGACY_MED, "concurrency mgr: low freq band %u vdevs %u counted %u", band, c->vdevs, c->counted_vdevs);
  WLAN_MSG(MSG_LEGACY_MED, "concurrency mgr: low freq NAN %u", nan ? 1u : 0u);
  auto exit = [](uint32_t code, uint32_t answer) {
    WLAN_MSG(MSG_LEGACY_MED, "concurrency mgr: low freq exit %u answer %u", code, answer);
    return answer;
  };
  // Exactly one vdev, of the counted kind, with NAN on; otherwise the DBS manager is not even
  // asked. The exit codes serve the log alone.
  if (c->vdevs != 1 || c->counted_vdevs != 1 || !nan) return exit(6, RESMGR_CONC_LOWFREQ_NO);
  const uint32_t b = band ? 1 : 0;
  // The forced value doubles as the hardware mode for the lookups: 0 asks about the single-MAC
  // mode and 1 about the DBS mode.
  const uint32_t forced = resmgr_dbsmgr_get_forced_dbs(rm->dbsmgr);
  const uint32_t mac_2g = resmgr_dbsmgr_band_to_mac(rm, 0, forced);
  const uint32_t mac_5g = resmgr_dbsmgr_band_to_mac(rm, 1, forced);
  const uint32_t mac = b ? mac_5g : mac_2g;
  if (mac > 1) cmnos_assert("resmgr_concurrency_mgr", "resmgr_concurrency_mgr_is_low_freq_vdev_chreq_apply", __LINE__);
  if (c->state & RESMGR_CONC_ST_SCAN) return exit(1, RESMGR_CONC_LOWFREQ_NO);
  // The tests compare MACs, not bands. With both bands on MAC 0, a 5 GHz request is also stopped
  // by coexistence or by 2.4 GHz ranging; with the bands on separate MACs it is not.
  if (mac == mac_2g && (c->state & RESMGR_CONC_ST_COEX)) return exit(2, RESMGR_CONC_LOWFREQ_NO);
  if ((mac == mac_2g && (c->state & RESMGR_CONC_ST_RANGING_2G)) ||
      (mac == mac_5g && (c->state & RESMGR_CONC_ST_RANGING_5G)))
    return exit(3, RESMGR_CONC_LOWFREQ_NO);
  if ((mac == mac_2g && (c->chain_need & RESMGR_CONC_NEED_2G)) ||
      (mac == mac_5g && (c->chain_need & RESMGR_CONC_NEED_5G)) || (c->chain_need & RESMGR_CONC_NEED_OTHER))
    return exit(4, RESMGR_CONC_LOWFREQ_NO);
  uint32_t answer = RESMGR_CONC_LOWFREQ_YES;
  const uint32_t disc = wlan_resmgr_nan_disc_chan(b);
  resmgr_home_chan homes[RESMGR_MAX_HOME_CHANS] = {};
  wal_pdev* pdev = resmgr_mac_of(rm, mac);
  // The higher answer needs exactly one home channel on the MAC. With two, even if one is the
  // discovery channel, the answer stays RESMGR_CONC_LOWFREQ_YES.
  if (disc && pdev && resmgr_get_home_channels(rm, pdev, homes) == 1 && homes[0].chan == disc)
    answer = RESMGR_CONC_LOWFREQ_DISC_CHAN;
  return exit(5, answer);
}
