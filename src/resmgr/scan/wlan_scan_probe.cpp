// The probe requests of a scan's channel visit.
//
// While the scan state machine is on a foreign channel the probe timer
// (armed for the probe delay when the visit starts, then for the
// repeat-probe time or the probe spacing) and the local-probe timer call the
// sender. It decides per visited channel whether to probe (active
// channels; passive ones only when the request allows it or a beacon was
// found there), how many SSID and BSSID pairs go out in this call, builds
// each frame with the probe-request builder from the scan's element bitmap
// and sends it on the channel's pdev at the scan's rate.
//
// An OCE-capable scan vdev alone on the device holds its first probes back
// by 15 ms (the OCE probe deferral), so that OCE access points answer
// first; a channel-utilisation check every 1.5 ms ends the deferral early
// when the channel is quiet or lightly used.
#include <string.h>

#include "buf/wlan_buf.h"
#include "os/cmnos_time.h"
#include "os/wlan_chan_freq.h"
#include "os/wlan_log.h"
#include "resmgr/scan/wlan_scan_hdl.h"
#include "resmgr/scan/wlan_scan_mgr.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "resmgr/scan/wlan_scan_sm.h"
#include "resmgr/scan/wlan_scan_sm_chan.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "wal/datapath/ratectrl/wal_rc.h"
#include "wlan/conn/frm/wlan_framegen.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"

