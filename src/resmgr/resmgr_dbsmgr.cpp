// The DBS hardware-mode manager: which MAC serves a band or a channel, which
// hardware mode the device should be in, and which scan policies it allows.
//
// Every input (the host's dual-MAC configuration and DBS parameter, roaming,
// the requestor bits, the scan state, queued channel-change requests,
// ranging) stores its value, recomputes the allowed scan-policy mask and runs
// the evaluation. The evaluation answers 0 when the current mode fits the
// desired one; otherwise it records the requester (pending kind, completion
// slot, history) and hands the change to DBSMGR_SM (resmgr_dbsmgr_sm.cpp),
// answering 24: the requester's completion runs from DBSMGR_SM's IDLE entry
// once the switch is over. While a switch or a run of queued requests is in
// progress every new input is deferred the same way.
#include "resmgr/resmgr_dbsmgr.h"

#include <string.h>

#include "coex/wal/wal_coex_api.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr.h"
#include "resmgr/virtual_channel.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {
constexpr uint32_t LOW_BAND_MAX_MHZ = 3000;   // below: 2.4 GHz
constexpr uint32_t MID_BAND_MAX_MHZ = 4900;   // up to: MAC 0 in every kind
constexpr uint32_t ANY_MHZ = 65535;
constexpr uint32_t BAND_2G = 0, BAND_5G = 1;
constexpr uint32_t BANDS_2G = 0x1, BANDS_5G = 0x2;
constexpr uint32_t WIDTH_160 = 3, WIDTH_80P80 = 4;
constexpr uint32_t DBS_BAND_CAP_BITS = 0x3;
constexpr uint32_t ASM_STATE_AGILE = 3;
// Masks of policy bits: 15 keeps bits 0 to 3, and 7 drops bit 3. The bare numbers in
// dbsmgr_update_scan_policy_mask work the same way.
constexpr uint16_t POLICY_ALL = 15, POLICY_NO_ASYNC = 7;
constexpr uint16_t P_LEGACY = 1u << DBSMGR_POLICY_LEGACY, P_AGILE = 1u << DBSMGR_POLICY_AGILE;
constexpr uint16_t P_SYNC = 1u << DBSMGR_POLICY_SYNC_DBS, P_ASYNC = 1u << DBSMGR_POLICY_ASYNC_DBS;
constexpr uint16_t P_DFS_2G = 1u << DBSMGR_POLICY_AGILE_DFS_2G, P_DFS_5G = 1u << DBSMGR_POLICY_AGILE_DFS_5G;
// Scan-configuration word bits.
constexpr uint32_t S27 = 1u << 27, S28 = 1u << 28, S29 = 1u << 29, S30 = 1u << 30, S31 = 1u << 31;
// The policies a scan may use by home bands (rows) and scan bands (columns).
constexpr uint8_t kPolicyTable[4][4] = {
    {0x0d, 0x01, 0x01, 0x03},
    {0x0d, 0x01, 0x09, 0x0b},
    {0x1d, 0x19, 0x21, 0x23},
    {0x1d, 0x11, 0x01, 0x09},
};

resmgr_dbsmgr_ctxt* mgr_of(resmgr_ctxt* rm) { return rm ? static_cast<resmgr_dbsmgr_ctxt*>(rm->dbsmgr) : nullptr; }
uint32_t popcount8(uint32_t v) { return (uint32_t)__builtin_popcount(v & 0xff); }
uint32_t band_bit(uint32_t band) { return band ? BANDS_5G : BANDS_2G; }
bool wide_phy_mode(uint32_t m) { return m == RESMGR_PHY_MODE_WIDE_A || m == RESMGR_PHY_MODE_WIDE_B; }

// The width code of the MAC that serves 5 GHz in the DBS mode.
uint32_t dbs_5g_width(resmgr_dbsmgr_ctxt* mgr) {
  // A band without a MAC, or a MAC without a record, leaves the width at 0. dbs_allows_wide then
  // answers false, so a lack of data blocks DBS for wide channels.
  const uint32_t mac = resmgr_dbsmgr_band_to_mac(mgr->resmgr, BAND_5G, DBSMGR_HW_MODE_DBS);
  const uint8_t* rec = mac <= 1 ? wlan_dev_pdev_phy_record(mgr->dev, DBSMGR_HW_MODE_DBS, mac + 1) : nullptr;
  uint32_t bw = 0;
  // The record is a plain byte pointer, so the word is copied out instead of being read through a
  // cast that would assume alignment.
  if (rec) memcpy(&bw, rec + WLAN_PHY_REC_BW_5G, 4);
  return bw;
}
bool dbs_allows_wide(resmgr_dbsmgr_ctxt* mgr) {
  const uint32_t w = dbs_5g_width(mgr);
  return w == WIDTH_160 || w == WIDTH_80P80;
}
// The two capability bits of `band` of the MAC that serves it in the DBS
// mode: bits 0 and 1 of the band's HT capability word of its PHY record.
uint32_t dbs_band_caps(resmgr_dbsmgr_ctxt* mgr, uint32_t band) {
  const uint32_t mac = resmgr_dbsmgr_band_to_mac(mgr->resmgr, band, DBSMGR_HW_MODE_DBS);
  const uint8_t* rec = mac <= 1 ? wlan_dev_pdev_phy_record(mgr->dev, DBSMGR_HW_MODE_DBS, mac + 1) : nullptr;
  uint32_t w = 0;
  if (rec) memcpy(&w, rec + (band ? WLAN_PHY_REC_HT_5G : WLAN_PHY_REC_HT_2G), 4);
  return w & DBS_BAND_CAP_BITS;
}
// Hands the current mask to every policy handler, whether or not it changed; the comparison is
// made by dbsmgr_update_scan_policy_mask. resmgr_dbsmgr_asm_notify relies on this to announce a
// new antenna state under an unchanged mask.
void notify_policy_handlers(resmgr_dbsmgr_ctxt* mgr) {
  const uint16_t rec[3] = {mgr->allowed_policies, 0, 0};
  mgr->last_notified = mgr->allowed_policies;
  for (resmgr_dbsmgr_policy_node* n = mgr->policy_head; n;) {
    // The link is read before the call because the handler receives its own node and may unlink
    // it.
    resmgr_dbsmgr_policy_node* next = n->next;
    if (n->handler) n->handler(n->arg, rec, n);
    n = next;
  }
}
// The completion for the host's DBS parameter. It reports forced_dbs as it stands when the switch
// ends, so a value set in the meantime is the one sent.
void hw_mode_resp_cb(void* arg, const resmgr_dbsmgr_compl_rec*) {
  resmgr_dbsmgr_ctxt* mgr = static_cast<resmgr_dbsmgr_ctxt*>(arg);
  wlan_resmgr_send_hw_mode_resp(mgr->dev, 0, mgr->forced_dbs);
}
// The DBS manager's chainmask callback: the chainmask manager's cue that
// the switch may go on.
void chm_cb(const resmgr_chmgr_notif* rec, void* arg) {
  if (rec && rec->kind == RESMGR_CHMGR_NOTIF_HW_MODE) resmgr_dbsmgr_sm_event(arg, DBSMGR_EV_CHMMGR_PRE_HW_MODE_NOTIF);
}
void sm_dispatch_ev(resmgr_dbsmgr_ctxt* mgr, uint16_t ev) { resmgr_dbsmgr_sm_event(mgr, ev); }
}  // namespace

// ---- helpers shared with DBSMGR_SM ----------------------------------------------------------

uint32_t dbsmgr_mac_bands(const resmgr_dbsmgr_ctxt* mgr, uint32_t hw_mode, uint32_t mac) {
  // MACs are numbered from 0 in this manager but from 1 in the device's PHY lookups, hence the +
  // 1. Without a manager or device the answer is no bands.
  return mgr && mgr->dev ? wlan_dev_phy_bands(mgr->dev, hw_mode, mac + 1) : 0;
}
// Asks about MAC 0 alone, the one MAC of the single mode. When it lacks 2.4 GHz, ranging and scans
// on that band need the DBS mode, which is why arbitration, policy choice and ranging all test
// this.
bool dbsmgr_single_lacks_2g(const resmgr_dbsmgr_ctxt* mgr) {
  return !(dbsmgr_mac_bands(mgr, DBSMGR_HW_MODE_SINGLE, 0) & BANDS_2G);
}
static bool single_lacks_5g(const resmgr_dbsmgr_ctxt* mgr) {
  return !(dbsmgr_mac_bands(mgr, DBSMGR_HW_MODE_SINGLE, 0) & BANDS_5G);
}

// Writes one record into a ring, so the oldest entry is overwritten once it is full. Mode, target
// and pending kinds are read from the manager at this moment, so callers set those fields before
// they call.
void dbsmgr_hist_add(resmgr_dbsmgr_ctxt* mgr, uint8_t type, uint8_t kind, uintptr_t cb, uint8_t event) {
  resmgr_dbsmgr_hist& h = mgr->hist[mgr->hist_index % DBSMGR_HIST_RECORDS];
  h.time_us = cmnos_get_time_us();
  // A request without a callback is recorded as 0xffff, which keeps it apart from a record that
  // was never written and still holds zero.
  h.cb = cb ? cb : 0xffff;
  h.pending = mgr->pending_kinds;
  h.type = type;
  h.kind = kind;
  h.cur_mode = (uint8_t)mgr->cur_hw_mode;
  h.target_mode = (uint8_t)mgr->target_hw_mode;
  h.event = event;
  h.sm_inst = sm_inst_number(mgr->sm_inst);
  mgr->hist_index = (mgr->hist_index + 1) % DBSMGR_HIST_RECORDS;
}

void dbsmgr_add_hw_mode_change_requestor(resmgr_dbsmgr_ctxt* mgr, uint32_t kind, resmgr_dbsmgr_cb cb, void* arg) {
  // The kind is used below as a shift count and as an index into the slots, so it is checked
  // before either.
  if (kind >= DBSMGR_KINDS) cmnos_assert("resmgr_dbsmgr", "dbsmgr_add_hw_mode_change_requestor", __LINE__);
  mgr->pending_kinds |= (uint16_t)(1u << kind);
  // There is one slot per kind. A second request of the same kind replaces the waiting callback,
  // and just the newer one can be completed.
  mgr->slots[kind] = {cb, arg};
  dbsmgr_hist_add(mgr, DBSMGR_HIST_REQUESTOR, (uint8_t)kind, (uintptr_t)cb, 0xff);
}

void dbsmgr_build_chm_req(resmgr_dbsmgr_ctxt* mgr, uint32_t hw_mode) {
  resmgr_chmgr_req& r = mgr->chm_req;
  // The request lives in the manager and is used again for each switch, so leftovers of the
  // previous mode are wiped first. The sequence number is kept outside it and survives.
  memset(&r, 0, sizeof r);
  r.seq = ++mgr->chm_seq;
  r.hw_mode = hw_mode;
  r.slot_id = mgr->chm_value;
  r.one = 1;
  for (uint32_t m = 0; m < RESMGR_CHMGR_MACS; ++m) {
    // The chain masks are fetched per MAC and then spread over the bands, receive chains at index
    // 0 and transmit chains at index 1.
    uint8_t rx[2], tx[2];
    resmgr_chmgr_get_hw_mode_masks(mgr->resmgr, hw_mode, m, rx, tx);
    for (uint32_t b = 0; b < RESMGR_CHMGR_BANDS; ++b) {
      r.masks[m][b][0] = rx[b];
      r.masks[m][b][1] = tx[b];
      r.ss_limit[m][b] = RESMGR_CHMGR_EMPTY;
    }
    r.chain_limit[m][0] = r.chain_limit[m][1] = RESMGR_CHMGR_EMPTY;
  }
  // The mode's band-to-MAC bytes (the single-MAC mode serves both on MAC 0).
  for (uint32_t b = 0; b < RESMGR_CHMGR_BANDS; ++b) {
    const uint32_t mac = hw_mode == DBSMGR_HW_MODE_DBS ? resmgr_dbsmgr_band_to_mac(mgr->resmgr, b, hw_mode) : 0;
    // A band that no MAC serves in this mode is stored as MAC 0, because the none value is not a
    // usable index.
    r.band_mac[b] = (uint8_t)(mac <= 1 ? mac : 0);
  }
}

int dbsmgr_asm_request(resmgr_dbsmgr_ctxt* mgr, uint32_t kind) {
  if (kind > 1) cmnos_assert("resmgr_dbsmgr", "dbsmgr_asm_request", __LINE__);
  const int r = wlan_ant_share_5g_request(mgr->asm_client, 3, kind, mgr->asm_duration, 0, 0);
  WLAN_MSG(MSG_LEGACY_MED, "dbsmgr: 5 GHz antenna request kind %u -> %d", kind, r);
  // Three outcomes follow. A -1 is a refusal that leaves the flags untouched. A value of 0 or more
  // is a grant and returns 1. Another negative value means the request stands without a grant yet:
  // it returns 0, and resmgr_dbsmgr_asm_notify later feeds the grant to the state machine.
  if (r == -1) return -1;
  mgr->asm_flags |= DBSMGR_ASM_REQUESTED;
  mgr->asm_kind = kind;
  if (r >= 0) {
    mgr->asm_grant = r;
    mgr->asm_flags |= DBSMGR_ASM_GRANTED;
    return 1;
  }
  return 0;
}
void dbsmgr_asm_release(resmgr_dbsmgr_ctxt* mgr) {
  // The shared antenna is given back just when a request stands, while the fields are reset
  // regardless, so a second release does nothing more.
  if (mgr->asm_flags & DBSMGR_ASM_REQUESTED) wlan_ant_share_5g_release(mgr->asm_client, 0);
  mgr->asm_flags = 0;
  mgr->asm_grant = -1;
  mgr->asm_kind = DBSMGR_ASM_KIND_NONE;
}

void dbsmgr_update_scan_policy_mask(resmgr_dbsmgr_ctxt* mgr) {
  const uint32_t S = mgr->scan_cfg, E = mgr->forced_dbs, B = mgr->blockers;
  uint16_t m;
  // Radar access points override everything else, and the inactive flag is tested first: with both
  // flags set the mask is 0 and not even the agile DFS policies remain.
  if (mgr->flags & DBSMGR_F_AP_RADAR_INACTIVE) {
    m = 0;
    WLAN_MSG(MSG_LEGACY_MED, "dbsmgr: scan policies off (inactive AP on a radar channel)");
  } else if (mgr->flags & DBSMGR_F_AP_RADAR_ACTIVE) {
    m = 0;
    if (mgr->dbs_capable) {
      if ((S & S31) && (S & S28) && !B) m |= P_DFS_2G;
      if ((S & S29) && (S & S30) && !E) m |= P_DFS_5G;
    }
  } else {
    // The blockers matter while DBS is not forced. With forced_dbs set they are passed over and
    // the base stays 15.
    const uint16_t base = (!E && B) ? POLICY_NO_ASYNC : POLICY_ALL;
    if (!mgr->dbs_capable) {
      m = P_LEGACY;
    } else if (E == 1) {
      m = base & 9;
    } else {
      // The wishes narrow the base in turn. With extra_block set, 15 & 11 gives 11; a requestor
      // bit then gives 11 & 7 = 3. The ranging case is considered when no requestor bit is set.
      m = (mgr->extra_block & 1) ? (uint16_t)(base & 11) : base;
      if (mgr->requestor_mask)
        m &= 7;
      else if ((mgr->rtt_band_req == 1 || mgr->rtt_band_req == 3) && dbsmgr_single_lacks_2g(mgr))
        m &= 9;
    }
    // Each missing configuration bit takes policies away, and none is ever added here. Starting
    // from 15 with S27 alone clear the result is 11; with S31 and S30 clear it is 15 & 3 & 13 = 1.
    if (!(S & S31)) m &= 3;
    if (!(S & S30)) m &= 13;
    if (!(S & S28)) m &= 7;
    if (!(S & S27)) m &= 11;
  }
  // Handlers hear of changes only, so inputs may call this freely after every update.
  if (m == mgr->allowed_policies) return;
  mgr->allowed_policies = m;
  notify_policy_handlers(mgr);
}