namespace {

// Scan flag bits read here.
enum : uint32_t {
  F_PASSIVE = 1u << 0,
  F_CCK_RATES = 1u << 2,
  F_OFDM_RATES = 1u << 3,
  F_PROBE_PASSIVE = 1u << 9,
  F_TPC = 1u << 10,
  F_DS = 1u << 11,
  F_RANDOM_MAC = 1u << 12,
  F_KEEP_PASSIVE = 1u << 16,
  F_FILTER_IES = 1u << 20,
  F_RANDOM_SEQ = 1u << 24,
};
enum : uint32_t {
  MGMT_QUEUE = 19,
  RATE_BASE = 0x200000,
  RC_CCK_1M = 0x03,
  RC_OFDM_6M = 0x43,
  RC_OFDM_OCE = 0x41,
  LOCAL_PROBE_US = 6000,
  CHAN_UTIL_US = 1500,
  OCE_DEFER_MS = 15,
  OCE_IDLE_CHECKS = 5,
  OCE_ONLY_MAP_MS = 300000,   // the only-OCE map and the record of OCE channels last this long
  EID_DS = 3,
  SA_OFFSET = 10,             // address 2 of the management header
};
// OCE flag bits of the handle.
enum : uint32_t { OCE_IDLE_SEEN = 1u << 0, OCE_NO_ACTIVITY = 1u << 1, OCE_DEFERRING = 1u << 2 };
// The per-MAC OCE record: bit 0 a non-OCE access point, bit 1 an OCE one, bit 2 low utilisation.
enum : uint32_t { OCE_REC_NON_OCE = 1u << 0, OCE_REC_OCE = 1u << 1, OCE_REC_LOW_CU = 1u << 2 };

bool bit_of(const uint8_t* map, uint32_t id) { return map[id >> 3] & (1u << (id & 7)); }

// The element bitmap reduced by a bitmap of element ids (a bit stays only
// when its element's bit is set there).
uint32_t reduce(uint32_t flags, const uint8_t* map, bool allowed_list, const wlan_scan_req& r) {
  if (!bit_of(map, 0)) flags &= ~WLAN_FRMGEN_PROBE_F_SSID;
  if (!bit_of(map, 1)) flags &= ~(WLAN_FRMGEN_PROBE_F_RATES | WLAN_FRMGEN_PROBE_F_OFDM);
  if ((flags & WLAN_FRMGEN_PROBE_F_RATES) && !bit_of(map, 50)) flags &= ~WLAN_FRMGEN_PROBE_F_OFDM;
  if (!bit_of(map, 3)) flags &= ~WLAN_FRMGEN_PROBE_F_DS;
  bool tpc_ok = bit_of(map, 221);
  if (allowed_list && tpc_ok) {
    // The TPC element is a vendor element of 00-50-F2, type 8.
    tpc_ok = false;
    for (uint32_t i = 0; i < r.num_vendor_ouis && i < WLAN_SCAN_MAX_VENDOR_OUIS; ++i) {
      const uint8_t* o = r.vendor_ouis[i] + 4;
      tpc_ok |= o[0] == 0x00 && o[1] == 0x50 && o[2] == 0xf2 && o[3] == 8;
    }
  }
  if (!tpc_ok) flags &= ~WLAN_FRMGEN_PROBE_F_TPC;
  if (!bit_of(map, 45)) flags &= ~WLAN_FRMGEN_PROBE_F_HT;
  if (!bit_of(map, 191)) flags &= ~WLAN_FRMGEN_PROBE_F_VHT;
  if (!bit_of(map, 127)) flags &= ~WLAN_FRMGEN_PROBE_F_EXT_CAP;
  if (!bit_of(map, 255)) flags &= ~WLAN_FRMGEN_PROBE_F_FILS;
  return flags;
}

uint32_t elem_flags(const wlan_scan_hdl* h, int32_t idx) {
  const wlan_scan_req& r = h->req;
  const wlan_scan_chan_entry& c = h->chans[idx];
  uint32_t f = WLAN_FRMGEN_PROBE_F_EXT_CAP | WLAN_FRMGEN_PROBE_F_SSID;
  if (r.flags & F_OFDM_RATES) f |= WLAN_FRMGEN_PROBE_F_OFDM;
  if (c.flags & WLAN_SCAN_CHAN_HT) f |= WLAN_FRMGEN_PROBE_F_HT;
  if (c.flags & WLAN_SCAN_CHAN_VHT) f |= WLAN_FRMGEN_PROBE_F_VHT;
  if (r.flags & F_TPC) f |= WLAN_FRMGEN_PROBE_F_TPC;
  if (r.flags & F_RANDOM_SEQ) f |= WLAN_FRMGEN_PROBE_F_SEQ;
  if (h->requester == WLAN_SCAN_REQUESTER_HOST) f |= WLAN_FRMGEN_PROBE_F_NO_HOST_IE;
  if (h->vdev && (h->vdev->scan_caps & WLAN_VDEV_SCAN_CAP_FILS)) f |= WLAN_FRMGEN_PROBE_F_FILS;
  if (wlan_scan_chan_is_2g(h, idx)) {
    if (r.flags & F_CCK_RATES) f |= WLAN_FRMGEN_PROBE_F_RATES;
    if (r.flags & F_DS) f |= WLAN_FRMGEN_PROBE_F_DS;
  }
  return f;
}

bool addr_is_zero(const uint8_t* a) {
  for (int i = 0; i < 6; ++i)
    if (a[i]) return false;
  return true;
}

wlan_scan_oce_summary* oce_summary() { return g_wlan_dev ? &g_wlan_dev->scan_oce : nullptr; }

// The map of channels with only OCE access points, kept from the MAC's
// OCE record; whether the channel is marked there. A channel number beyond
// the map (any frequency can be listed) has no mark.
bool oce_only_chan(const wlan_pdev* p, uint32_t mhz) {
  wlan_scan_oce_summary* o = oce_summary();
  const int32_t ch = wlan_freq_to_chan(mhz);
  if (!o || ch < 0 || ch >= (int32_t)WLAN_SCAN_OCE_CHANS) {
    WLAN_MSG(MSG_LEGACY_HIGH, "scan: OCE-only check skips %u MHz (channel %d)", mhz, ch);
    return false;
  }
  const uint32_t mac = p ? p->mac_id & 1u : 0u;
  uint8_t& byte = o->oce_only[ch >> 3];
  const uint8_t bit = (uint8_t)(1u << (ch & 7));
  if (o->rec[mac].flags & OCE_REC_NON_OCE) {
    byte &= (uint8_t)~bit;
  } else if (o->rec[mac].flags & OCE_REC_OCE) {
    const uint32_t now = cmnos_get_time_ms();
    const bool aged = o->oce_only_ms && now - o->oce_only_ms > OCE_ONLY_MAP_MS;
    if (!o->oce_only_ms || aged) {
      // An aged map forgets every mark, not only those of the 2.4 GHz channels.
      if (aged) {
        memset(o->oce_only, 0, sizeof o->oce_only);
        WLAN_MSG(MSG_LEGACY_MED, "scan: only-OCE channel map aged out, restarted at channel %d", ch);
      }
      byte |= bit;
      o->oce_only_ms = now ? now : 1;
    }
  }
  return byte & bit;
}

// A channel needs the OCE probe deferral unless the record of OCE channels
// is valid, younger than 300,000 ms, made for the vdev's BSSID and marks it.
bool oce_chan_needs_deferral(const wlan_vdev* v, uint32_t mhz) {
  const wlan_scan_oce_summary* o = oce_summary();
  if (!o) return true;
  const wlan_scan_oce_chans& r = o->oce_chans;
  const int32_t ch = wlan_freq_to_chan(mhz);
  if (!r.valid || cmnos_get_time_ms() - r.ms >= OCE_ONLY_MAP_MS || !v->chan || memcmp(r.bssid, v->chan->bssid, 6) != 0 || ch < 0 ||
      ch >= (int32_t)WLAN_SCAN_OCE_CHANS)
    return true;
  return !bit_of(r.marks, (uint32_t)ch);
}

// The FILS maximum channel time of a visited channel, in units of 1024 us:
// what remains of its dwell less the vdev's margin, or the margin itself
// when less remains.
uint16_t fils_ch_time(const wlan_scan_hdl* h, int slot) {
  const int32_t left_us = (int32_t)(h->dwell_deadline[slot] - cmnos_get_time_us());
  const uint32_t r = left_us > 0 ? (uint16_t)((uint32_t)left_us / 1000) : 0u;
  const uint32_t m = h->vdev->fils_ch_time_margin;
  return (uint16_t)((r > m ? r - m : m) * 1000 / 1024);
}

// Builds and sends the probe of (SSID, BSSID) on a visited channel; false
// when the frame cannot be built.
// The probe that completes the first set of pairs tells adaptive dwell when it is sent.
void probe_done_cb(void* arg, uint32_t status) { wlan_scan_adaptive_probe_tx_done(static_cast<wlan_scan_hdl*>(arg), status); }

bool send_one(wlan_scan_hdl* h, int slot, int32_t idx, uint32_t ssid_i, uint32_t bssid_i, bool first_of_call,
              bool completes_set) {
  wlan_scan_req& r = h->req;
  wlan_vdev* v = h->vdev;
  wlan_pdev* p = slot == 0 ? h->pdev_2g : h->pdev_5g;
  const wlan_scan_chan_entry& c = h->chans[idx];
  const wlan_scan_ssid& s = r.ssids[ssid_i];
  const uint8_t* bssid = r.bssids[bssid_i];
  uint32_t f = elem_flags(h, idx);
  if (first_of_call && !r.probe_spacing && r.num_ssids == 1 && s.len && bssid[0] == 0xff)
    f |= WLAN_FRMGEN_PROBE_F_NO_FD_LIST;
  if (r.flags & F_FILTER_IES) {
    f = reduce(f, r.allowed_ie, true, r);
    if (r.ie_len) f = reduce(f, r.absent_ie, false, r);
  }
  if (v->scan_caps & WLAN_VDEV_SCAN_CAP_FILS) h->max_ch_time[slot] = fils_ch_time(h, slot);
  uint16_t* counter = (r.flags & F_RANDOM_SEQ) ? &h->rand_seq : nullptr;
  wlan_buf_desc* b = wlan_frmgen_get_probe_req(v, bssid, r.ie, r.ie_len, s.ssid, s.len, f, c.mhz, counter,
                                               h->max_ch_time[slot], nullptr);
  if (!b) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan: MAC %u: no probe request for %u MHz", h->scanhdl_id, c.mhz);
    return false;
  }
  if ((r.flags & F_RANDOM_MAC) && b->length >= SA_OFFSET + 6) {
    const bool shared =
        h->state & (wlan_scan_chan_is_2g(h, idx) ? WLAN_SCAN_HDL_ST_UP_ON_2G : WLAN_SCAN_HDL_ST_UP_ON_5G);
    memcpy(b->data + SA_OFFSET, h->rand_addr[shared ? 1 : 0], 6);
  }
  // CCK 1 Mb/s for P2P vdevs, else OFDM 6 Mb/s, the OCE rate while the first
  // pairs go out or on a channel of only OCE access points.
  uint32_t rc = RC_OFDM_6M;
  if (v->subtype >= 1 && v->subtype <= 3)
    rc = RC_CCK_1M;
  else if (v->oce_byte) {
    const uint32_t pairs = (uint32_t)r.num_ssids * r.num_bssids;
    if (h->probes_sent < pairs || oce_only_chan(p, c.mhz)) rc = RC_OFDM_OCE;
  }
  wal_pdev* wp = p ? p->wal : nullptr;
  const uint32_t chains = wp ? wal_rc_get_pdev_tx_chainmask_4_rc(wp, rc, 1) : 0;
  const uint32_t rate = (RATE_BASE + rc) | chains << 8;
  if (!wlan_resmgr_local_send_by_pmac_registered()) {
    wlan_buf_recycle_buffers(b);
    return true;
  }
  void* done = nullptr;
  if (completes_set) {
    h->probe_done = {probe_done_cb, h};
    done = &h->probe_done;
    // Adaptive dwell measures from this probe's transmission.
    h->adaptive.start_on_probe = 1;
  }
  (void)wlan_resmgr_local_send_by_pmac(v, nullptr, MGMT_QUEUE, b, rate, done, wp);
  return true;
}