// Turns the stored inputs into one wish, in falling rank: capability, the forced value, the
// requestor bits, ranging, then the scan state. With forced_dbs 0, a requestor mask of 0x4 and an
// async DBS scan, the answer is the single-MAC mode, because the requestors come before the scan.
uint32_t dbsmgr_arbit_hw_mode(resmgr_dbsmgr_ctxt* mgr) {
  if (!mgr->dbs_capable) return DBSMGR_HW_MODE_SINGLE;
  if (mgr->forced_dbs) {
    if (mgr->forced_dbs != 1) cmnos_assert("resmgr_dbsmgr", "dbsmgr_arbit_hw_mode", __LINE__);
    return mgr->forced_dbs;
  }
  if (mgr->requestor_mask) return DBSMGR_HW_MODE_SINGLE;
  // Ranging on 2.4 GHz asks for DBS where the single mode cannot serve that band. It gives way to
  // an agile DFS scan on 5 GHz, which falls through to the single-MAC answer below.
  if ((mgr->rtt_band_req == 1 || mgr->rtt_band_req == 3) && dbsmgr_single_lacks_2g(mgr) &&
      mgr->scan_state != DBSMGR_SCAN_AGILE_DFS_5G)
    return DBSMGR_HW_MODE_DBS;
  return mgr->scan_state == DBSMGR_SCAN_ASYNC_DBS || mgr->scan_state == DBSMGR_SCAN_AGILE_DFS_2G
             ? DBSMGR_HW_MODE_DBS
             : DBSMGR_HW_MODE_SINGLE;
}

int dbsmgr_is_hw_mode_compatible(resmgr_dbsmgr_ctxt* mgr, uint32_t kind, uint32_t desired) {
  // The single-MAC kind serves a single-MAC wish while the device's feature
  // flag byte (the host's feature bit 27) is set, while a scan runs, or in mode 0.
  if (kind == RESMGR_DBS_KIND_SINGLE && desired == DBSMGR_HW_MODE_SINGLE)
    return (mgr->dev && mgr->dev->feature_byte27) || mgr->scan_state != DBSMGR_SCAN_NONE ||
           mgr->cur_hw_mode == DBSMGR_HW_MODE_SINGLE;
  // The two split kinds match neither wish, so an evaluation that finds one of them starts a
  // switch.
  return kind == RESMGR_DBS_KIND_DBS && desired == DBSMGR_HW_MODE_DBS;
}

void dbsmgr_rtt_hw_mode_cb(void* arg, const resmgr_dbsmgr_compl_rec*) {
  resmgr_dbsmgr_ctxt* mgr = static_cast<resmgr_dbsmgr_ctxt*>(arg);
  // Ranging may have ended, or lost its callback, while the switch ran; then there is nobody to
  // tell.
  if (!mgr->rtt_cb || mgr->rtt_band_req < 1 || mgr->rtt_band_req > 3) return;
  uint32_t bands = 0;
  for (uint32_t m = 0; m < mgr->num_macs && m < RESMGR_NUM_MACS; ++m)
    bands |= dbsmgr_mac_bands(mgr, mgr->cur_hw_mode, m);
  uint32_t band, state;
  // The state handed on names the band still out of reach, in the numbering of the band requests:
  // serving 2.4 GHz alone gives 2, 5 GHz alone gives 1, and both give 0.
  if (bands == (BANDS_2G | BANDS_5G))
    band = 0, state = 0;
  else if (bands == BANDS_2G)
    band = 1, state = 2;
  else if (bands == BANDS_5G)
    band = 2, state = 1;
  else {
    resmgr_dbsmgr_evaluate_hw_mode(mgr->resmgr, DBSMGR_KIND_RTT, dbsmgr_rtt_hw_mode_cb, mgr);
    return;
  }
  mgr->rtt_result = state;
  mgr->rtt_cb(mgr->rtt_arg, band, state);
  // Some band is still missing, so the wish is evaluated again with this function as its
  // completion. It does not spin when the mode already fits, since the evaluation then returns
  // without calling back.
  if (state >= 1 && state <= 3)
    resmgr_dbsmgr_evaluate_hw_mode(mgr->resmgr, DBSMGR_KIND_RTT, dbsmgr_rtt_hw_mode_cb, mgr);
}

// ---- init ------------------------------------------------------------------------------------

resmgr_dbsmgr_ctxt* resmgr_dbsmgr_init(wlan_dev* dev, resmgr_ctxt* rm) {
  if (!dev || !rm) return nullptr;
  resmgr_dbsmgr_ctxt* mgr = static_cast<resmgr_dbsmgr_ctxt*>(
      cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(resmgr_dbsmgr_ctxt)));
  if (!mgr) return nullptr;
  memset(mgr, 0, sizeof *mgr);
  mgr->dev = dev;
  mgr->resmgr = rm;
  // Published before the setup is finished because later steps find the manager through rm:
  // dbsmgr_build_chm_req calls resmgr_dbsmgr_band_to_mac, which asserts when rm has none.
  rm->dbsmgr = mgr;
  // The device may list more modes than this manager keeps. The count is cut first because it sets
  // the length of the copy below.
  mgr->hw_mode_count = dev->hw_mode_count < DBSMGR_HW_MODES ? dev->hw_mode_count : (uint32_t)DBSMGR_HW_MODES;
  memcpy(mgr->hw_mode_words, dev->hw_mode_summary, sizeof(uint32_t) * mgr->hw_mode_count);
  const uint32_t idx = dev->hw_mode_index;
  mgr->cur_hw_mode = idx;
  // DBSMGR_HW_MODE_NONE as the target means that no switch is under way;
  // resmgr_dbsmgr_evaluate_hw_mode tests for it.
  mgr->prev_hw_mode = DBSMGR_HW_MODE_NONE;
  mgr->target_hw_mode = DBSMGR_HW_MODE_NONE;
  switch (idx) {
    case 0: mgr->mode_kind = RESMGR_DBS_KIND_SINGLE; break;
    case 1: mgr->mode_kind = RESMGR_DBS_KIND_DBS; break;
    case 2: mgr->mode_kind = RESMGR_DBS_KIND_5G_SPLIT; break;
    case 4: mgr->mode_kind = RESMGR_DBS_KIND_SPLIT_2G; break;
    // An index without a kind is kept as 0, which resmgr_dbsmgr_get_mode_kind reports as the
    // single-MAC kind.
    default: mgr->mode_kind = 0; break;
  }
  // Two MACs count as running in modes 1 and 2, and only if the device has them.
  // resmgr_dbsmgr_set_cur_hw_mode repeats this rule and has to stay in step with it.
  mgr->num_macs = (idx == 1 || idx == 2) && dev->mac_count > 1 ? 2 : 1;
  mgr->sm = dbsmgr_sm_create();
  if (!mgr->sm) return nullptr;
  sm_instance_init(mgr->sm, &mgr->sm_inst);
  dbsmgr_sm_init_timers(mgr);
  for (uint32_t i = 0; i < DBSMGR_POLICY_NODES; ++i)
    mgr->policy_pool[i].next = i + 1 < DBSMGR_POLICY_NODES ? &mgr->policy_pool[i + 1] : nullptr;
  mgr->policy_free = &mgr->policy_pool[0];
  mgr->default_5g = {5220, 5220, 0, 0, 0, 0, {5, 10}, 0};
  mgr->default_2g = {2412, 2412, 0, 0, 1, 0, {5, 10}, 0};
  mgr->rtt_band_req = 0;
  mgr->asm_grant = -1;
  mgr->asm_kind = DBSMGR_ASM_KIND_NONE;
  // Capability and scan configuration are still zero here, so the mask starts with bit 0 at most.
  // It opens up when resmgr_dbsmgr_set_dual_mac_config stores the host's values.
  dbsmgr_update_scan_policy_mask(mgr);
  // The starting chain masks are those of the current mode.
  if (resmgr_chmgr_register_requestor(rm, RESMGR_CHMGR_DBS_SLOT, RESMGR_CHMGR_TYPE_1, chm_cb, mgr) != 0) return nullptr;
  mgr->chm_type = RESMGR_CHMGR_TYPE_1;
  // Mode 1 starts with the DBS chain masks, and any other starting index with those of the
  // single-MAC mode.
  dbsmgr_build_chm_req(mgr, idx == 1 ? DBSMGR_HW_MODE_DBS : DBSMGR_HW_MODE_SINGLE);
  resmgr_chmgr_set_initial_req(rm, RESMGR_CHMGR_TYPE_1, &mgr->chm_req);
  mgr->asm_client = wal_ant_share_5g_register_client(DBSMGR_ASM_CLIENT_TYPE);
  if (mgr->asm_client < 0) cmnos_assert("resmgr_dbsmgr", "resmgr_dbsmgr_init", __LINE__);
  return mgr;
}

// ---- bands and channels to MACs ---------------------------------------------------------------

uint32_t resmgr_dbsmgr_band_to_mac(resmgr_ctxt* rm, uint32_t band, uint32_t hw_mode) {
  resmgr_dbsmgr_ctxt* mgr = mgr_of(rm);
  if (!mgr) cmnos_assert("resmgr_dbsmgr", "resmgr_dbsmgr_band_to_mac", __LINE__);
  const uint32_t bit = band_bit(band);
  if (hw_mode == DBSMGR_HW_MODE_SINGLE) return dbsmgr_mac_bands(mgr, 0, 0) & bit ? 0u : (uint32_t)RESMGR_DBS_MAC_NONE;
  if (hw_mode == DBSMGR_HW_MODE_DBS) {
    // The lowest MAC that lists the band wins. If none does, the answer is RESMGR_DBS_MAC_NONE, so
    // callers check for a value of 0 or 1 before they use it as an index.
    for (uint32_t m = 0; m < RESMGR_NUM_MACS && m < mgr->dev->mac_count; ++m)
      if (dbsmgr_mac_bands(mgr, DBSMGR_HW_MODE_DBS, m) & bit) return m;
    return RESMGR_DBS_MAC_NONE;
  }
  // Modes other than single and DBS get MAC 0 without a look at the band; in the split modes the
  // channel decides, through resmgr_dbsmgr_chan_to_mac.
  return 0;
}

wlan_pdev* resmgr_dbsmgr_chan_to_mac(resmgr_ctxt* rm, uint32_t mhz) {
  if (!rm || !rm->dev) return nullptr;
  wlan_dev* d = rm->dev;
  resmgr_dbsmgr_ctxt* mgr = mgr_of(rm);
  uint32_t mac = 0;
  if (mgr && d->mac_count > 1) {
    auto by_range = [&]() -> uint32_t {
      // Frequencies up to 4900 MHz skip the range search. Above that the first MAC whose range
      // holds the channel is taken, both ends included, and MAC 0 if none does.
      if (mhz <= MID_BAND_MAX_MHZ) return 0;
      for (uint32_t m = 0; m < d->mac_count && m < RESMGR_NUM_MACS; ++m) {
        const wlan_pdev* p = d->pdev[m];
        if (p && (int32_t)mhz >= p->freq_lo && (int32_t)mhz <= p->freq_hi) return m;
      }
      return 0;
    };
    switch (mgr->mode_kind) {
      case RESMGR_DBS_KIND_DBS:
        // In the DBS kind 2437 MHz goes to the 2.4 GHz MAC, 4900 MHz to MAC 0 and 5180 MHz to the
        // 5 GHz MAC. The wildcard 65535 is tested first, as it would otherwise count as a 5 GHz
        // channel.
        if (mhz == ANY_MHZ || mhz < LOW_BAND_MAX_MHZ)
          mac = d->mac_2g;
        else
          mac = mhz <= MID_BAND_MAX_MHZ ? 0 : d->mac_5g;
        break;
      case RESMGR_DBS_KIND_5G_SPLIT:
        // Both MACs are on 5 GHz in this kind, so a 2.4 GHz channel here means that the caller and
        // the mode disagree.
        if (mhz < LOW_BAND_MAX_MHZ) cmnos_assert("resmgr_dbsmgr", "resmgr_dbsmgr_chan_to_mac", __LINE__);
        mac = by_range();
        break;
      case RESMGR_DBS_KIND_SPLIT_2G: mac = mhz < LOW_BAND_MAX_MHZ ? d->mac_2g : by_range(); break;
      default: mac = 0; break;
    }
  }
  // The device's MAC numbers are checked before they index pdev; one out of range falls back to
  // MAC 0.
  if (mac >= d->mac_count || mac >= WAL_MAX_MACS) mac = 0;
  return d->pdev[mac];
}

uint32_t resmgr_dbsmgr_chan_to_mac_id(resmgr_ctxt* rm, uint32_t mhz) {
  const wlan_pdev* p = resmgr_dbsmgr_chan_to_mac(rm, mhz);
  return p ? p->mac_id : 0;
}

wlan_pdev* resmgr_dbsmgr_chan_to_mac_by_home_chan(resmgr_ctxt* rm, uint32_t mhz) {
  resmgr_dbsmgr_ctxt* mgr = mgr_of(rm);
  if (mgr && rm->vcm && rm->dev) {
    // True when the MAC's current virtual channel sits on exactly this frequency. The instance and
    // its current channel may both be null, which counts as no match.
    auto cur_is = [&](uint32_t m) {
      const resmgr_vcm_instance* inst = rm->vcm->instance[m];
      return inst && inst->cur_vc && inst->cur_vc->chan.chan == mhz;
    };
    // A MAC already on the channel is preferred to the one the frequency rule would pick, and MAC
    // 0 wins if both are on it. MAC 1 is asked just in the modes listed below; without a match the
    // frequency rule decides.
    if (cur_is(0)) return rm->dev->pdev[0];
    const uint32_t c = mgr->cur_hw_mode;
    if ((c == 1 || c == 2 || c == 4) && rm->dev->mac_count > 1 && cur_is(1)) return rm->dev->pdev[1];
  }
  return resmgr_dbsmgr_chan_to_mac(rm, mhz);
}

// ---- the scan policy -------------------------------------------------------------------------

uint32_t dbsmgr_get_num_rx_chains(resmgr_dbsmgr_ctxt* mgr, uint32_t hw_mode, uint32_t band) {
  if (!mgr) return 0;
  const uint32_t mac = resmgr_dbsmgr_band_to_mac(mgr->resmgr, band, hw_mode);
  // A mode that has no MAC for the band counts as zero chains, so every stated chain need exceeds
  // it.
  if (mac > 1) return 0;
  uint8_t rx[2], tx[2];
  resmgr_chmgr_get_hw_mode_masks(mgr->resmgr, hw_mode, mac, rx, tx);
  // The chains are the set bits of the receive mask: 0x3 is two chains and 0x1 is one.
  return popcount8(rx[band ? 1 : 0]);
}

// Starts from the policies that both the current mask and the table allow, strikes out what the
// caller and the home channels rule out, and picks one of the rest by fixed rank. It changes no
// manager state, so it can be called without starting a switch.
uint32_t resmgr_dbsmgr_select_scan_policy(resmgr_ctxt* rm, uint32_t h, uint32_t s, uint32_t excluded, uint32_t flag) {
  resmgr_dbsmgr_ctxt* mgr = mgr_of(rm);
  if (!mgr || h > 3 || s > 3) {
    WLAN_MSG(MSG_LEGACY_ERROR, "dbsmgr: scan policy for home bands %u scan bands %u refused", h, s);
    return DBSMGR_POLICY_NONE;
  }
  const uint32_t E = mgr->forced_dbs;
  uint32_t m = mgr->allowed_policies & kPolicyTable[h][s];
  m &= ~excluded;
  if (flag) m &= ~(uint32_t)P_AGILE;
  // With home channels to keep and DBS not forced, the async policy is dropped, and the 2.4 GHz
  // agile DFS policy stays only if the host allowed DBS.
  if (h && !E) {
    m &= ~(uint32_t)P_ASYNC;
    if (!(mgr->flags & DBSMGR_F_DBS_ALLOWED)) m &= ~(uint32_t)P_DFS_2G;
  }
  // The scan touches 2.4 GHz, which the single mode cannot serve here, so the legacy policy is no
  // use. Async is taken afresh from the allowed mask, even if the steps above removed it, and the
  // chain comparison below is switched off.
  if ((s == 0 || s == 1) && dbsmgr_single_lacks_2g(mgr)) {
    flag = 0;
    m = (mgr->allowed_policies & P_ASYNC) | (m & ~(uint32_t)P_LEGACY);
  }
  const uint32_t before = m;
  // A DBS scan is given up when it would listen with fewer chains than a legacy one, for instance
  // one against two on a scanned band. The check needs P_LEGACY in the mask, so giving up the DBS
  // policies still leaves a way to scan.
  if (E != 1 && flag && !(mgr->flags & DBSMGR_F_AP_RADAR_ACTIVE) && (m & P_LEGACY) && (m & (P_SYNC | P_ASYNC))) {
    if ((s == 0 || s == 1) &&
        dbsmgr_get_num_rx_chains(mgr, DBSMGR_HW_MODE_SINGLE, BAND_2G) > dbsmgr_get_num_rx_chains(mgr, DBSMGR_HW_MODE_DBS, BAND_2G))
      m &= ~(uint32_t)(P_SYNC | P_ASYNC);
    if ((s == 0 || s == 2 || s == 3) &&
        dbsmgr_get_num_rx_chains(mgr, DBSMGR_HW_MODE_SINGLE, BAND_5G) > dbsmgr_get_num_rx_chains(mgr, DBSMGR_HW_MODE_DBS, BAND_5G))
      m &= ~(uint32_t)(P_SYNC | P_ASYNC);
  }
  uint32_t p;
  // The order is the rank: async, sync, agile, legacy, then the agile DFS policies. Agile also
  // needs the antenna state that resmgr_dbsmgr_asm_notify stores; without it the choice moves on
  // to legacy.
  if (m & P_ASYNC)
    p = DBSMGR_POLICY_ASYNC_DBS;
  else if (m & P_SYNC)
    p = DBSMGR_POLICY_SYNC_DBS;
  else if ((m & P_AGILE) && mgr->asm_state == ASM_STATE_AGILE)
    p = DBSMGR_POLICY_AGILE;
  else if (m & P_LEGACY)
    p = DBSMGR_POLICY_LEGACY;
  else if (before & P_DFS_2G)
    p = DBSMGR_POLICY_AGILE_DFS_2G;
  else if (m & P_DFS_5G)
    p = DBSMGR_POLICY_AGILE_DFS_5G;
  else
    p = DBSMGR_POLICY_NONE;
  WLAN_MSG(MSG_LEGACY_MED, "dbsmgr: scan policy %u (home %u scan %u mask 0x%x)", p, h, s, m);
  resmgr_trace(RESMGR_TRACE_DBS_SCAN_POLICY, RESMGR_TRACE_OWNER_NONE, p);
  return p;
}