void arm_probe(wlan_scan_hdl* h, uint64_t us) {
  (void)cmnos_timer_disarm(&h->probe_timer);
  cmnos_timer_arm(&h->probe_timer, us, 0);
}

void end_deferral(wlan_scan_hdl* h) {
  (void)cmnos_timer_disarm(&h->chan_util_timer);
  arm_probe(h, 0);
}


}  // namespace

void wlan_scan_send_probes(wlan_scan_hdl* h, uint32_t periodic) {
  (void)cmnos_timer_disarm(&h->local_probe_timer);
  h->oce_flags &= ~OCE_DEFERRING;
  wlan_scan_req& r = h->req;
  wlan_vdev* v = h->vdev;
  if (!v || (r.flags & F_PASSIVE)) {
    WLAN_MSG(MSG_LEGACY_LOW, "scan: MAC %u: no probes (vdev %u, passive scan)", h->scanhdl_id, v ? 1u : 0u);
    return;
  }
  const uint32_t policy = wlan_scan_mgr_get_scan_policy(h->mgr);
  if (policy == WLAN_SCAN_POLICY_AGILE) return;

  // Which visited channels are probed.
  bool probe[2] = {false, false};
  uint32_t bonus = 0;
  int32_t probe_2g = -1;
  for (int slot = 0; slot < 2; ++slot) {
    const int32_t idx = slot == 0 ? h->visit_2g : h->visit_5g;
    if (idx < 0) continue;
    const uint8_t f = h->chans[idx].flags;
    if (policy == WLAN_SCAN_POLICY_SYNC_DBS && (f & WLAN_SCAN_CHAN_BCN_FOUND)) ++bonus;
    bool yes = false;
    if (!(f & WLAN_SCAN_CHAN_PASSIVE)) {
      yes = true;
    } else if (!(f & WLAN_SCAN_CHAN_RADAR)) {
      yes = (r.flags & F_PROBE_PASSIVE) ||
            ((f & WLAN_SCAN_CHAN_BCN_FOUND) && !(r.flags & F_KEEP_PASSIVE) && !addr_is_zero(v->mac_addr));
      if (!yes && periodic && !r.probe_spacing && r.repeat_probe) arm_probe(h, 1000ull * r.repeat_probe);
    }
    probe[slot] = yes;
    if (yes && wlan_scan_chan_is_2g(h, idx)) probe_2g = idx;
    WLAN_MSG(MSG_LEGACY_LOW, "scan: MAC %u: %u MHz probed %u", h->scanhdl_id, h->chans[idx].mhz, yes ? 1u : 0u);
  }

  // How many passes this visit allows.
  const uint32_t pairs = (uint32_t)r.num_ssids * r.num_bssids;
  const uint32_t limit = (uint32_t)r.probe_count + bonus;
  if (periodic) {
    if (r.probe_spacing)
      h->passes = 1;
    else if (!r.probe_count || h->passes < limit)
      ++h->passes;
  }
  if (r.probe_count && pairs && h->probes_sent >= limit * pairs) return;

  // The element blocks of the builder.
  if (r.flags & F_TPC) {
    h->probe_blk2[1] = 0;
    h->probe_blk2_len = 2;
  } else {
    h->probe_blk2_len = 0;
  }
  if ((r.flags & F_DS) && probe_2g >= 0) {
    h->probe_blk1[0] = EID_DS;
    h->probe_blk1[1] = 1;
    h->probe_blk1[2] = (uint8_t)wlan_freq_to_chan(h->chans[probe_2g].mhz);
    h->probe_blk1_len = 3;
  } else if (!(r.flags & F_DS)) {
    h->probe_blk1_len = 0;
  }
  if (v->type == WLAN_VDEV_TYPE_MONITOR || !pairs) return;
  // No channel of the visit is probed: nothing is sent or counted (a passive
  // channel re-armed its own repeat above, a radar channel none).
  if (!probe[0] && !probe[1]) return;

  // `last`: this pair ends the visit's first set of pairs; its first frame
  // carries the completion adaptive dwell waits for.
  auto send_pair = [&](uint32_t si, uint32_t bi, bool first, bool last) {
    bool mark = last && !h->first_set_sent;
    for (int slot = 0; slot < 2; ++slot) {
      const int32_t idx = slot == 0 ? h->visit_2g : h->visit_5g;
      if (idx < 0 || !probe[slot]) continue;
      // The TPC report carries the transmit power of the channel probed, in dBm.
      h->probe_blk2[0] = (uint8_t)(h->chans[idx].max_txpwr / 2);
      if (!send_one(h, slot, idx, si, bi, first, mark)) return false;
      if (mark) h->first_set_sent = 1;
      mark = false;
    }
    return true;
  };

  if (r.probe_spacing) {
    // One SSID per call, with every BSSID; after the last SSID a call that
    // sends nothing waits out the rest of the repeat-probe time.
    if (h->spacing_idx >= r.num_ssids) {
      h->spacing_idx = 0;
      const int64_t rest = (int64_t)r.repeat_probe - (int64_t)(r.num_ssids - 1) * r.probe_spacing;
      arm_probe(h, 1000ull * (uint64_t)(rest > r.probe_spacing ? rest : r.probe_spacing));
      return;
    }
    const bool last_ssid = h->spacing_idx + 1u == r.num_ssids;
    for (uint32_t bi = 0; bi < r.num_bssids; ++bi)
      (void)send_pair(h->spacing_idx, bi, false, last_ssid && bi + 1u == r.num_bssids);
    ++h->spacing_idx;
    arm_probe(h, 1000ull * r.probe_spacing);
    return;
  }

  // Pairs SSID by SSID from where the last call stopped, one full set per call.
  uint32_t sent_now = 0;
  while (h->probes_sent < pairs * h->passes) {
    if (!send_pair(h->ssid_pos, h->bssid_pos, sent_now == 0, h->probes_sent + 1u == pairs)) {
      cmnos_timer_arm(&h->local_probe_timer, LOCAL_PROBE_US, 0);
      return;
    }
    ++h->probes_sent;
    ++sent_now;
    if (++h->bssid_pos >= r.num_bssids) {
      h->bssid_pos = 0;
      if (++h->ssid_pos >= r.num_ssids) h->ssid_pos = 0;
    }
    if (sent_now >= pairs) {
      if (h->probes_sent < pairs * h->passes) cmnos_timer_arm(&h->local_probe_timer, LOCAL_PROBE_US, 0);
      break;
    }
  }
  if (periodic && r.repeat_probe) arm_probe(h, 1000ull * r.repeat_probe);
}