void resmgr_dbsmgr_unregister_hw_mode_change_notify_handler(resmgr_ctxt* rm) {
  resmgr_dbsmgr_ctxt* mgr = mgr_of(rm);
  if (!mgr) cmnos_assert("resmgr_dbsmgr", "resmgr_dbsmgr_unregister_hw_mode_change_notify_handler", __LINE__);
  // Just the callback goes. The pending bit stays, so a switch already under way runs on without
  // calling the caller that left.
  mgr->slots[DBSMGR_KIND_ROAM] = {nullptr, nullptr};
}

// ---- the evaluation --------------------------------------------------------------------------

int resmgr_dbsmgr_evaluate_hw_mode(resmgr_ctxt* rm, uint32_t kind, resmgr_dbsmgr_cb cb, void* arg) {
  resmgr_dbsmgr_ctxt* mgr = mgr_of(rm);
  if (!mgr) return RESMGR_DBS_E_BAD_ARG;
  if (kind >= DBSMGR_KINDS) cmnos_assert("resmgr_dbsmgr", "resmgr_dbsmgr_evaluate_hw_mode", __LINE__);
  WLAN_MSG(MSG_LEGACY_MED, "dbsmgr: evaluate kind %u flags 0x%x pending 0x%x", kind, mgr->flags, mgr->pending_kinds);
  resmgr_trace(RESMGR_TRACE_DBS_EVALUATE, RESMGR_TRACE_OWNER_NONE, kind);
  // During an abort the wish is recorded and nothing is arbitrated, because the target of the
  // switch is being given up.
  if (mgr->flags & DBSMGR_F_ABORT) {
    dbsmgr_add_hw_mode_change_requestor(mgr, kind, cb, arg);
    return RESMGR_DBS_PENDING;
  }
  if (kind == DBSMGR_KIND_QUEUE) {
    // Read before this request adds itself. The kind's own bit is masked out, so what remains
    // tells whether another kind already has a change under way.
    const bool others = (mgr->pending_kinds & ~(1u << DBSMGR_KIND_QUEUE)) != 0;
    dbsmgr_add_hw_mode_change_requestor(mgr, kind, cb, arg);
    if ((mgr->flags & DBSMGR_F_QUEUED) || others) return RESMGR_DBS_PENDING;
    // Set before the event goes out, so evaluations from here on take the branch below and wait
    // for the run to end. Further queue requests see it and do not start a second run.
    mgr->flags |= DBSMGR_F_QUEUED;
    sm_dispatch_ev(mgr, DBSMGR_EV_HW_MODE_CHANGE_REQUEST);
    return RESMGR_DBS_PENDING;
  }
  if (mgr->flags & DBSMGR_F_QUEUED) {
    dbsmgr_add_hw_mode_change_requestor(mgr, kind, cb, arg);
    return RESMGR_DBS_PENDING;
  }
  // Ranging is about to lose 2.4 GHz to an input that outranks it in dbsmgr_arbit_hw_mode, so it
  // is told with state 4 before the switch starts.
  if ((mgr->rtt_band_req == 1 || mgr->rtt_band_req == 3) && dbsmgr_single_lacks_2g(mgr) && mgr->rtt_cb &&
      ((kind == DBSMGR_KIND_SCAN && mgr->scan_state == DBSMGR_SCAN_AGILE_DFS_5G) ||
       (kind == DBSMGR_KIND_REQUESTOR && mgr->requestor_mask))) {
    mgr->rtt_result = 4;
    mgr->rtt_cb(mgr->rtt_arg, 0, 4);
  }
  const uint32_t d = dbsmgr_arbit_hw_mode(mgr);
  WLAN_MSG(MSG_LEGACY_MED, "dbsmgr: desired mode %u current %u kind %u target %u", d, mgr->cur_hw_mode, mgr->mode_kind,
           mgr->target_hw_mode);
  // A change is already pending. A wish for the same target, or one made while no target is set,
  // simply joins it. A different one, such as single-MAC during a switch to DBS, raises the abort
  // flag and event; the callback waits in its slot in each case.
  if (mgr->pending_kinds) {
    dbsmgr_add_hw_mode_change_requestor(mgr, kind, cb, arg);
    if (mgr->target_hw_mode == d || mgr->target_hw_mode == DBSMGR_HW_MODE_NONE) return RESMGR_DBS_PENDING;
    mgr->flags |= DBSMGR_F_ABORT;
    sm_dispatch_ev(mgr, DBSMGR_EV_ABORT_HW_MODE_CHANGE);
    return RESMGR_DBS_PENDING;
  }
  // The mode already fits, so the answer is immediate and the callback is neither kept nor called.
  // A caller that gets RESMGR_DBS_OK has to carry on by itself.
  if (dbsmgr_is_hw_mode_compatible(mgr, mgr->mode_kind, d)) {
    // A standing antenna request of kind 0 is exchanged for kind 1 when the forced mode is the one
    // that fits. The old request is released first, since the manager tracks one at a time.
    if ((mgr->asm_flags & DBSMGR_ASM_REQUESTED) && mgr->asm_kind == 0 && mgr->forced_dbs == d) {
      dbsmgr_asm_release(mgr);
      dbsmgr_asm_request(mgr, 1);
    }
    return RESMGR_DBS_OK;
  }
  // The target is stored first because the history record made by the next call copies it, and
  // because later evaluations compare their wish with it.
  mgr->target_hw_mode = d;
  dbsmgr_add_hw_mode_change_requestor(mgr, kind, cb, arg);
  sm_dispatch_ev(mgr, DBSMGR_EV_HW_MODE_CHANGE_REQUEST);
  return RESMGR_DBS_PENDING;
}

// ---- the inputs ------------------------------------------------------------------------------

void resmgr_dbsmgr_set_dual_mac_config(resmgr_ctxt* rm, uint32_t scan_cfg, uint32_t fw_mode) {
  resmgr_dbsmgr_ctxt* mgr = mgr_of(rm);
  if (!mgr) return;
  if (mgr->dev->mac_count < 2) {
    WLAN_MSG(MSG_LEGACY_MED, "dbsmgr: dual-MAC configuration 0x%x 0x%x ignored on one MAC", scan_cfg, fw_mode);
    return;
  }
  mgr->dbs_capable = (fw_mode & DBSMGR_FW_MODE_CAPABLE) ? 1 : 0;
  // A board that disabled the DBS mode leaves its entry without MACs: a
  // switch to it would have no chains to give any channel, so the host's
  // capability bit is not taken.
  if (mgr->dbs_capable && mgr->dev->hw_modes[DBSMGR_HW_MODE_DBS].phy_bitmap == 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "dbsmgr: DBS capability 0x%x refused: the board has no DBS mode", fw_mode);
    mgr->dbs_capable = 0;
  }
  mgr->scan_cfg = scan_cfg;
  // A forced value must not outlive the capability or, further down, the host's permission: the
  // policy code reads forced_dbs without checking either.
  if (!mgr->dbs_capable) mgr->forced_dbs = 0;
  // The three flags are rebuilt from each configuration. A bit missing from the new word is
  // withdrawn, not kept from the last one.
  mgr->flags &= (uint16_t)~(DBSMGR_F_DBS_ALLOWED | DBSMGR_F_FW_BIT28 | DBSMGR_F_FW_BIT27);
  if (fw_mode & DBSMGR_FW_MODE_DBS) mgr->flags |= DBSMGR_F_DBS_ALLOWED;
  if (fw_mode & DBSMGR_FW_MODE_BIT28) mgr->flags |= DBSMGR_F_FW_BIT28;
  if (fw_mode & DBSMGR_FW_MODE_BIT27) mgr->flags |= DBSMGR_F_FW_BIT27;
  if (mgr->dbs_capable && !(fw_mode & DBSMGR_FW_MODE_DBS)) mgr->forced_dbs = 0;
  WLAN_MSG(MSG_LEGACY_MED, "dbsmgr: dual-MAC configuration scan 0x%x firmware mode 0x%x", scan_cfg, fw_mode);
  dbsmgr_update_scan_policy_mask(mgr);
  // No callback is passed, so a switch caused by a new configuration completes without an answer
  // to the caller.
  resmgr_dbsmgr_evaluate_hw_mode(rm, DBSMGR_KIND_DUAL_MAC, nullptr, nullptr);
}

namespace {
int dbs_request(resmgr_ctxt* rm, uint32_t enable, uint32_t kind, resmgr_dbsmgr_cb cb, void* arg) {
  resmgr_dbsmgr_ctxt* mgr = mgr_of(rm);
  if (!mgr) return RESMGR_DBS_E_BAD_ARG;
  // Only 0 and 1 name a forced value; anything else never reaches the arbitration.
  if (enable > 1) {
    WLAN_MSG(MSG_LEGACY_ERROR, "dbsmgr: DBS value %u refused", enable);
    return RESMGR_DBS_E_BAD_ARG;
  }
  // Turning DBS off is accepted without capability or permission. Every refusal in this function
  // comes before forced_dbs is written, so a refused request leaves the old value in force.
  if (enable && (!mgr->dbs_capable || !(mgr->flags & DBSMGR_F_DBS_ALLOWED))) {
    WLAN_MSG(MSG_LEGACY_ERROR, "dbsmgr: DBS not allowed (capable %u flags 0x%x)", mgr->dbs_capable, mgr->flags);
    return RESMGR_DBS_REFUSED_17;
  }
  // The blocking requestor bit stops the host's parameter alone; a roaming request passes with the
  // same bit set.
  if (kind == DBSMGR_KIND_DBS_ENABLE && (mgr->requestor_mask & (1u << DBSMGR_REQUESTOR_BLOCKS_HOST))) {
    WLAN_MSG(MSG_LEGACY_ERROR, "dbsmgr: DBS parameter blocked by requestor mask 0x%x", mgr->requestor_mask);
    return RESMGR_DBS_REFUSED_16;
  }
  mgr->forced_dbs = enable;
  // The mask follows the new value before the evaluation, so a switch starts with the policies
  // already narrowed.
  dbsmgr_update_scan_policy_mask(mgr);
  return resmgr_dbsmgr_evaluate_hw_mode(rm, kind, cb, arg);
}
}  // namespace

int resmgr_dbsmgr_set_dbs_enable(resmgr_ctxt* rm, uint32_t enable) {
  // Without a manager the argument is null, but dbs_request then returns before the callback is
  // stored.
  return dbs_request(rm, enable, DBSMGR_KIND_DBS_ENABLE, hw_mode_resp_cb, mgr_of(rm));
}
int resmgr_dbsmgr_roam_dbs_request(resmgr_ctxt* rm, uint32_t enable, resmgr_dbsmgr_cb cb, void* arg) {
  return dbs_request(rm, enable, DBSMGR_KIND_ROAM, cb, arg);
}

int resmgr_dbsmgr_change_scan_state(resmgr_ctxt* rm, uint32_t state, resmgr_dbsmgr_cb cb, void* arg) {
  resmgr_dbsmgr_ctxt* mgr = mgr_of(rm);
  if (!mgr) return RESMGR_DBS_E_BAD_ARG;
  WLAN_MSG(MSG_LEGACY_MED, "dbsmgr: scan state %u -> %u", mgr->scan_state, state);
  resmgr_trace(RESMGR_TRACE_DBS_SCAN_STATE, RESMGR_TRACE_OWNER_NONE, state);
  // An unchanged state returns at once, and the callback is not called.
  if (state == mgr->scan_state) return RESMGR_DBS_OK;
  // With DBS forced, the sync, agile and 5 GHz agile DFS scans cannot be asked for: arbitration
  // would return the forced mode whatever the scan wants.
  if (state > DBSMGR_SCAN_AGILE_DFS_5G ||
      (mgr->forced_dbs && (state == DBSMGR_SCAN_SYNC_DBS || state == DBSMGR_SCAN_AGILE ||
                           state == DBSMGR_SCAN_AGILE_DFS_5G)))
    cmnos_assert("resmgr_dbsmgr", "resmgr_dbsmgr_change_scan_state", __LINE__);
  // Stored before the evaluation, since dbsmgr_arbit_hw_mode reads the state from the manager and
  // not from an argument.
  mgr->scan_state = state;
  return resmgr_dbsmgr_evaluate_hw_mode(rm, DBSMGR_KIND_SCAN, cb, arg);
}

void resmgr_dbsmgr_set_hw_mode_requestor(void* dbsmgr, uint32_t set, uint32_t bit) {
  // The vdevs name no manager: theirs is the device's.
  resmgr_dbsmgr_ctxt* mgr = static_cast<resmgr_dbsmgr_ctxt*>(dbsmgr ? dbsmgr : mgr_of(resmgr_get_ctxt()));
  if (!mgr) return;
  // A shift by 32 or more is undefined for a 32-bit mask, so such bits are refused before the
  // trace and the update.
  if (bit >= 32) {
    WLAN_MSG(MSG_LEGACY_ERROR, "dbsmgr: requestor bit %u refused", bit);
    return;
  }
  WLAN_MSG(MSG_LEGACY_MED, "dbsmgr: requestor bit %u set %u (mask 0x%x)", bit, set, mgr->requestor_mask);
  // The trace word packs both arguments: setting bit 5 gives 0x105 and clearing it gives 0x005.
  resmgr_trace(RESMGR_TRACE_DBS_REQUESTOR, RESMGR_TRACE_OWNER_NONE, set << 8 | bit);
  if (set)
    mgr->requestor_mask |= 1u << bit;
  else
    mgr->requestor_mask &= ~(1u << bit);
  const resmgr_dbsmgr_update_rec rec = {mgr->resmgr, DBSMGR_UPD_VDEVS, 0, 0, 0};
  resmgr_dbsmgr_update_scan_policy(&rec);
  // The call above returns early on a device that is not DBS capable, so the mask is refreshed
  // here for that case. Where it was already done, the equal mask notifies nobody.
  dbsmgr_update_scan_policy_mask(mgr);
  // Clearing a bit starts no evaluation. The mode stays as it is until another input has it
  // evaluated.
  if (set) resmgr_dbsmgr_evaluate_hw_mode(mgr->resmgr, DBSMGR_KIND_REQUESTOR, nullptr, nullptr);
}

int resmgr_dbsmgr_queue_hw_mode_req(resmgr_ctxt* rm, const resmgr_dbsmgr_hw_mode_req* req) {
  resmgr_dbsmgr_ctxt* mgr = mgr_of(rm);
  if (!mgr || !req) return RESMGR_DBS_E_BAD_ARG;
  resmgr_dbsmgr_req_node* n = nullptr;
  // The nodes come from a fixed pool inside the manager. When all are in use the request is
  // refused, and the caller has to deal with the error.
  for (resmgr_dbsmgr_req_node& c : mgr->req_pool)
    if (!c.used) {
      n = &c;
      break;
    }
  if (!n) {
    WLAN_MSG(MSG_LEGACY_ERROR, "dbsmgr: no node for the channel-change request on %u MHz", req->mhz);
    return RESMGR_DBS_E_NO_NODE;
  }
  n->used = 1;
  n->next = nullptr;
  // The request is copied into the node, so the caller's record need not outlive the call. The
  // walk below appends it at the end, which keeps the queue in order of arrival.
  n->req = *req;
  resmgr_dbsmgr_req_node** tail = &mgr->req_head;
  while (*tail) tail = &(*tail)->next;
  *tail = n;
  return resmgr_dbsmgr_evaluate_hw_mode(rm, DBSMGR_KIND_QUEUE, nullptr, nullptr);
}