// ---- the OCE probe deferral ----

uint32_t wlan_scan_is_oce_probe_deferral_needed(wlan_scan_hdl* h, wlan_vdev* v, uint32_t probe_delay, wlan_pdev* p2,
                                                wlan_pdev* p5) {
  if (!v || !v->oce_byte || (!p2 && !p5)) return probe_delay;
  const int conc = wlan_pdev_is_concurrency_active(v);
  WLAN_MSG(MSG_LEGACY_LOW, "scan: MAC %u: OCE deferral, concurrency %d", h ? h->scanhdl_id : 0u, conc);
  if (conc) return probe_delay;
  bool needed = !h;
  for (int slot = 0; h && slot < 2; ++slot) {
    const int32_t idx = slot == 0 ? h->visit_2g : h->visit_5g;
    if (idx >= 0) needed |= oce_chan_needs_deferral(v, h->chans[idx].mhz);
  }
  if (!needed) return probe_delay;
  return probe_delay < OCE_DEFER_MS ? (uint32_t)OCE_DEFER_MS : probe_delay;
}

uint64_t wlan_scan_visit_busy_cycles(const wlan_scan_hdl* h) {
  uint64_t sum = 0;
  const wlan_pdev* pdevs[2] = {h->pdev_2g, h->pdev_5g == h->pdev_2g ? nullptr : h->pdev_5g};
  for (const wlan_pdev* p : pdevs) {
    if (!p || !p->wal) continue;
    uint32_t busy = 0;
    (void)wal_pdev_get_mib_cycle_counts(p->wal, &busy, nullptr, nullptr, nullptr, nullptr);
    sum += busy;
  }
  return sum;
}