uint32_t resmgr_dbsmgr_rtt_band_request(resmgr_ctxt* rm, uint32_t band_req, resmgr_dbsmgr_rtt_cb cb, void* arg) {
  resmgr_dbsmgr_ctxt* mgr = mgr_of(rm);
  if (!mgr) return 4;
  if (band_req > 3) {
    WLAN_MSG(MSG_LEGACY_ERROR, "dbsmgr: ranging band request %u refused", band_req);
    mgr->rtt_result = 4;
    return 4;
  }
  // The single-MAC mode serves 2.4 GHz here, so ranging needs no switch. The request is noted and
  // answered with 0, and the callback is not kept.
  if (!dbsmgr_single_lacks_2g(mgr)) {
    mgr->rtt_band_req = band_req;
    mgr->rtt_result = 0;
    return 0;
  }
  // A 5 GHz ranging band cannot be had while an access point holds a radar channel.
  if ((band_req == 2 || band_req == 3) && (mgr->flags & (DBSMGR_F_AP_RADAR_ACTIVE | DBSMGR_F_AP_RADAR_INACTIVE))) {
    WLAN_MSG(MSG_LEGACY_ERROR, "dbsmgr: ranging band request %u refused (AP on a radar channel)", band_req);
    mgr->rtt_result = 4;
    return 4;
  }
  mgr->rtt_band_req = band_req;
  // Band request 0 ends ranging: with the callback gone, dbsmgr_rtt_hw_mode_cb returns early if a
  // switch still completes.
  if (band_req == 0) {
    mgr->rtt_cb = nullptr;
    mgr->rtt_arg = nullptr;
  } else {
    mgr->rtt_cb = cb;
    mgr->rtt_arg = arg;
  }
  dbsmgr_update_scan_policy_mask(mgr);
  const int r = resmgr_dbsmgr_evaluate_hw_mode(rm, DBSMGR_KIND_RTT, dbsmgr_rtt_hw_mode_cb, mgr);
  uint32_t result = 0;
  if (band_req != 0 && r == RESMGR_DBS_PENDING) {
    // While a switch is pending the answer repeats the requested bands, meaning that they are
    // still to come. An immediate fit leaves it at 0.
    result = band_req;
    // The evaluation recorded this request, so nothing pending and no target mean the switch has
    // already ended. The answer then names the band still missing: 2 when just 2.4 GHz is served,
    // 1 when just 5 GHz is.
    if (band_req == 3 && mgr->target_hw_mode == DBSMGR_HW_MODE_NONE && !mgr->pending_kinds) {
      uint32_t bands = 0;
      for (uint32_t m = 0; m < mgr->num_macs && m < RESMGR_NUM_MACS; ++m)
        bands |= dbsmgr_mac_bands(mgr, mgr->cur_hw_mode, m);
      if (bands == (BANDS_2G | BANDS_5G)) cmnos_assert("resmgr_dbsmgr", "resmgr_dbsmgr_rtt_band_request", __LINE__);
      result = bands == BANDS_2G ? 2 : bands == BANDS_5G ? 1 : 3;
    }
  }
  mgr->rtt_result = result;
  return result;
}

// ---- the vdevs' and peers' needs --------------------------------------------------------------

void resmgr_dbsmgr_update_scan_policy(const resmgr_dbsmgr_update_rec* rec) {
  // Unlike most entry points here, this one asserts on a missing manager or record instead of
  // returning quietly.
  resmgr_dbsmgr_ctxt* mgr = rec ? mgr_of(rec->resmgr) : nullptr;
  if (!mgr) cmnos_assert("resmgr_dbsmgr", "resmgr_dbsmgr_update_scan_policy", __LINE__);
  if (!mgr->dbs_capable) return;
  resmgr_trace(RESMGR_TRACE_DBS_UPDATE_POLICY, RESMGR_TRACE_OWNER_NONE, rec->event);
  // The value is read as a channel pointer, but it is followed only for the ranging and peer
  // events. The others must not touch it.
  const resmgr_chan_rec* chan = reinterpret_cast<const resmgr_chan_rec*>(rec->value);
  switch (rec->event) {
    case DBSMGR_UPD_EXTRA: mgr->extra_block = rec->value8 & 1u; break;
    case DBSMGR_UPD_VDEVS: {
      // The vdev blocker and the radar flags are worked out anew from the whole vdev table, so a
      // vdev that went down or moved drops out without an event of its own.
      mgr->blockers &= ~DBSMGR_BLOCK_VDEV;
      mgr->flags &= (uint16_t)~(DBSMGR_F_AP_RADAR_ACTIVE | DBSMGR_F_AP_RADAR_INACTIVE);
      wlan_dev* d = mgr->dev;
      for (uint32_t i = 0; i < wlan_dev_vdev_slots(d); ++i) {
        const wlan_vdev* v = d->vdevs[i];
        // A vdev counts when it is in use, up and on a channel. The null check on the channel is
        // needed by everything below.
        if (!wlan_vdev_in_use(v) || !(v->state_flags & WLAN_VDEV_ST_UP) || !v->chan) continue;
        if (v->type == WLAN_VDEV_TYPE_AP && (v->chan->flags & WLAN_CHAN_F_RADAR)) {
          // Active: its link takes part in the schedule (not paused).
          const bool active = v->link && !(v->link->flags & RESMGR_LINK_F_PAUSED);
          // Two access points can set both flags in one pass; the inactive one then prevails in
          // dbsmgr_update_scan_policy_mask.
          mgr->flags |= active ? DBSMGR_F_AP_RADAR_ACTIVE : DBSMGR_F_AP_RADAR_INACTIVE;
        }
        // The first need the DBS mode cannot meet blocks it and ends the pass.
        const uint32_t band = v->chan->mhz < LOW_BAND_MAX_MHZ ? BAND_2G : BAND_5G;
        // A vdev that needs two receive chains blocks DBS when that mode gives its band one. A
        // need of 0 means no demand and is skipped.
        if (v->rx_chain_need && v->rx_chain_need > dbsmgr_get_num_rx_chains(mgr, DBSMGR_HW_MODE_DBS, band)) {
          WLAN_MSG(MSG_LEGACY_MED, "dbsmgr: vdev %u needs %u receive chains on band %u: DBS blocked", v->id,
                   v->rx_chain_need, band);
          mgr->blockers |= DBSMGR_BLOCK_VDEV;
          break;
        }
        if (wide_phy_mode(v->chan->phy_mode)) {
          if (v->chan->mhz < LOW_BAND_MAX_MHZ) cmnos_assert("resmgr_dbsmgr", "resmgr_dbsmgr_update_scan_policy", __LINE__);
          // The DBS mode can carry a wide channel if its 5 GHz MAC reports one of the two wide
          // width codes.
          if (!dbs_allows_wide(mgr)) {
            mgr->blockers |= DBSMGR_BLOCK_VDEV;
            break;
          }
        }
        // One of the two capability bits is enough to meet the need; DBS is blocked when both are
        // missing.
        if (v->needs_cap && !dbs_band_caps(mgr, band)) {
          WLAN_MSG(MSG_LEGACY_MED, "dbsmgr: vdev %u needs a band %u capability the DBS mode lacks: DBS blocked", v->id,
                   band);
          mgr->blockers |= DBSMGR_BLOCK_VDEV;
          break;
        }
      }
      break;
    }
    case DBSMGR_UPD_RANGING:
      // The blocker is cleared first and set again if the new channel calls for it. A release
      // therefore just leaves it clear, and blockers raised by other inputs stay.
      mgr->blockers &= ~DBSMGR_BLOCK_160;
      if (!rec->release && chan && wide_phy_mode(chan->phy_mode)) {
        if (chan->chan < LOW_BAND_MAX_MHZ) {
          WLAN_MSG(MSG_LEGACY_ERROR, "dbsmgr: ranging channel %u MHz with phy mode %u ignored", chan->chan, chan->phy_mode);
        } else if (!dbs_allows_wide(mgr)) {
          mgr->blockers |= DBSMGR_BLOCK_160;
        }
      }
      break;
    case DBSMGR_UPD_PEER_CHAINS:
      mgr->blockers &= ~DBSMGR_BLOCK_RX_CHAINS;
      if (!rec->release && chan) {
        const uint32_t band = chan->chan < LOW_BAND_MAX_MHZ ? BAND_2G : BAND_5G;
        // The peers' chain need is held against what DBS offers on the channel's band: a need of 2
        // against one chain blocks, while 1 against 1 does not.
        if (rec->value8 > dbsmgr_get_num_rx_chains(mgr, DBSMGR_HW_MODE_DBS, band)) mgr->blockers |= DBSMGR_BLOCK_RX_CHAINS;
      }
      break;
    case DBSMGR_UPD_NAN:
      if (rec->value8)
        mgr->blockers |= DBSMGR_BLOCK_NAN;
      else
        mgr->blockers &= ~DBSMGR_BLOCK_NAN;
      break;
    default: WLAN_MSG(MSG_LEGACY_ERROR, "dbsmgr: scan-policy update %u ignored", rec->event); break;
  }
  dbsmgr_update_scan_policy_mask(mgr);
}