void wlan_scan_oce_chan_util_check(wlan_scan_hdl* h) {
  if (!(h->oce_flags & OCE_DEFERRING) || !wlan_scan_sm_in_foreign_chan(h)) return;
  const uint64_t now = wlan_scan_visit_busy_cycles(h);
  const uint64_t delta = now >= h->oce_busy_base ? now - h->oce_busy_base : now - h->oce_busy_base - 1;
  h->oce_busy_base = now;
  const wlan_scan_oce_summary* o = oce_summary();
  const wlan_pdev* p = h->pdev_5g ? h->pdev_5g : h->pdev_2g;
  if (o && p && (o->rec[p->mac_id & 1u].flags & OCE_REC_LOW_CU)) {
    WLAN_PRINTF(MSG_LEGACY_MED,
                "SCAN_OCE_CCA_TIMEOUT cancel probe delay for scan_id:0x%x scanhdl_id:%d scan_policy:%d as CU < 50%% "
                "percent",
                h->scan_id, (int)h->scanhdl_id, (int)wlan_scan_mgr_get_scan_policy(h->mgr));
    end_deferral(h);
    return;
  }
  ++h->oce_checks;
  if (!delta) {
    if (h->oce_checks == 1) {
      h->oce_flags |= OCE_IDLE_SEEN | OCE_NO_ACTIVITY;
    } else if (h->oce_checks >= OCE_IDLE_CHECKS || !(h->oce_flags & OCE_NO_ACTIVITY)) {
      end_deferral(h);
      return;
    }
  } else {
    h->oce_flags &= ~OCE_NO_ACTIVITY;
  }
  cmnos_timer_arm(&h->chan_util_timer, CHAN_UTIL_US, 0);
}