// Counts the channels on both sides of 4900 MHz as they would be once the vdev `skip` has moved to
// `cand`, then decides whether one MAC can still serve them. It answers 0 straight away when DBS
// is not capable or not allowed.
int resmgr_dbsmgr_is_dbs_needed(resmgr_ctxt* rm, const wlan_vdev* skip, const resmgr_chan_rec* cand) {
  resmgr_dbsmgr_ctxt* mgr = mgr_of(rm);
  if (!mgr || !mgr->dbs_capable || !(mgr->flags & DBSMGR_F_DBS_ALLOWED)) return 0;
  uint32_t lo = 0, hi = 0, sta = 0, p2p = 0;
  wlan_dev* d = mgr->dev;
  for (uint32_t i = 0; i < wlan_dev_vdev_slots(d); ++i) {
    const wlan_vdev* v = d->vdevs[i];
    // The moving vdev is left out so that its old channel is not counted beside its new one.
    if (!wlan_vdev_in_use(v) || v == skip || !(v->state_flags & WLAN_VDEV_ST_UP) || !v->chan) continue;
    if (v->type == WLAN_VDEV_TYPE_NDI) continue;
    if (v->chan->mhz <= MID_BAND_MAX_MHZ)
      ++lo;
    else
      ++hi;
    if (v->type == WLAN_VDEV_TYPE_STA && v->subtype == WLAN_VDEV_SUBTYPE_NONE) ++sta;
    if (v->subtype == WLAN_VDEV_SUBTYPE_P2P_CLI || v->subtype == WLAN_VDEV_SUBTYPE_P2P_GO) ++p2p;
  }
  if (cand) {
    if (cand->chan <= MID_BAND_MAX_MHZ)
      ++lo;
    else
      ++hi;
    // The candidate is counted as a station, whatever the type of the vdev left out.
    ++sta;
  }
  const uint32_t skip_mhz = skip && skip->chan ? skip->chan->mhz : 0;
  // The single mode has no 2.4 GHz, so one low channel is enough to need DBS. With none counted,
  // the present channel of the vdev left out decides. The next line mirrors this for a device
  // whose single mode lacks 5 GHz.
  if (dbsmgr_single_lacks_2g(mgr)) return lo ? 1 : (skip_mhz && skip_mhz < LOW_BAND_MAX_MHZ ? 1 : 0);
  if (single_lacks_5g(mgr)) return hi ? 1 : (skip_mhz > MID_BAND_MAX_MHZ ? 1 : 0);
  // dbsmgr_dbs_needed_for_counts
  if (!lo || !hi) return 0;
  // Both sides are in use from here on. One low and two high channels need DBS at once; with one
  // of each, the kinds of the two links decide.
  if (lo > 1 || hi > 1) return 1;
  // Two stations leave the choice to one host flag, and a station beside a peer-to-peer vdev to
  // the other. Another pair, such as a station and a plain access point, needs DBS.
  if (sta == 2) return (mgr->flags & DBSMGR_F_FW_BIT28) ? 1 : 0;
  if (sta == 1 && p2p == 1) return (mgr->flags & DBSMGR_F_FW_BIT27) ? 1 : 0;
  return 1;
}

// ---- antenna sharing ---------------------------------------------------------------------------

void resmgr_dbsmgr_asm_notify(resmgr_ctxt* rm, uint32_t notif, uint32_t state) {
  resmgr_dbsmgr_ctxt* mgr = mgr_of(rm);
  if (!mgr) return;
  switch (notif) {
    case 0:
      // A grant that arrives after dbsmgr_asm_release finds the flag clear and is dropped, so it
      // cannot drive the state machine on behalf of a request that is gone.
      if (!(mgr->asm_flags & DBSMGR_ASM_REQUESTED)) return;
      mgr->asm_state = state;
      sm_dispatch_ev(mgr, DBSMGR_EV_ASM_GRANT);
      return;
    case 1:
    case 2: WLAN_MSG(MSG_LEGACY_MED, "dbsmgr: antenna notification %u state %u", notif, state); return;
    case 3:
      if (state == mgr->asm_state) return;
      mgr->asm_state = state;
      // The allowed mask is unchanged, but the agile policy depends on the antenna state, so the
      // handlers are told to choose again. A repeated state was filtered out above.
      notify_policy_handlers(mgr);
      return;
    default: WLAN_MSG(MSG_LEGACY_ERROR, "dbsmgr: antenna notification %u ignored", notif); return;
  }
}

// ---- the state the other managers read --------------------------------------------------------

uint32_t resmgr_dbsmgr_get_mode_kind(void* p) {
  const resmgr_dbsmgr_ctxt* mgr = static_cast<const resmgr_dbsmgr_ctxt*>(p);
  return mgr && mgr->mode_kind ? mgr->mode_kind : (uint32_t)RESMGR_DBS_KIND_SINGLE;
}
uint32_t resmgr_dbsmgr_get_cur_hw_mode(void* p) {
  const resmgr_dbsmgr_ctxt* mgr = static_cast<const resmgr_dbsmgr_ctxt*>(p);
  return mgr ? mgr->cur_hw_mode : 0;
}
void resmgr_dbsmgr_set_cur_hw_mode(void* p, uint32_t next) {
  resmgr_dbsmgr_ctxt* mgr = static_cast<resmgr_dbsmgr_ctxt*>(p);
  if (!mgr) return;
  // The old mode is saved before it is overwritten. The MAC count and the device's own index are
  // then updated as well, so that all of them describe the same mode.
  mgr->prev_hw_mode = mgr->cur_hw_mode;
  mgr->cur_hw_mode = next;
  mgr->num_macs = (next == 1 || next == 2) && mgr->dev->mac_count > 1 ? 2 : 1;
  mgr->dev->hw_mode_index = next;
}
uint32_t resmgr_dbsmgr_get_num_macs(void* p) {
  const resmgr_dbsmgr_ctxt* mgr = static_cast<const resmgr_dbsmgr_ctxt*>(p);
  // Without a manager there is one MAC, which lets callers loop over the MACs without a special
  // case.
  return mgr ? mgr->num_macs : 1;
}
uint32_t resmgr_dbsmgr_get_forced_dbs(void* p) {
  const resmgr_dbsmgr_ctxt* mgr = static_cast<const resmgr_dbsmgr_ctxt*>(p);
  return mgr ? mgr->forced_dbs : 0;
}
int resmgr_dbsmgr_is_chan_allowed(void* p, uint32_t hw_mode, uint32_t mhz) {
  const resmgr_dbsmgr_ctxt* mgr = static_cast<const resmgr_dbsmgr_ctxt*>(p);
  // Without a manager nothing restricts the channel, so it is allowed.
  if (!mgr) return 1;
  const uint32_t bit = mhz < LOW_BAND_MAX_MHZ ? BANDS_2G : BANDS_5G;
  // One MAC with the band is enough. In a mode whose MACs list 5 GHz alone, 5180 MHz is allowed
  // and 2412 MHz is not.
  for (uint32_t m = 0; m < RESMGR_NUM_MACS && m < mgr->dev->mac_count; ++m)
    if (dbsmgr_mac_bands(mgr, hw_mode, m) & bit) return 1;
  return 0;
}
