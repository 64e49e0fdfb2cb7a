// Device-wide (pdev) WMI commands: the handler of every row of the device
// table and the events that answer them.
//
// The handler splits the id into its group (id >> 12) and number and acts
// on the device context, on the lower-MAC device of one MAC or of every MAC,
// or forwards to the module that owns the setting. Most commands answer
// nothing; the hardware-mode, dual-MAC, FIPS, status, chain-value, counter,
// timer, rate-power, noise-immunity, resume and beacon-statistics commands
// answer with their events.
//
// Every value the host sent is checked before it is used; a refusal is
// logged and nothing of the command is executed:
//   - a pdev id that names no MAC of the device (above 2, or 2 on a one-MAC
//     device), before it indexes anything per MAC;
//   - a FIPS command whose mode is not 0, whose key length is not 16 or 32,
//     or whose length is not a multiple of 16 up to 2032 (or more than was
//     sent);
//   - a vendor-OUI command that breaks its limits (capacity, records,
//     lengths, layout of the variable data);
//   - a preferred channel list whose length differs from the scan module's
//     supported list (or that names a group above 4);
//   - a suspend while vdevs of the addressed MACs are started.
// The FIPS result (up to 2052 bytes) does not fit a pooled event buffer: it
// goes out as a class-0 event from the device's own buffer. An event that
// cannot be had is logged and dropped.
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/wlan_scan_mgr.h"
#include "wlan/conn/conn_api.h"
#include "wlan/device/obj/wlan_pdev.h"

#include <string.h>

#include "halphy/halphy_ani.h"
#include "halphy/halphy_api.h"
#include "halphy/chip/kelvra_common_device.h"
#include "hostif/htc/htc_api.h"
#include "hostif/htc/pktlog.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "wal/core/wal_channel_change.h"
#include "wal/core/obj/wal_pdev_cfg.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/device/wlan_chainmask_ovrd.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_stats.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/offload/offload_api.h"
#include "wlan/power/power_api.h"
#include "wlan/power/wal/wal_pm_req.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "whal/whal_recv.h"
#include "wlan/device/wlan_bmiss.h"
#include "wlan/device/wlan_pdev_api.h"
#include "wlan/device/wlan_dev_api.h"
#include "wal/core/wal_phy_dev_err_hw.h"
#include "wal/core/zn_wal_phy_dev.h"
#include "coex/wal/wal_coex_api.h"
#include "wal/core/zn_wal_phy_dev_param.h"
#include "wal/core/zn_wal_phy_dev_suspend.h"
#include "wal/core/zn_wal_pkt_info.h"
#include "wal/core/zn_wal_vdev.h"
#include "wlan/power/wal/wal_avg_bmiss.h"
#include "wlan/power/wal/wal_css.h"

// Zero-initialised, and the handlers rely on that: a zero timer_ready makes the first timer
// command install the callback, a zero oui_capacity lets the first vendor-OUI command choose the
// table size, a zero time_base_set means uptime is reported, and zero group counts mean that no
// preferred channel list is stored.
WLAN_BSS wlan_pdev_state g_wlan_pdev_state;

namespace {

enum : uint32_t {
  PDEV_GROUP = 0x4,
  SUSPEND_GROUP = 0x11,
  STATS_GROUP = 0x16,
  MISC_GROUP = 0x1d,
  VDEV_GROUP = 0x5,
  WAL_P_REGD_CTL = 44,
  COEX_P_SUSPENDED = 27,
  PKT_INFO_REQUESTER = 1,
  RESET_CONFIG = 2,
  FIPS_BLOCK = 16,
  FIPS_STATUS_FAILED = 1,
  FIPS_KEY_128 = 16,
  FIPS_KEY_256 = 32,
  FIPS_ENGINE_ENCRYPT = 0,   // the mode word (always 0) selects encryption
  HW_MODE_OK = 0,
  HW_MODE_INVALID = 1,
  HW_MODE_REFUSED_16 = 2,
  HW_MODE_REFUSED_17 = 3,
  // Level reported for a frequency inside the gap between the bands. It differs from level 0,
  // which is also what the query answers when no MAC serves the frequency or the phy has no state
  // for it.
  ANI_NONE = 255,
  // Both ends of the gap are inclusive: 3000 and 4900 MHz themselves are answered with ANI_NONE.
  // The lower bound also splits the bands, since anything below it is looked up in the 2.4 GHz
  // mode.
  ANI_GAP_LOW = 3000,
  ANI_GAP_HIGH = 4900,
  ANI_MODE_5G = 0,  // 11a
  ANI_MODE_2G = 1,  // 11g
  BCN_BITMAP_WORDS = 8,
  VDEV_TYPE_STA = 1,
  UT_MODULE_DEVICE = 0,
  // An entry keeps its actions as one bit each in a 32-bit word, and the action id is the shift
  // count. An id of 32 or more would be an undefined shift, so the command is refused at this
  // bound.
  OUI_ACTION_BITS = 32,
  // The host's channel info word of the set-channel command.
  WMI_CHAN_INFO_PHY_MODE_MASK = 0x3f,
  WMI_CHAN_INFO_DFS = 1u << 10,
};

wlan_dev* dev_of(void) { return g_wlan_dev; }

// Entry 0 of the parsed TLV list is the fixed structure; the arrays of a command follow as entries
// 1 and 2. A null result has already been logged, so callers just return.
const wmitlv_array_entry* fixed_or_log(const void* tlvs, uint32_t id) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) WLAN_MSG(MSG_LEGACY_ERROR, "pdev cmd %#x: no fixed structure, ignored", id);
  return e;
}

}  // namespace

// The count is checked once, before the loop, which then reads 64 words with no further bound. A
// refusal leaves the caller's structure unwritten, so it must not be used after false; words sent
// beyond the 64th are ignored.
bool wlan_pdev_dscp_map_cmd_get(uint32_t selector, const wmitlv_array_entry* values, wal_tx_dscp_map_cmd* cmd) {
  if (!values || !values->ptr || values->count < WAL_TX_DSCP_VALUES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "DSCP-to-TID map: %u values, %u needed, refused", values ? values->count : 0,
             (uint32_t)WAL_TX_DSCP_VALUES);
    return false;
  }
  cmd->selector = selector;
  for (uint32_t i = 0; i < WAL_TX_DSCP_VALUES; ++i) cmd->tid[i] = wmitlv_array_word(values, i);
  return true;
}

namespace {
// The MACs of a pdev id whose lower-MAC devices exist; 0 (logged) otherwise.
uint32_t macs_or_log(wlan_dev* d, uint32_t pdev_id, uint32_t id) {
  // The result is a bit mask in which bit m stands for MAC m, so 0x3 addresses MACs 0 and 1. Zero
  // doubles as the refusal, which callers test before doing anything else.
  const uint32_t macs = wlan_pdev_id_to_macs(d, pdev_id);
  if (!macs) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pdev cmd %#x: pdev id %u names no MAC, refused", id, pdev_id);
    return 0;
  }
  // One unattached MAC refuses the whole command: with a mask of 0x3 and MAC 1 missing the result
  // is 0, and MAC 0 is left unchanged too. In return, callers may follow d->pdev[m]->wal for every
  // bit set in the result without testing it again.
  for (uint32_t m = 0; m < d->mac_count; ++m)
    if ((macs >> m & 1) && (!d->pdev[m] || !d->pdev[m]->wal)) {
      WLAN_MSG(MSG_LEGACY_ERROR, "pdev cmd %#x: lower MAC %u not attached, refused", id, m);
      return 0;
    }
  return macs;
}

// Lowest MAC of a mask: 0x3 gives 0 and 0x2 gives 1. The mask must not be zero, because
// __builtin_ctz is undefined for it; callers test the mask first.
uint32_t first_mac(uint32_t macs) { return (uint32_t)__builtin_ctz(macs); }

// Multiplies in 64 bits and saturates, so a large host value becomes the longest time instead of
// wrapping to a short one. 4194303 gives 4294966272, which still fits; 4194304 would give 2^32 and
// is clamped to 0xffffffff.
uint32_t u32_times_1024(uint32_t v) {
  const uint64_t x = (uint64_t)v * 1024u;
  return x > 0xffffffffu ? 0xffffffffu : (uint32_t)x;
}

// ---- events ----------------------------------------------------------------------

int send_pdev_status_event(uint32_t mac) {
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_4, WMI_PDEV_STATUS_EVENT_LEN);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pdev status: no event buffer for MAC %u, dropped", mac);
    return WMI_EVT_NO_BUFFER;
  }
  wmi_tlv_writer w = {ev->payload, WMI_PDEV_STATUS_EVENT_LEN};
  w.tlv(WMITLV_TAG_PDEV_STATUS_EVENT, 4);
  // MACs are numbered from 1 towards the host, so MAC 0 is reported as pdev id 1.
  w.u32(mac + 1);
  w.tlv(WMITLV_TAG_ARRAY_UINT32, 8);
  w.zeros(8);
  return wmi_event_send_or_free(ev, WMI_PDEV_STATUS_EVENTID, WMI_PDEV_STATUS_EVENT_LEN);
}

// The event repeats the pdev id as the host sent it, while the values come from the one MAC passed
// in. For an id that covers two MACs the caller passes the lowest.
int send_chain_values_event(wlan_dev* d, uint32_t pdev_id, uint32_t mac) {
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_4, WMI_PDEV_CHAIN_VALUES_EVENT_LEN);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pdev chain values: no event buffer, dropped");
    return WMI_EVT_NO_BUFFER;
  }
  // Zero where the lower MAC has no values to give.
  int32_t a[16] = {}, b[16] = {};
  uint32_t c[4] = {};
  wal_pdev_get_chain_values(d->pdev[mac]->wal, a, b, c);
  wmi_tlv_writer w = {ev->payload, WMI_PDEV_CHAIN_VALUES_EVENT_LEN};
  w.tlv(WMITLV_TAG_PDEV_CHAIN_VALUES_EVENT, 16);
  w.u32(pdev_id);
  w.zeros(12);
  // Each element is a TLV of its own, a 4-byte header and a 4-byte value, hence 8 bytes apiece.
  // The message adds up to 20 bytes of fixed part, 132 for each of the two 16-element arrays and
  // 36 for the last, 320 in all; the event length constant has to change together with these
  // writes.
  w.tlv(WMITLV_TAG_ARRAY_STRUC, 16 * 8);
  for (int32_t v : a) {
    w.tlv(WMITLV_TAG_CHAIN_VALUE_A, 4);
    w.u32((uint32_t)v);
  }
  w.tlv(WMITLV_TAG_ARRAY_STRUC, 16 * 8);
  for (int32_t v : b) {
    w.tlv(WMITLV_TAG_CHAIN_VALUE_B, 4);
    w.u32((uint32_t)v);
  }
  w.tlv(WMITLV_TAG_ARRAY_STRUC, 4 * 8);
  for (uint32_t v : c) {
    w.tlv(WMITLV_TAG_CHAIN_VALUE_C, 4);
    w.u32(v);
  }
  return wmi_event_send_or_free(ev, WMI_PDEV_CHAIN_VALUES_EVENTID, WMI_PDEV_CHAIN_VALUES_EVENT_LEN);
}

int send_mac_config_resp_event(void) {
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, WMI_PDEV_MAC_CONFIG_RESP_LEN);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "dual-MAC configuration: no event buffer, dropped");
    return WMI_EVT_NO_BUFFER;
  }
  wmi_tlv_writer w = {ev->payload, WMI_PDEV_MAC_CONFIG_RESP_LEN};
  w.tlv(WMITLV_TAG_PDEV_MAC_CONFIG_RESP_EVENT, 8);
  w.u32(0);
  w.u32(0);
  return wmi_event_send_or_free(ev, WMI_PDEV_MAC_CONFIG_RESP_EVENTID, WMI_PDEV_MAC_CONFIG_RESP_LEN);
}

int send_counters_event(wlan_dev* d) {
  const uint32_t m = d->mac_count;
  // The length grows with the number of MACs and is used for the allocation, the writer's limit
  // and the send, so the loop below must write a block for every MAC, attached or not.
  const uint32_t len = WMI_PDEV_COUNTERS_FIXED + WMI_PDEV_COUNTERS_PER_MAC * m;
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_STRICT, len);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "device counters: no event buffer, dropped");
    return WMI_EVT_NO_BUFFER;
  }
  uint32_t t[3];
  wal_soc_get_time_counters(t);
  wmi_tlv_writer w = {ev->payload, len};
  // The 24 bytes are the three time words, 8 bytes of zeros and the word that counts the array
  // elements.
  w.tlv(WMITLV_TAG_PDEV_COUNTERS_EVENT, 24);
  for (uint32_t v : t) w.u32(v);
  w.zeros(8);
  // Number of words in the array that follows, ten per MAC: 20 on a two-MAC device.
  w.u32(10 * m);
  w.tlv(WMITLV_TAG_ARRAY_UINT32, WMI_PDEV_COUNTERS_PER_MAC * m);
  for (uint32_t i = 0; i < m; ++i) {
    // Cleared for each MAC, so one without a lower-MAC device contributes ten zeros. The counters
    // of MAC i therefore start at word 10 * i of the array in every case.
    uint32_t c[10] = {};
    if (d->pdev[i] && d->pdev[i]->wal) wal_pdev_get_counters(d->pdev[i]->wal, c);
    for (uint32_t v : c) w.u32(v);
  }
  return wmi_event_send_or_free(ev, WMI_PDEV_COUNTERS_EVENTID, len);
}

// Builds the events that carry one word: a 4-byte TLV header and the value, 8 bytes together. The
// class picks the buffer pool. WMI_EVT_NO_BUFFER is returned as a distinct result, so that a
// caller such as the resume can log that the host will hear nothing.
int send_simple_event(uint32_t id, uint32_t tag, uint32_t value, uint32_t cls) {
  wmi_event_buf* ev = _WMI_AllocEvent(cls, 8);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pdev event %#x: no event buffer, dropped", id);
    return WMI_EVT_NO_BUFFER;
  }
  wmi_tlv_writer w = {ev->payload, 8};
  w.tlv(tag, 4);
  w.u32(value);
  return wmi_event_send_or_free(ev, id, 8);
}

// ---- the FIPS event's own buffer ----------------------------------------------------

// The FIPS event's own buffer, made at the first FIPS command from the
// memory the copy engines reach (the large arena when there is one).
constexpr uint32_t FIPS_BUF_BYTES = WMI_EVT_BUF_HDR_ROOM + WMI_PDEV_FIPS_EVENT_FIXED + WMI_FIPS_MAX_DATA;
// Stays allocated once made and is reused by each later FIPS command, which is why fips_busy has
// to guard it.
WLAN_BSS uint8_t* wlan_pdev_fips_buf;
// Tries the large arena first and the general one second. The no-assert option lets a failed
// attempt come back as null, so the second attempt and the caller's refusal can happen. After a
// double failure the pointer is still null, and the next FIPS command tries again.
uint8_t* fips_buf(void) {
  if (!wlan_pdev_fips_buf)
    wlan_pdev_fips_buf = (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_LARGE | CMNOS_ALLOCRAM_NO_ASSERT, FIPS_BUF_BYTES);
  if (!wlan_pdev_fips_buf)
    wlan_pdev_fips_buf = (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, FIPS_BUF_BYTES);
  return wlan_pdev_fips_buf;
}

// Completion callback of the FIPS event. Until it runs, the transport may still be reading the
// shared buffer, so wlan_pdev_fips_cmd refuses new commands.
void fips_buf_release(void*) { g_wlan_pdev_state.fips_busy = 0; }

// ---- the device timer ----------------------------------------------------------------

void pdev_timer_fn(cmnos_timer*, void*) {
  // Counted before the event is attempted, so the counter includes expiries whose event was
  // dropped for want of a buffer.
  ++g_wlan_pdev_state.timer_expiries;
  send_simple_event(WMI_PDEV_TIMER_EVENTID, WMITLV_TAG_PDEV_TIMER_EVENT, 1, WMI_EVT_CLASS_LARGE_3);
}

// Restarts, shortens or cancels the one device timer. A new command replaces whatever was running,
// as the timer is disarmed before anything else is decided.
void pdev_timer_cmd(uint32_t seconds) {
  wlan_pdev_state& s = g_wlan_pdev_state;
  // The callback is installed once, at the first command, and must be in place before the timer is
  // disarmed or armed.
  if (!s.timer_ready) {
    cmnos_timer_setfn(&s.timer, pdev_timer_fn, nullptr);
    s.timer_ready = 1;
  }
  cmnos_timer_disarm(&s.timer);
  // Zero seconds is the cancel request: the timer was disarmed just above and is not armed again.
  if (!seconds) return;
  if (seconds > WLAN_PDEV_TIMER_MAX_S) seconds = WLAN_PDEV_TIMER_MAX_S;
  // The product is formed in 64 bits, since from 4295 seconds upwards the microseconds no longer
  // fit in 32.
  cmnos_timer_arm(&s.timer, (uint64_t)seconds * 1000000u, 0);
}

// ---- suspend and resume ---------------------------------------------------------------

// Started vdevs on the MACs of `macs`.
uint32_t started_vdevs_on(wlan_dev* d, uint32_t macs) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    wlan_vdev_pdev_view v;
    // Slots for which no view can be had are skipped. The mac_id test must stand before the shift,
    // because shifting a 32-bit mask by 32 or more is undefined.
    if (wlan_vdev_pdev_view_get(d, i, &v) && v.started && v.mac_id < 32 && (macs >> v.mac_id & 1)) ++n;
  }
  return n;
}

// Suspends the addressed MACs, or none of them. Option 1 takes each lower MAC down; with other
// options the MACs only have the option noted, and the closing steps still run. A MAC that refuses
// causes everything done so far to be undone, and the suspended flag is not set.
void pdev_suspend(wlan_dev* d, uint32_t pdev_id, uint32_t option) {
  const uint32_t macs = macs_or_log(d, pdev_id, WMI_PDEV_SUSPEND_CMDID);
  if (!macs) return;
  // Checked before any state changes, so a refusal needs no undoing. The host has to stop the
  // vdevs first.
  if (const uint32_t n = started_vdevs_on(d, macs)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pdev suspend: pdev id %u has %u started vdevs, refused", pdev_id, n);
    return;
  }
  // These two holds are device-wide and are taken before any MAC is touched. The failure path
  // below drops both in the opposite order.
  wlan_mem_stats_suspend(1);
  wlan_diag_buf_mode_hold(1);
  // Bit m is set once MAC m has really suspended. The undo loop uses it to tell a MAC that must be
  // resumed from the one that refused.
  uint32_t done = 0;
  for (uint32_t m = 0; m < d->mac_count; ++m) {
    if (!(macs >> m & 1)) continue;
    wlan_pdev* p = d->pdev[m];
    // Remembered per MAC for the resume, which acts on the lower MAC only where the noted option
    // is 1.
    p->suspend_opt = (uint8_t)option;
    if (option != 1) continue;
    wal_coex_set_param(p->wal, COEX_P_SUSPENDED, 1);
    // The hold outlasts this function: it is kept for the whole suspension and released by the
    // resume, or by the undo below. It is taken only when every MAC is addressed, and the release
    // tests the same condition, so suspend and resume of a MAC have to use the same pdev id for
    // the requests to pair.
    if (pdev_id == WLAN_PDEV_ID_ALL) wal_pm_request(p->wal, WAL_PM_REQ_HOLD, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "wlan_pdev_suspend", __LINE__, 1);
    if (wal_pdev_suspend(p->wal, 1, 1, 2) != 0) {
      WLAN_MSG(MSG_LEGACY_ERROR, "pdev suspend: MAC %u refused to suspend, the suspend is undone", m);
      // The undo includes the MAC that refused, because it already has its coex parameter set and
      // possibly a power hold. If MAC 1 refuses after MAC 0 suspended, done is 1: MAC 0 is resumed
      // and cleaned up, while MAC 1 is only cleaned up, never resumed. MACs that were not
      // addressed are in neither part of the mask and are passed over.
      for (uint32_t k = 0; k <= m; ++k) {
        if (!((done | 1u << m) >> k & 1)) continue;
        if (done >> k & 1) wal_pdev_resume(d->pdev[k]->wal, 1);
        wal_coex_set_param(d->pdev[k]->wal, COEX_P_SUSPENDED, 0);
        if (pdev_id == WLAN_PDEV_ID_ALL) wal_pm_request(d->pdev[k]->wal, WAL_PM_REQ_RELEASE, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "wlan_pdev_suspend", __LINE__, 1);
        d->pdev[k]->suspend_opt = 0;
      }
      wlan_diag_buf_mode_hold(0);
      wlan_mem_stats_suspend(0);
      return;
    }
    done |= 1u << m;
  }
  // Reached only when every addressed MAC has accepted. The resume switches this off again under
  // the same requester number.
  wal_soc_pkt_info_enable_by_requester(PKT_INFO_REQUESTER, 1);
  // HTC is suspended by one of two ways. For every MAC, the lower MAC is told that the suspend is
  // complete and HTC follows later, in wlan_vdev_htc_suspend_req_msg_hdlr; for a single MAC, HTC
  // is suspended here at once with the same argument pattern.
  if (pdev_id == WLAN_PDEV_ID_ALL) {
    wal_pdev_suspend_complete(option);
  } else if (htc_handle_t h = htc_get_handle(0); h && g_htc_ops.suspend_send) {
    g_htc_ops.suspend_send(h, 1, option == 1, 1);
  }
  g_wlan_pdev_state.suspended = 1;
}

// Undoes pdev_suspend: HTC first, then the MACs, then the device-wide settings, and the event last
// so that the host hears of the resume after the work is done. The event is sent even if no
// addressed MAC had been suspended.
void pdev_resume(wlan_dev* d, uint32_t pdev_id) {
  const uint32_t macs = macs_or_log(d, pdev_id, WMI_PDEV_RESUME_CMDID);
  if (!macs) return;
  // HTC resumes whichever way it was suspended (a suspend of every MAC
  // suspends it through the lower MAC's message 77).
  if (htc_handle_t h = htc_get_handle(0); h && g_htc_ops.suspend_send) g_htc_ops.suspend_send(h, 0, 0, 0);
  wlan_diag_buf_mode_hold(0);
  for (uint32_t m = 0; m < d->mac_count; ++m) {
    wlan_pdev* p = d->pdev[m];
    // MACs suspended with another option, or not suspended at all, have nothing to undo in the
    // lower MAC. This also makes a repeated resume harmless to them, since suspend_opt is cleared
    // at the end of each pass.
    if (!(macs >> m & 1) || p->suspend_opt != 1) continue;
    WLAN_MSG(MSG_LEGACY_HIGH, "pdev resume: MAC %u", m);
    wal_pdev_resume(p->wal, 1);
    wal_coex_set_param(p->wal, COEX_P_SUSPENDED, 0);
    // Counterpart of the hold taken in pdev_suspend; requester and tag are the same there and
    // here.
    if (pdev_id == WLAN_PDEV_ID_ALL) wal_pm_request(p->wal, WAL_PM_REQ_RELEASE, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "wlan_pdev_suspend", __LINE__, 1);
    p->suspend_opt = 0;
  }
  wal_soc_pkt_info_enable_by_requester(PKT_INFO_REQUESTER, 0);
  g_wlan_pdev_state.suspended = 0;
  if (send_simple_event(WMI_PDEV_RESUME_EVENTID, WMITLV_TAG_PDEV_RESUME_EVENT, pdev_id, WMI_EVT_CLASS_LARGE_4) ==
      WMI_EVT_NO_BUFFER)
    WLAN_MSG(MSG_LEGACY_ERROR, "pdev resume: the resume event could not be had; the host sees no completion");
}

// ---- the other commands ----------------------------------------------------------------

void pdev_regdomain(wlan_dev* d, const wmitlv_array_entry* e) {
  const uint32_t macs = macs_or_log(d, wmitlv_word(e, WMI_PDEV_W_PDEV_ID), WMI_PDEV_SET_REGDOMAIN_CMDID);
  if (!macs) return;
  const uint32_t domain = wmitlv_word(e, WMI_PDEV_REGDOMAIN_W_DOMAIN);
  const uint32_t ctl_2g = wmitlv_word(e, WMI_PDEV_REGDOMAIN_W_CTL_2G) & 0xff;
  const uint32_t ctl_5g = wmitlv_word(e, WMI_PDEV_REGDOMAIN_W_CTL_5G) & 0xff;
  g_wlan_pdev_state.regdomain = domain;
  // A zero 5 GHz group leaves the lower MAC's parameter as it was. Otherwise only the upper four
  // bits of the byte are passed on: 0x13 becomes 0x10.
  if (ctl_5g)
    for (uint32_t m = 0; m < d->mac_count; ++m)
      if (macs >> m & 1) wal_set_pdev_param(d->pdev[m]->wal, WAL_P_REGD_CTL, ctl_5g & ~0xfu);
  // The board data takes the CTL groups 5 GHz first.
  const uint8_t ctl[2] = {(uint8_t)ctl_5g, (uint8_t)ctl_2g};
  // Applied once for the device, not per MAC, and with both group bytes complete, including the
  // low four bits that were masked off for the lower MAC.
  halphy_bdf_SetCtlRegDomain(domain, ctl);
}

void pdev_channel(wlan_dev* d, const wmitlv_array_entry* e) {
  const uint32_t mhz = wmitlv_word(e, WMI_CHANNEL_W_MHZ), info = wmitlv_word(e, WMI_CHANNEL_W_INFO);
  resmgr_ctxt* rm = resmgr_get_ctxt();
  // The check needs the resource manager's current hardware mode and is skipped when there is no
  // resource manager. The MAC number found next is still checked against the device before it is
  // used as an index.
  if (rm && !resmgr_dbsmgr_is_chan_allowed(rm->dbsmgr, resmgr_dbsmgr_get_cur_hw_mode(rm->dbsmgr), mhz)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pdev channel %u MHz: no MAC of the hardware mode serves it, refused", mhz);
    return;
  }
  const uint32_t mac = resmgr_dbsmgr_chan_to_mac_id(rm, mhz);
  if (mac >= d->mac_count || !d->pdev[mac] || !d->pdev[mac]->wal) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pdev channel %u MHz: MAC %u not there, ignored", mhz, mac);
    return;
  }
  wal_channel c = {};
  c.mhz = (uint16_t)mhz;
  c.band_center_freq1 = (uint16_t)wmitlv_word(e, WMI_CHANNEL_W_BAND_CENTER1);
  c.band_center_freq2 = (uint16_t)wmitlv_word(e, WMI_CHANNEL_W_BAND_CENTER2);
  c.phy_mode = info & WMI_CHAN_INFO_PHY_MODE_MASK;
  // The first byte comes from bits 16 to 23 of its word, the second from the lowest byte of the
  // next word: 0x00240000 gives 0x24.
  c.reg_info[0] = (uint8_t)(wmitlv_word(e, WMI_CHANNEL_W_REG_INFO_1) >> 16);
  c.reg_info[1] = (uint8_t)wmitlv_word(e, WMI_CHANNEL_W_REG_INFO_2);
  c.flags = (info & WMI_CHAN_INFO_DFS) ? (uint16_t)WAL_CHAN_F_DFS : (uint16_t)0;
  // A channel the change cannot take (a phy mode the lower MAC does not
  // know, a phy mode 15 without both centres, a frequency the board does
  // not support) leaves the MAC where it is.
  wal_pdev* pdev = d->pdev[mac]->wal;
  // The channel record holds the frequency in 16 bits, so the full host word has to be tested as
  // well: 70716 would be cut to 5180 and could pass the channel check as a different channel.
  if (mhz > 0xffff || wal_channel_change_check(pdev, &c) != WAL_STATUS_OK) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pdev channel %u MHz (info 0x%x): refused", mhz, info);
    return;
  }
  wal_channel_change_req req = {};
  req.channel = &c;
  wal_channel_change(pdev, &req, 0);
}

void pdev_quiet(wlan_dev* d, const wmitlv_array_entry* e) {
  const uint32_t macs = macs_or_log(d, wmitlv_word(e, WMI_PDEV_W_PDEV_ID), WMI_PDEV_SET_QUIET_MODE_CMDID);
  if (!macs) return;
  for (uint32_t m = 0; m < d->mac_count; ++m) {
    if (!(macs >> m & 1)) continue;
    for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
      wlan_vdev_pdev_view v;
      // Looks for the first vdev that lives on this MAC. The quiet times go to that one vdev
      // alone, and the break below ends the search; a MAC without vdevs is passed over silently.
      if (!wlan_vdev_pdev_view_get(d, i, &v) || v.mac_id != m) continue;
      wlan_quiet_ie_sta_set_quiet(v.vdev, u32_times_1024(wmitlv_word(e, WMI_PDEV_QUIET_W_DURATION)),
                                  u32_times_1024(wmitlv_word(e, WMI_PDEV_QUIET_W_PERIOD)),
                                  u32_times_1024(wmitlv_word(e, WMI_PDEV_QUIET_W_NEXT_START)),
                                  wmitlv_word(e, WMI_PDEV_QUIET_W_ENABLED) & 0xff);
      break;
    }
  }
}

void pdev_base_mac(wlan_dev* d, const wmitlv_array_entry* e) {
  const uint32_t pdev_id = wmitlv_word(e, WMI_PDEV_W_PDEV_ID);
  // Only the mask is needed here, not macs_or_log: the address is stored in records of this layer,
  // so a MAC whose lower-MAC device is not attached can still be given one.
  const uint32_t macs = wlan_pdev_id_to_macs(d, pdev_id);
  if (!macs) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pdev base address: pdev id %u names no MAC, refused", pdev_id);
    return;
  }
  uint8_t a[6];
  // The address arrives as a 32-bit and a 16-bit part, lowest byte first: 0x44332211 and 0x6655
  // become 11:22:33:44:55:66.
  wlan_put_le32(a, wmitlv_word(e, WMI_PDEV_BASE_MAC_W_MAC_LO));
  wlan_put_le16(a + 4, (uint16_t)wmitlv_word(e, WMI_PDEV_BASE_MAC_W_MAC_HI));
  // An address for the whole device also replaces the device's own address and the copy in the WMI
  // information; one for a single MAC changes only that MAC's entry below.
  if (pdev_id == WLAN_PDEV_ID_ALL) {
    memcpy(d->mac_addr, a, 6);
    memcpy(d->wmi_info.mac_addr, a, 6);
  }
  for (uint32_t m = 0; m < d->mac_count; ++m)
    if (macs >> m & 1) memcpy(g_wlan_pdev_state.base_mac[m], a, 6);
}

// The argument count is the host's: the words taken are the fewer of it and
// the array's.
void pdev_power_debug(const void* tlvs, const wmitlv_array_entry* e) {
  const uint32_t n = wmitlv_word(e, WMI_PDEV_POWER_DEBUG_W_COUNT);
  const wmitlv_array_entry* arr = wmitlv_entry(tlvs, 1);
  const uint32_t have = arr && arr->ptr ? arr->count : 0;
  uint32_t args[WAL_POWER_DEBUG_MAX_ARGS] = {};
  // Takes the smallest of the announced count, the words received and the room in args. With a
  // count of 5 and 3 words sent, 3 are taken and the difference is logged. The array pointer is
  // followed only if k is above zero, which requires a non-null pointer; the unused arguments stay
  // zero.
  uint32_t k = n < have ? n : have;
  if (k > WAL_POWER_DEBUG_MAX_ARGS) k = WAL_POWER_DEBUG_MAX_ARGS;
  if (k != n)
    WLAN_MSG(MSG_LEGACY_ERROR, "pdev power debug: count %u, %u argument words sent: %u taken", n, have, k);
  for (uint32_t i = 0; i < k; ++i) args[i] = wlan_get_le32(static_cast<const uint8_t*>(arr->ptr) + 4 * i);
  wal_power_debug_change_config(k, args);
}

// Validates the complete list first and writes the state only afterwards, so a refused list leaves
// the previous one in force. An entry is a frequency word followed, 4 bytes on, by a group word.
void pdev_pcl(wlan_dev* d, const void* tlvs, const wmitlv_array_entry* e) {
  const uint32_t n = wmitlv_word(e, WMI_PDEV_PCL_W_CHANNELS);
  const wmitlv_array_entry* arr = wmitlv_entry(tlvs, 1);
  // The supported list is the scan channel table of the first MAC.
  uint32_t table[WLAN_SCAN_CHAN_TABLE_MAX];
  wlan_scan_sch_ctxt* sch = wlan_scan_get_ctx(d);
  // Only the number of channels matters here; the table is scratch space the query fills. Without
  // a scan context or handle the number is 0, and then just an empty list is accepted.
  const uint32_t supported = sch && wlan_scan_mgr_get_scan_hdl(sch->mgr, 0)
                                 ? _wlan_scan_get_support_ch(sch, WLAN_SCAN_SUPP_ALL, table, WLAN_SCAN_CHAN_TABLE_MAX)
                                 : 0;
  if (n != supported || n > WLAN_PCL_MAX_CHANNELS || !arr || arr->count < n || (n && !arr->ptr)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pdev channel list: %u channels (%u sent), %u supported: refused", n,
             arr ? arr->count : 0u, supported);
    return;
  }
  const uint8_t* p = static_cast<const uint8_t*>(arr->ptr);
  // A group number becomes an index into pcl_first and pcl_count, and a channel with an unknown
  // group would never be placed, so all groups are checked before the first write.
  for (uint32_t i = 0; i < n; ++i)
    if (wlan_get_le32(p + WMI_PDEV_PCL_ENTRY_SIZE * i + 4) >= WLAN_PCL_GROUPS) {
      WLAN_MSG(MSG_LEGACY_ERROR, "pdev channel list: channel %u names group %u, refused", i,
               wlan_get_le32(p + WMI_PDEV_PCL_ENTRY_SIZE * i + 4));
      return;
    }
  wlan_pdev_state& s = g_wlan_pdev_state;
  uint32_t placed = 0;
  // Sorts the channels by group, keeping the host's order inside each group, so that a group is
  // one run in pcl_chans. The list 2412 in group 1, 5180 in group 0, 2437 in group 1 is stored as
  // 5180, 2412, 2437: group 0 starts at 0 with one channel, group 1 starts at 1 with two.
  for (uint32_t g = 0; g < WLAN_PCL_GROUPS; ++g) {
    s.pcl_first[g] = (uint8_t)placed;
    s.pcl_count[g] = 0;
    for (uint32_t i = 0; i < n && placed < n; ++i) {
      if (wlan_get_le32(p + WMI_PDEV_PCL_ENTRY_SIZE * i + 4) != g) continue;
      s.pcl_chans[placed++] = (uint16_t)wlan_get_le32(p + WMI_PDEV_PCL_ENTRY_SIZE * i);
      ++s.pcl_count[g];
    }
    WLAN_MSG(MSG_LEGACY_MED, "pdev channel list: group %u, %u channels from %u", g, s.pcl_count[g], s.pcl_first[g]);
    // All channels are placed, so the remaining groups are written as empty and the scan ends
    // early. Without this the higher groups would keep the ranges of the previous list. An empty
    // list comes here in the first round and clears every group.
    if (placed == n) {
      for (uint32_t k = g + 1; k < WLAN_PCL_GROUPS; ++k) {
        s.pcl_first[k] = (uint8_t)placed;
        s.pcl_count[k] = 0;
      }
      break;
    }
  }
  s.pcl_total = n;
}

// Each path sends one response from here, except a pending switch, which is answered later.
// Success, the two refusals of the DBS manager and an invalid index have separate status codes, so
// the host can tell them apart.
void pdev_hw_mode(wlan_dev* d, const wmitlv_array_entry* e) {
  const uint32_t index = wmitlv_word(e, WMI_PDEV_HW_MODE_W_INDEX);
  if (index >= d->hw_mode_count) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pdev hardware mode %u: %u modes, refused", index, d->hw_mode_count);
    wlan_pdev_send_hw_mode_resp_event(d, HW_MODE_INVALID, index);
    return;
  }
  // The DBS manager takes the single-MAC (0) and the DBS (1) mode.
  if (index > 1) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pdev hardware mode %u: only modes 0 and 1 are switched, refused", index);
    wlan_pdev_send_hw_mode_resp_event(d, HW_MODE_INVALID, index);
    return;
  }
  const int r = resmgr_dbsmgr_set_dbs_enable(resmgr_get_ctxt(), index);
  // The switch is still running. The index is stored now, and the resource manager sends the
  // response through wlan_pdev_send_hw_mode_resp_event when the switch completes; answering here
  // would give the host two responses.
  if (r == RESMGR_DBS_PENDING) {
    g_wlan_pdev_state.hw_mode_index = index;
    return;
  }
  uint32_t status = HW_MODE_OK;
  if (r == RESMGR_DBS_REFUSED_17)
    status = HW_MODE_REFUSED_17;
  else if (r == RESMGR_DBS_REFUSED_16)
    status = HW_MODE_REFUSED_16;
  // A refused switch keeps the stored index of the mode in force, while the response still names
  // the index the host asked for.
  if (status == HW_MODE_OK) g_wlan_pdev_state.hw_mode_index = index;
  wlan_pdev_send_hw_mode_resp_event(d, status, index);
}

// The sixteen words after the header are the MAC's receive hash
// configuration as the MAC takes it; every MAC gets it, switched on.
void pdev_rx_hash(wlan_dev* d, const wmitlv_array_entry* e) {
  // All MACs are checked before the first is configured, so the receive hash is never set on one
  // MAC and missing on another.
  for (uint32_t m = 0; m < d->mac_count; ++m)
    if (!d->pdev[m] || !d->pdev[m]->wal || !d->pdev[m]->wal->mac_ctx) {
      WLAN_MSG(MSG_LEGACY_ERROR, "pdev receive hash: MAC %u has no lower-MAC device, refused", m);
      return;
    }
  static_assert(sizeof(whal_toeplitz_cfg) == 4 * WMI_RX_HASH_CFG_WORDS, "the command carries the whole configuration");
  uint32_t w[WMI_RX_HASH_CFG_WORDS];
  // The words are read in host command order into an array and then copied as bytes into the
  // configuration. The static assertion above keeps that copy from leaving a part unset or reading
  // past the array should the structure's size change.
  for (uint32_t i = 0; i < WMI_RX_HASH_CFG_WORDS; ++i) w[i] = wmitlv_word(e, WMI_PDEV_RX_HASH_W_CFG + i);
  whal_toeplitz_cfg cfg;
  memcpy(&cfg, w, sizeof cfg);
  for (uint32_t m = 0; m < d->mac_count; ++m) {
    // The power-manager hold is kept just for the configuration call. Hold and release use the
    // same requester and tag and must stay paired around it.
    wal_pm_request(d->pdev[m]->wal, WAL_PM_REQ_HOLD, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "wlan_pdev_rx_hash", __LINE__, 1);
    whalConfigToeplitzHash(d->pdev[m]->wal->mac_ctx, 1, &cfg);
    wal_pm_request(d->pdev[m]->wal, WAL_PM_REQ_RELEASE, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "wlan_pdev_rx_hash", __LINE__, 1);
  }
}

void pdev_time_base(const wmitlv_array_entry* e) {
  // A command with a non-zero low flag byte is ignored, and an earlier time base stays in force.
  if (wmitlv_word(e, WMI_PDEV_TIME_BASE_W_FLAG) & 0xff) return;
  wlan_pdev_state& s = g_wlan_pdev_state;
  s.time_base =
      (uint64_t)wmitlv_word(e, WMI_PDEV_TIME_BASE_W_BASE_HI) << 32 | wmitlv_word(e, WMI_PDEV_TIME_BASE_W_BASE_LO);
  // The local clock is sampled together with the base, because wlan_dev_get_elapsed_time adds the
  // local time that has passed since this moment to it.
  s.time_base_local_us = cmnos_get_time_us64();
  s.time_base_set = 1;
}

void pdev_rate_power(const wmitlv_array_entry* e) {
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_4, WMI_PDEV_RATE_POWER_EVENT_LEN);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "rate power: no event buffer, dropped");
    return;
  }
  // Echoed ahead of the result, so the host sees which mode the power belongs to.
  const uint32_t a = wmitlv_word(e, WMI_PDEV_RATE_POWER_W_MODE);
  wmi_tlv_writer w = {ev->payload, WMI_PDEV_RATE_POWER_EVENT_LEN};
  w.tlv(WMITLV_TAG_PDEV_RATE_POWER_EVENT, 8);
  w.u32(a);
  w.u32(halphy_bdf_GetRatePower(
      a, wmitlv_word(e, WMI_PDEV_RATE_POWER_W_MCS), wmitlv_word(e, WMI_PDEV_RATE_POWER_W_STREAMS),
      wmitlv_word(e, WMI_PDEV_RATE_POWER_W_CTL_MODE), wmitlv_word(e, WMI_PDEV_RATE_POWER_W_BANDWIDTH),
      wmitlv_word(e, WMI_PDEV_RATE_POWER_W_RESERVED)));
  wmi_event_send_or_free(ev, WMI_PDEV_RATE_POWER_EVENTID, WMI_PDEV_RATE_POWER_EVENT_LEN);
}

void pdev_ani_query(wlan_dev* d, const void* tlvs) {
  const wmitlv_array_entry* arr = wmitlv_entry(tlvs, 1);
  uint32_t n = arr ? arr->count : 0;
  // Extra channels are cut off, not refused: the event then answers the first WMI_ANI_MAX_CHANNELS
  // of them. The length below must be computed from the reduced count.
  if (n > WMI_ANI_MAX_CHANNELS) n = WMI_ANI_MAX_CHANNELS;
  const uint32_t len = WMI_PDEV_ANI_EVENT_FIXED + WMI_ANI_LEVEL_LEN * n;
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_STRICT, len);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "noise-immunity query: no event buffer, dropped");
    return;
  }
  wmi_tlv_writer w = {ev->payload, len};
  // A fixed structure without content: its header alone is written, and the array of levels
  // follows at once.
  w.tlv(WMITLV_TAG_PDEV_ANI_EVENT, 0);
  w.tlv(WMITLV_TAG_ARRAY_STRUC, WMI_ANI_LEVEL_LEN * n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t mhz = wmitlv_array_word(arr, i);
    uint32_t level = 0;
    // Three ranges: 2412 MHz is looked up as 2.4 GHz, 3500 MHz is answered 255 without asking a
    // phy, and 5180 MHz is looked up as 5 GHz.
    if (mhz >= ANI_GAP_LOW && mhz <= ANI_GAP_HIGH) {
      level = ANI_NONE;
    } else {
      // The MAC serving the frequency; its phy's word for the channel (a
      // legacy mode of the frequency's band picks the channel index).
      resmgr_ctxt* rm = resmgr_get_ctxt();
      const bool served =
          !rm || resmgr_dbsmgr_is_chan_allowed(rm->dbsmgr, resmgr_dbsmgr_get_cur_hw_mode(rm->dbsmgr), mhz);
      // A frequency that the current hardware mode does not serve gets mac_count, a number no MAC
      // has. The test two lines down then yields a null state, and the level remains 0.
      const uint32_t mac = served ? resmgr_dbsmgr_chan_to_mac_id(rm, mhz) : d->mac_count;
      const uint32_t mode = mhz < ANI_GAP_LOW ? ANI_MODE_2G : ANI_MODE_5G;
      const uint32_t* st = mac < d->mac_count ? halphy_ani_GetChannelAniState(mac, mhz, mode) : nullptr;
      if (st) level = HALPHY_ANI_WORD_LEVEL.get(*st);
    }
    w.tlv(WMITLV_TAG_ANI_LEVEL, 8);
    w.u32(mhz);
    w.u32(level);
  }
  wmi_event_send_or_free(ev, WMI_PDEV_ANI_LEVEL_EVENTID, len);
}

void pdev_bcn_reception_stats(wlan_dev* d, const wmitlv_array_entry* e) {
  const uint32_t vdev_id = wmitlv_word(e, WMI_VDEV_BCN_STATS_W_VDEV_ID);
  WLAN_MSG(MSG_LEGACY_MED, "wlan_get_beacon_reception_stats_process: vdev id %d ", vdev_id);
  wlan_vdev_pdev_view v;
  // The bound is tested before the lookup, as the id is the host's word.
  if (vdev_id >= WLAN_MAX_VDEVS || !wlan_vdev_pdev_view_get(d, vdev_id, &v)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "beacon reception statistics: no vdev %u, ignored", vdev_id);
    return;
  }
  // Any vdev that is not a station is answered with these zeros; the event is sent all the same.
  uint32_t count = 0, bitmap[BCN_BITMAP_WORDS] = {};
  // A station's statistics: its own while beacon misses are counted in
  // software, the MAC's while the hardware counts them.
  if (v.type == VDEV_TYPE_STA) {
    const wlan_vdev* sv = v.vdev;
    wal_pdev* p = sv->wal ? wal_vdev_get_pdev(sv->wal) : nullptr;
    // The MAC's own figures are used only if hardware counting is configured and the vdev has a
    // lower-MAC device to ask. In the other cases the software count and history are copied, 8
    // words or 32 bytes.
    if (sv->bmiss && (sv->bmiss->cfg & WLAN_BMISS_CFG_HW) && p) {
      _wal_avg_bmiss_get_bcn_stats(p, &count, bitmap, 0);
    } else {
      count = sv->bcn_count;
      memcpy(bitmap, sv->bcn_miss_hist, sizeof bitmap);
    }
  }
  WLAN_MSG(MSG_LEGACY_MED, "wlan_get_beacon_reception_stats_process: bcn_cnt %d ", count);
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_STRICT, WMI_VDEV_BCN_STATS_EVENT_LEN);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "beacon reception statistics: no event buffer, dropped");
    return;
  }
  // Derived here, not delivered by either source: the number of set bits in the eight words, so
  // 256 at most. Words of 0x7 and 0x1 with the rest zero give 4.
  uint32_t received = 0;
  for (uint32_t b : bitmap) received += (uint32_t)__builtin_popcount(b);
  wmi_tlv_writer w = {ev->payload, WMI_VDEV_BCN_STATS_EVENT_LEN};
  w.tlv(WMITLV_TAG_VDEV_BCN_STATS_EVENT, WMI_VDEV_BCN_STATS_TLV_LEN);
  w.u32(vdev_id);
  w.u32(count);
  w.u32(received);
  for (uint32_t b : bitmap) w.u32(b);
  wmi_event_send_or_free(ev, WMI_VDEV_BCN_RECEPTION_STATS_EVENTID, WMI_VDEV_BCN_STATS_EVENT_LEN);
}

void pdev_rap_config(const void* tlvs, const wmitlv_array_entry* e) {
  const uint32_t pdev_id = wmitlv_word(e, WMI_PDEV_W_PDEV_ID), type = wmitlv_word(e, WMI_PDEV_RAP_W_TYPE);
  const uint32_t det = wmitlv_word(e, WMI_PDEV_RAP_W_DETECTION);
  WLAN_MSG(MSG_LEGACY_HIGH, "WMI_PDEV_SET_RAP_CONFIG_CMDID: pdev_id=%d, type=%d, sta_ps_detection_enabled=%d", pdev_id,
           type, det);
  // Other types are logged and go no further.
  if (type != 1) return;
  const wmitlv_array_entry* arr = wmitlv_entry(tlvs, 1);
  const uint32_t n = arr ? arr->count : 0;
  WLAN_MSG(MSG_LEGACY_HIGH, "WMI_PDEV_SET_RAP_CONFIG_CMDID: num_of_rap=%d", n);
  // An empty list is still passed on, as a null pointer with count 0, so that the detection
  // setting takes effect without any entries.
  wlan_ps_wmi_pdev_set_rap_config(wlan_ps_get_module(), det, n ? static_cast<const uint8_t*>(arr->ptr) : nullptr, n);
}

// Serves the ids of group 4. The packet-log pair and the two log-only ids are dealt with first;
// below them every case can rely on a present fixed structure. Ids that need a lower MAC go
// through macs_or_log, those that only touch records or need the mask use wlan_pdev_id_to_macs.
void dispatch_group_4(wlan_dev* d, uint32_t id, void* tlvs, uint32_t len) {
  if (id == WMI_PDEV_PKTLOG_ENABLE_CMDID || id == WMI_PDEV_PKTLOG_DISABLE_CMDID) {
    const wmitlv_array_entry* e = fixed_or_log(tlvs, id);
    if (!e) return;
    if (id == WMI_PDEV_PKTLOG_ENABLE_CMDID)
      pktlog_enable(static_cast<const uint8_t*>(e->ptr), WMI_PKTLOG_ENABLE_CMD_SIZE);
    else
      pktlog_disable();
    return;
  }
  // Accepted and logged without any effect, which is why no fixed structure is demanded for them.
  if (id == WMI_PDEV_4006_CMDID || id == WMI_PDEV_400B_CMDID) {
    WLAN_MSG(MSG_LEGACY_MED, "pdev cmd %#x (len %u)", id, len);
    return;
  }
  const wmitlv_array_entry* e = fixed_or_log(tlvs, id);
  if (!e) return;
  switch (id) {
    case WMI_PDEV_SET_REGDOMAIN_CMDID: pdev_regdomain(d, e); break;
    case WMI_PDEV_SET_CHANNEL_CMDID: pdev_channel(d, e); break;
    case WMI_PDEV_SET_PARAM_CMDID:
      wlan_pdev_set_param(d, wmitlv_word(e, WMI_PDEV_W_PDEV_ID), wmitlv_word(e, WMI_PDEV_SET_PARAM_W_PARAM_ID),
                          wmitlv_word(e, WMI_PDEV_SET_PARAM_W_VALUE));
      break;
    case WMI_PDEV_SET_DSCP_TID_MAP_CMDID: {
      const uint32_t macs = macs_or_log(d, wmitlv_word(e, WMI_PDEV_W_PDEV_ID), id);
      wal_tx_dscp_map_cmd cmd;
      // The order matters: cmd is uninitialised until the second call succeeds, and the break
      // leaves the switch before it could be used. The pdev id word also serves as the map's
      // selector.
      if (!macs || !wlan_pdev_dscp_map_cmd_get(wmitlv_word(e, WMI_PDEV_W_PDEV_ID), wmitlv_entry(tlvs, 1), &cmd)) break;
      for (uint32_t m = 0; m < d->mac_count; ++m)
        if (macs >> m & 1) wal_tx_de_setup_dscp_mapping(d->pdev[m]->wal, &cmd);
      break;
    }
    case WMI_PDEV_SET_QUIET_MODE_CMDID: pdev_quiet(d, e); break;
    // The mask is only written to the log; no event answers this command.
    case WMI_PDEV_GET_MAC_ID_CMDID: {
      const uint32_t macs = wlan_pdev_id_to_macs(d, wmitlv_word(e, WMI_PDEV_W_PDEV_ID));
      WLAN_MSG(MSG_LEGACY_MED, "pdev id %u: MACs %#x", wmitlv_word(e, WMI_PDEV_W_PDEV_ID), macs);
      break;
    }
    case WMI_PDEV_SET_BASE_MACADDR_CMDID: pdev_base_mac(d, e); break;
    case WMI_PDEV_RESET_4015_CMDID:
    case WMI_PDEV_RESET_4016_CMDID:
      if (d->pdev[0] && d->pdev[0]->wal) wal_pdev_reset_request(d->pdev[0]->wal, RESET_CONFIG);
      break;
    case WMI_PDEV_FIPS_CMDID: wlan_pdev_fips_cmd(d, tlvs, len); break;
    case WMI_PDEV_GET_CHAIN_VALUES_CMDID: {
      const uint32_t macs = macs_or_log(d, wmitlv_word(e, WMI_PDEV_W_PDEV_ID), id);
      if (macs) send_chain_values_event(d, wmitlv_word(e, WMI_PDEV_W_PDEV_ID), first_mac(macs));
      break;
    }
    case WMI_PDEV_GET_STATUS_CMDID: {
      // The status event needs nothing from the lower MAC, so an unattached one is reported as
      // well. With an empty mask the loop sends nothing; otherwise there is one event per
      // addressed MAC.
      const uint32_t macs = wlan_pdev_id_to_macs(d, wmitlv_word(e, WMI_PDEV_W_PDEV_ID));
      if (!macs)
        WLAN_MSG(MSG_LEGACY_ERROR, "pdev status: pdev id %u names no MAC, refused", wmitlv_word(e, WMI_PDEV_W_PDEV_ID));
      for (uint32_t m = 0; m < d->mac_count; ++m)
        if (macs >> m & 1) send_pdev_status_event(m);
      break;
    }
    case WMI_PDEV_SET_PCL_CMDID: pdev_pcl(d, tlvs, e); break;
    case WMI_PDEV_SET_HW_MODE_CMDID: pdev_hw_mode(d, e); break;
    case WMI_PDEV_SET_MAC_CONFIG_CMDID:
      resmgr_dbsmgr_set_dual_mac_config(resmgr_get_ctxt(), wmitlv_word(e, WMI_PDEV_MAC_CONFIG_W_SCAN_CFG),
                                        wmitlv_word(e, WMI_PDEV_MAC_CONFIG_W_FW_MODE_CFG));
      send_mac_config_resp_event();
      break;
    case WMI_PDEV_SET_ANTENNA_MODE_CMDID: {
      const uint32_t macs = wlan_pdev_id_to_macs(d, wmitlv_word(e, WMI_PDEV_W_PDEV_ID));
      if (!macs) {
        WLAN_MSG(MSG_LEGACY_ERROR, "pdev antenna mode: pdev id %u names no MAC, refused",
                 wmitlv_word(e, WMI_PDEV_W_PDEV_ID));
        break;
      }
      // Takes the MAC mask and not the pdev id, hence the conversion above.
      wlan_chainmask_ovrd_host(macs, wmitlv_word(e, WMI_PDEV_ANTENNA_MODE_W_VALUE));
      break;
    }
    case WMI_PDEV_POWER_DEBUG_CMDID: pdev_power_debug(tlvs, e); break;
    case WMI_PDEV_GET_COUNTERS_CMDID: send_counters_event(d); break;
    case WMI_PDEV_UPDATE_PMK_CACHE_CMDID: wlan_mlme_update_pmk_cache_cmd(tlvs, len); break;
    case WMI_PDEV_SET_IE_BLOB_CMDID: wlan_mlme_set_ie_blob_cmd(tlvs, len); break;
    case WMI_PDEV_CONFIG_VENDOR_OUI_ACTION_CMDID: wlan_config_vendor_oui_action(d, tlvs, len); break;
    case WMI_PDEV_SET_RAP_CONFIG_CMDID: pdev_rap_config(tlvs, e); break;
    default: break;
  }
}

// ---- the table ------------------------------------------------------------------------

constexpr uint32_t S = WMITLV_TAG_ARRAY_UINT32;
constexpr uint32_t B = WMITLV_TAG_ARRAY_BYTE;
constexpr uint32_t F = WMITLV_TAG_ARRAY_FIXED_STRUC;

// One row per command: the id, the tag and size of its fixed structure, then the arrays that may
// follow with their element size, 4 for words, 1 for bytes, or the size of a record. The first
// array is what handlers fetch as entry 1 and the second as entry 2; only the vendor-OUI command
// has two. A new command needs a row here, an id in the list below and a case in a dispatch
// switch.
constexpr uint32_t wlan_pdev_desc[] = {
    WMITLV_ROW(WMI_PDEV_SET_REGDOMAIN_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_REGDOMAIN_CMD, WMI_PDEV_REGDOMAIN_CMD_SIZE)),
    WMITLV_ROW(WMI_PDEV_SET_CHANNEL_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_CHANNEL_CMD, WMI_PDEV_CHANNEL_CMD_SIZE)),
    WMITLV_ROW(WMI_PDEV_SET_PARAM_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_SET_PARAM_CMD, WMI_PDEV_SET_PARAM_CMD_SIZE)),
    WMITLV_ROW(WMI_PDEV_PKTLOG_ENABLE_CMDID, WMITLV_STRUC(WMITLV_TAG_PKTLOG_ENABLE_CMD, WMI_PKTLOG_ENABLE_CMD_SIZE)),
    WMITLV_ROW(WMI_PDEV_PKTLOG_DISABLE_CMDID, WMITLV_STRUC(WMITLV_TAG_PKTLOG_DISABLE_CMD, WMI_PKTLOG_DISABLE_CMD_SIZE)),
    WMITLV_ROW(WMI_PDEV_4006_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_ID_CMD, WMI_PDEV_ID_CMD_SIZE)),
    WMITLV_ROW(WMI_PDEV_SET_DSCP_TID_MAP_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_DSCP_MAP_CMD, WMI_PDEV_ID_CMD_SIZE),
               WMITLV_VAR(S, 4)),
    WMITLV_ROW(WMI_PDEV_SET_QUIET_MODE_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_QUIET_CMD, WMI_PDEV_QUIET_CMD_SIZE)),
    WMITLV_ROW(WMI_PDEV_400B_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_ID_CMD, WMI_PDEV_ID_CMD_SIZE)),
    WMITLV_ROW(WMI_PDEV_GET_MAC_ID_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_ID_CMD, WMI_PDEV_ID_CMD_SIZE)),
    WMITLV_ROW(WMI_PDEV_SET_BASE_MACADDR_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_BASE_MAC_CMD, WMI_PDEV_BASE_MAC_CMD_SIZE)),
    WMITLV_ROW(WMI_PDEV_RESET_4015_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_ID_CMD, WMI_PDEV_ID_CMD_SIZE)),
    WMITLV_ROW(WMI_PDEV_RESET_4016_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_ID_CMD, WMI_PDEV_ID_CMD_SIZE)),
    WMITLV_ROW(WMI_PDEV_FIPS_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_FIPS_CMD, WMI_PDEV_FIPS_CMD_SIZE), WMITLV_VAR(B, 1)),
    WMITLV_ROW(WMI_PDEV_GET_CHAIN_VALUES_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_ID_CMD, WMI_PDEV_ID_CMD_SIZE)),
    WMITLV_ROW(WMI_PDEV_GET_STATUS_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_ID_CMD, WMI_PDEV_ID_CMD_SIZE)),
    WMITLV_ROW(WMI_PDEV_SET_PCL_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_PCL_CMD, WMI_PDEV_PCL_CMD_SIZE),
               WMITLV_VAR(F, WMI_PDEV_PCL_ENTRY_SIZE)),
    WMITLV_ROW(WMI_PDEV_SET_HW_MODE_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_HW_MODE_CMD, WMI_PDEV_HW_MODE_CMD_SIZE)),
    WMITLV_ROW(WMI_PDEV_SET_MAC_CONFIG_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_MAC_CONFIG_CMD, WMI_PDEV_MAC_CONFIG_CMD_SIZE)),
    WMITLV_ROW(WMI_PDEV_SET_ANTENNA_MODE_CMDID,
               WMITLV_STRUC(WMITLV_TAG_PDEV_ANTENNA_MODE_CMD, WMI_PDEV_ANTENNA_MODE_CMD_SIZE)),
    WMITLV_ROW(WMI_PDEV_POWER_DEBUG_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_POWER_DEBUG_CMD, WMI_PDEV_POWER_DEBUG_CMD_SIZE),
               WMITLV_VAR(S, 4)),
    WMITLV_ROW(WMI_PDEV_GET_COUNTERS_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_ID_CMD, WMI_PDEV_ID_CMD_SIZE)),
    WMITLV_ROW(WMI_PDEV_UPDATE_PMK_CACHE_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_CONN_CMD, WMI_PDEV_CONN_CMD_SIZE),
               WMITLV_VAR(B, 1)),
    WMITLV_ROW(WMI_PDEV_SET_IE_BLOB_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_CONN_CMD, WMI_PDEV_CONN_CMD_SIZE),
               WMITLV_VAR(B, 1)),
    WMITLV_ROW(WMI_PDEV_CONFIG_VENDOR_OUI_ACTION_CMDID,
               WMITLV_STRUC(WMITLV_TAG_PDEV_VENDOR_OUI_CMD, WMI_PDEV_VENDOR_OUI_CMD_SIZE),
               WMITLV_VAR(F, WMI_PDEV_VENDOR_OUI_REC_SIZE), WMITLV_VAR(B, 1)),
    WMITLV_ROW(WMI_PDEV_SET_RAP_CONFIG_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_RAP_CMD, WMI_PDEV_RAP_CMD_SIZE),
               WMITLV_VAR(F, WMI_PDEV_RAP_ENTRY_SIZE)),
    WMITLV_ROW(WMI_PDEV_SUSPEND_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_SUSPEND_CMD, WMI_PDEV_SUSPEND_CMD_SIZE)),
    WMITLV_ROW(WMI_PDEV_RESUME_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_RESUME_CMD, WMI_PDEV_RESUME_CMD_SIZE)),
    WMITLV_ROW(WMI_REQUEST_STATS_CMDID, WMITLV_STRUC(WMITLV_TAG_STATS_CMD, WMI_STATS_REQUEST_CMD_SIZE),
               WMITLV_VAR(WMITLV_TAG_ARRAY_UINT32, 4)),
    WMITLV_ROW(WMI_STATS_16004_CMDID, WMITLV_STRUC(WMITLV_TAG_STATS_CMD, WMI_STATS_CMD_SIZE)),
    WMITLV_ROW(WMI_STATS_COEX_VALUE_CMDID, WMITLV_STRUC(WMITLV_TAG_STATS_CMD, WMI_STATS_CMD_SIZE)),
    WMITLV_ROW(WMI_STATS_16006_CMDID, WMITLV_STRUC(WMITLV_TAG_STATS_CMD, WMI_STATS_CMD_SIZE)),
    WMITLV_ROW(WMI_DEBUG_LOG_FLUSH_CMDID, WMITLV_STRUC(WMITLV_TAG_STATS_CMD, WMI_STATS_CMD_SIZE)),
    WMITLV_ROW(WMI_STATS_1600B_CMDID, WMITLV_STRUC(WMITLV_TAG_STATS_CMD, WMI_STATS_CMD_SIZE)),
    WMITLV_ROW(WMI_PDEV_TIMER_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_TIMER_CMD, WMI_PDEV_TIMER_CMD_SIZE)),
    WMITLV_ROW(WMI_PDEV_RX_HASH_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_RX_HASH_CMD, WMI_PDEV_RX_HASH_CMD_SIZE)),
    WMITLV_ROW(WMI_PDEV_HOST_TIME_BASE_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_TIME_BASE_CMD, WMI_PDEV_TIME_BASE_CMD_SIZE)),
    WMITLV_ROW(WMI_PDEV_GET_RATE_POWER_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_RATE_POWER_CMD, WMI_PDEV_RATE_POWER_CMD_SIZE)),
    WMITLV_ROW(WMI_PDEV_CONN_1D01A_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_CONN_CMD, WMI_PDEV_CONN_CMD_SIZE),
               WMITLV_VAR(B, 1)),
    WMITLV_ROW(WMI_PDEV_GET_ANI_LEVEL_CMDID, WMITLV_STRUC(WMITLV_TAG_PDEV_ANI_CMD, WMI_PDEV_ANI_CMD_SIZE),
               WMITLV_VAR(S, 4)),
    WMITLV_ROW(WMI_VDEV_GET_BCN_RECEPTION_STATS_CMDID,
               WMITLV_STRUC(WMITLV_TAG_VDEV_BCN_STATS_CMD, WMI_VDEV_BCN_STATS_CMD_SIZE)),
};

// One row per command the table serves (in the descriptor rows' order).
constexpr uint32_t wlan_pdev_ids[] = {
    WMI_PDEV_SET_REGDOMAIN_CMDID, WMI_PDEV_SET_CHANNEL_CMDID, WMI_PDEV_SET_PARAM_CMDID, WMI_PDEV_PKTLOG_ENABLE_CMDID,
    WMI_PDEV_PKTLOG_DISABLE_CMDID, WMI_PDEV_4006_CMDID, WMI_PDEV_SET_DSCP_TID_MAP_CMDID, WMI_PDEV_SET_QUIET_MODE_CMDID,
    WMI_PDEV_400B_CMDID, WMI_PDEV_GET_MAC_ID_CMDID, WMI_PDEV_SET_BASE_MACADDR_CMDID, WMI_PDEV_RESET_4015_CMDID,
    WMI_PDEV_RESET_4016_CMDID, WMI_PDEV_FIPS_CMDID, WMI_PDEV_GET_CHAIN_VALUES_CMDID, WMI_PDEV_GET_STATUS_CMDID,
    WMI_PDEV_SET_PCL_CMDID, WMI_PDEV_SET_HW_MODE_CMDID, WMI_PDEV_SET_MAC_CONFIG_CMDID, WMI_PDEV_SET_ANTENNA_MODE_CMDID,
    WMI_PDEV_POWER_DEBUG_CMDID, WMI_PDEV_GET_COUNTERS_CMDID, WMI_PDEV_UPDATE_PMK_CACHE_CMDID, WMI_PDEV_SET_IE_BLOB_CMDID,
    WMI_PDEV_CONFIG_VENDOR_OUI_ACTION_CMDID, WMI_PDEV_SET_RAP_CONFIG_CMDID, WMI_PDEV_SUSPEND_CMDID,
    WMI_PDEV_RESUME_CMDID, WMI_REQUEST_STATS_CMDID, WMI_STATS_16004_CMDID, WMI_STATS_COEX_VALUE_CMDID,
    WMI_STATS_16006_CMDID, WMI_DEBUG_LOG_FLUSH_CMDID, WMI_STATS_1600B_CMDID, WMI_PDEV_TIMER_CMDID,
    WMI_PDEV_RX_HASH_CMDID, WMI_PDEV_HOST_TIME_BASE_CMDID, WMI_PDEV_GET_RATE_POWER_CMDID, WMI_PDEV_CONN_1D01A_CMDID,
    WMI_PDEV_GET_ANI_LEVEL_CMDID, WMI_VDEV_GET_BCN_RECEPTION_STATS_CMDID,
};
constexpr size_t WLAN_PDEV_ROWS = sizeof wlan_pdev_ids / sizeof wlan_pdev_ids[0];
// Wraps the array, since a function cannot return a plain array and make_rows has to run at
// compile time.
struct pdev_rows_t {
  wmi_dispatch_entry r[WLAN_PDEV_ROWS];
};
// Gives every id the same handler, so routing to the individual commands is left to
// dispatch_wlan_pdev_cmds.
constexpr pdev_rows_t make_rows() {
  pdev_rows_t t{};
  for (size_t i = 0; i < WLAN_PDEV_ROWS; ++i) t.r[i] = {dispatch_wlan_pdev_cmds, wlan_pdev_ids[i], 0};
  return t;
}
constexpr pdev_rows_t wlan_pdev_rows = make_rows();

}  // namespace

// Second half of a suspend of every MAC: pdev_suspend leaves HTC alone in that case, and this
// handler suspends it once the lower MAC has answered. Without an HTC handle or a suspend
// operation the message has no effect.
void wlan_vdev_htc_suspend_req_msg_hdlr(void*, uint32_t, uint64_t word, void*, void*) {
  if (htc_handle_t h = htc_get_handle(0); h && g_htc_ops.suspend_send) g_htc_ops.suspend_send(h, 1, word == 1 ? 1 : 0, 1);
}


WLAN_DATA wmi_dispatch_table wlan_pdev_dispatch_table =
    wmi_dispatch_table_of(wlan_pdev_rows.r, WMI_DISPATCH_THREAD_RX, wlan_pdev_desc);

// Works on the global device and ignores the context argument; before the device exists, commands
// are dropped. Group 4 has its own function, because some of its ids must be handled without a
// fixed structure. The other groups share the switch below, where one is required.
void dispatch_wlan_pdev_cmds(void*, uint32_t id, void* tlvs, uint32_t len) {
  wlan_dev* d = dev_of();
  if (!d) return;
  // The bits above the low twelve are the group: 0x4017 belongs to group 4 and 0x1d014 to group
  // 0x1d.
  const uint32_t group = id >> WMI_GROUP_SHIFT;
  if (group == PDEV_GROUP) {
    dispatch_group_4(d, id, tlvs, len);
    return;
  }
  const wmitlv_array_entry* e = fixed_or_log(tlvs, id);
  if (!e) return;
  switch (id) {
    case WMI_PDEV_SUSPEND_CMDID:
      pdev_suspend(d, wmitlv_word(e, WMI_PDEV_W_PDEV_ID), wmitlv_word(e, WMI_PDEV_SUSPEND_W_OPTION));
      break;
    case WMI_PDEV_RESUME_CMDID: pdev_resume(d, wmitlv_word(e, WMI_PDEV_W_PDEV_ID)); break;
    case WMI_REQUEST_STATS_CMDID: {
      // The statistics context comes with WMI init's module initialisation.
      if (!wlan_stats_get_ctx(d)) {
        WLAN_MSG(MSG_LEGACY_ERROR, "statistics request before WMI init: ignored");
        break;
      }
      // Copied into a local structure, so the request can be read by member whatever the alignment
      // of the TLV data. The fixed size in the descriptor row has to cover the whole structure.
      wlan_stats_req r;
      memcpy(&r, e->ptr, sizeof r);
      wlan_stats_wmi_request(d, &r, wmitlv_entry(tlvs, 1));
      break;
    }
    case WMI_STATS_16004_CMDID:
    case WMI_STATS_16006_CMDID:
    case WMI_STATS_1600B_CMDID: {
      const uint32_t vdev_id = wmitlv_word(e, WMI_STATS_W_VDEV_ID);
      // The vdev must exist and be in use before the statistics module sees the command, as the id
      // is the host's word.
      const wlan_vdev* v = wlan_vdev_find_vdev(d, vdev_id);
      if (v && !wlan_vdev_is_free(v))
        wlan_stats_vdev_cmd(id, vdev_id, tlvs, len);
      else
        WLAN_MSG(MSG_LEGACY_ERROR, "statistics cmd %#x: no vdev %u, ignored", id, vdev_id);
      break;
    }
    case WMI_STATS_COEX_VALUE_CMDID: wal_coex_set_stats_value(wmitlv_word(e, WMI_STATS_W_VALUE)); break;
    case WMI_DEBUG_LOG_FLUSH_CMDID: wlan_log_send_to_host(WLAN_LOG_REASON_BACKLOG); break;
    case WMI_PDEV_TIMER_CMDID: pdev_timer_cmd(wmitlv_word(e, WMI_PDEV_TIMER_W_SECONDS)); break;
    case WMI_PDEV_RX_HASH_CMDID: pdev_rx_hash(d, e); break;
    case WMI_PDEV_HOST_TIME_BASE_CMDID: pdev_time_base(e); break;
    case WMI_PDEV_GET_RATE_POWER_CMDID: pdev_rate_power(e); break;
    case WMI_PDEV_CONN_1D01A_CMDID: wlan_mlme_pdev_cmd(id, tlvs, len); break;
    case WMI_PDEV_GET_ANI_LEVEL_CMDID: pdev_ani_query(d, tlvs); break;
    case WMI_VDEV_GET_BCN_RECEPTION_STATS_CMDID: pdev_bcn_reception_stats(d, e); break;
    default: break;
  }
}

// Answers a hardware-mode command, either straight from pdev_hw_mode or later from the resource
// manager. Besides status and index it lists every started vdev with the MAC it is on, as seen at
// the time of sending. A null device is accepted and gives an empty list.
int wlan_pdev_send_hw_mode_resp_event(wlan_dev* d, uint32_t status, uint32_t index) {
  wlan_vdev_pdev_view started[WLAN_MAX_VDEVS];
  uint32_t n = 0;
  // The view is written into the next free slot, and n moves on only if the vdev is started, so
  // the view of a stopped one is overwritten by the next. Since n never exceeds i, the slot is
  // always inside the array.
  for (uint32_t i = 0; d && i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i)
    if (wlan_vdev_pdev_view_get(d, i, &started[n]) && started[n].started) ++n;
  // Without started vdevs the array is left out entirely, header included. With two, the message
  // grows by one array header and two map entries.
  const uint32_t len = WMI_PDEV_HW_MODE_RESP_FIXED + (n ? WMITLV_HDR_LEN + WMI_VDEV_MAC_MAP_LEN * n : 0);
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, len);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "hardware-mode response: no event buffer, dropped");
    return WMI_EVT_NO_BUFFER;
  }
  wmi_tlv_writer w = {ev->payload, len};
  w.tlv(WMITLV_TAG_PDEV_HW_MODE_RESP_EVENT, 16);
  w.u32(0);
  w.u32(status);
  w.u32(index);
  w.u32(n);
  if (n) {
    w.tlv(WMITLV_TAG_ARRAY_STRUC, WMI_VDEV_MAC_MAP_LEN * n);
    for (uint32_t i = 0; i < n; ++i) {
      w.tlv(WMITLV_TAG_VDEV_MAC_MAP, 8);
      w.u32(started[i].mac_id + 1u);
      w.u32(started[i].id);
    }
  }
  return wmi_event_send_or_free(ev, WMI_PDEV_HW_MODE_RESP_EVENTID, len);
}

// ---- FIPS ----------------------------------------------------------------------------

void wlan_pdev_fips_cmd(wlan_dev* d, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = fixed_or_log(tlvs, WMI_PDEV_FIPS_CMDID);
  if (!e) return;
  const uint32_t pdev_id = wmitlv_word(e, WMI_PDEV_W_PDEV_ID), mode = wmitlv_word(e, WMI_PDEV_FIPS_W_MODE);
  const uint32_t key_len = wmitlv_word(e, WMI_PDEV_FIPS_W_KEY_LEN), n = wmitlv_word(e, WMI_PDEV_FIPS_W_DATA_LEN);
  const wmitlv_array_entry* data = wmitlv_entry(tlvs, 1);
  const uint32_t sent = data ? data->count : 0;
  const uint32_t macs = macs_or_log(d, pdev_id, WMI_PDEV_FIPS_CMDID);
  if (!macs) return;
  // Only whole 16-byte blocks are taken: 2032 bytes are 127 blocks, 2040 are refused. A length of
  // 0 passes, runs no block and is answered with an empty result and status 0. Comparing with the
  // bytes sent keeps the loop inside the command.
  if (mode != 0 || n % FIPS_BLOCK || n > WLAN_FIPS_MAX_LEN || n > sent) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pdev FIPS: mode %u, %u bytes (%u sent): refused", mode, n, sent);
    return;
  }
  // The engine takes 16- or 32-byte keys only, and asserts on any other
  // length: a host's length is refused here.
  if (key_len != FIPS_KEY_128 && key_len != FIPS_KEY_256) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pdev FIPS: key length %u is neither 16 nor 32: refused", key_len);
    return;
  }
  wlan_pdev_state& s = g_wlan_pdev_state;
  // The result buffer is shared by all FIPS commands, so it must not be overwritten while its last
  // event is under way. This is tested before the buffer or the engine is touched.
  if (s.fips_busy) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pdev FIPS: the previous result is still being sent, refused");
    return;
  }
  uint8_t* buf = fips_buf();
  if (!buf) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pdev FIPS: no room for the result buffer, refused");
    return;
  }
  wal_pdev* wal = d->pdev[first_mac(macs)]->wal;
  uint8_t key[WMI_FIPS_KEY_BYTES];
  // The full key field is copied whatever the length; key_len tells the engine whether 16 or 32
  // bytes count.
  memcpy(key, static_cast<const uint8_t*>(e->ptr) + 4 * WMI_PDEV_FIPS_W_KEY, WMI_FIPS_KEY_BYTES);
  wal_fips_select_aes_engine(wal, FIPS_ENGINE_ENCRYPT, key_len, key);
  // The engine's output is written directly to its final place in the event, behind the header
  // room and the fixed part, so no second copy is needed. The fixed part is filled in after the
  // loop, when status and length are known.
  uint8_t* out = buf + WMI_EVT_BUF_HDR_ROOM + WMI_PDEV_FIPS_EVENT_FIXED;
  const uint8_t* in = static_cast<const uint8_t*>(data ? data->ptr : nullptr);
  uint32_t status = 0, done = 0;
  // Each block is written, run and read back before the next one starts, and every engine access
  // has its own power hold and release. If no data array came, n is 0 and the input pointer is
  // never used.
  for (; done < n; done += FIPS_BLOCK) {
    wal_pm_request(wal, WAL_PM_REQ_HOLD, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "wal_fips_write_data", __LINE__, 1);
    wal_fips_write_data(wal, in + done);
    wal_pm_request(wal, WAL_PM_REQ_RELEASE, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "wal_fips_write_data", __LINE__, 1);
    wal_pm_request(wal, WAL_PM_REQ_HOLD, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "wal_fips_start_test", __LINE__, 1);
    const int r = wal_fips_start_test(wal);
    wal_pm_request(wal, WAL_PM_REQ_RELEASE, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "wal_fips_start_test", __LINE__, 1);
    // The power hold is already released at this point, so the loop may be left. done counts
    // finished blocks only: if the third of four blocks fails, the event carries status 1 and the
    // first 32 bytes.
    if (r != 0) {
      status = FIPS_STATUS_FAILED;
      break;
    }
    wal_pm_request(wal, WAL_PM_REQ_HOLD, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "wal_fips_read_data", __LINE__, 1);
    wal_fips_read_data(wal, out + done);
    wal_pm_request(wal, WAL_PM_REQ_RELEASE, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "wal_fips_read_data", __LINE__, 1);
  }
  const uint32_t len = WMI_PDEV_FIPS_EVENT_FIXED + done;
  // A class-0 event supplies only the descriptor; the payload is attached below. If none is
  // available, fips_busy has not been set yet, so the buffer is free for the next command.
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS0, len);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pdev FIPS: no event descriptor, the result (%u bytes) is dropped", done);
    return;
  }
  uint8_t* payload = buf + WMI_EVT_BUF_HDR_ROOM;
  wmi_tlv_writer w = {payload, len};
  w.tlv(WMITLV_TAG_PDEV_FIPS_EVENT, 12);
  w.u32(pdev_id);
  w.u32(status);
  w.u32(done);
  w.tlv(WMITLV_TAG_ARRAY_BYTE, done);
  // Must be set before the event is handed over. The release callback may run as soon as it is
  // sent, and setting the flag afterwards would then leave it at 1 and block all later FIPS
  // commands.
  s.fips_busy = 1;
  wmi_event_set_class0(ev, payload, fips_buf_release, nullptr);
  wmi_event_send_or_free(ev, WMI_PDEV_FIPS_EVENTID, len);
}

// ---- vendor-OUI actions -------------------------------------------------------------

namespace {
// One record in decoded form: where its part of the variable data begins, and the lengths of the
// pieces found there.
struct oui_rec {
  uint32_t offset, oui_len, data_len, mac_len, cap_len;
};
oui_rec oui_rec_at(const uint8_t* recs, uint32_t i) {
  const uint8_t* r = recs + WMI_PDEV_VENDOR_OUI_REC_SIZE * i;
  return {wlan_get_le32(r), wlan_get_le32(r + 4), wlan_get_le32(r + 8), wlan_get_le32(r + 12), wlan_get_le32(r + 16)};
}
// Bytes a record occupies in the variable data: OUI, data, a data mask with one bit per data byte,
// address, its mask, one count byte and the capabilities. Lengths 3, 5, 6 and 1 need 3 + 5 + 1 + 6
// + 1 + 1 + 1 = 18. A piece of length 0 has no mask byte, and 9 data bytes need 2. The lengths
// must be checked against their limits first, or the sum could wrap.
uint32_t oui_rec_bytes(const oui_rec& r) {
  return r.oui_len + r.data_len + (r.data_len + 7) / 8 + r.mac_len + (r.mac_len + 7) / 8 + 1 + r.cap_len;
}
// Compares everything except the actions. The arrays are compared in full, beyond the lengths in
// use, which works because each entry is built from a zeroed structure and so has zeros in its
// unused tail.
bool oui_same_match(const wlan_oui_entry& a, const wlan_oui_entry& b) {
  return a.oui_len == b.oui_len && a.data_len == b.data_len && a.mac_len == b.mac_len && a.cap_len == b.cap_len &&
         !memcmp(a.oui, b.oui, sizeof a.oui) && !memcmp(a.data, b.data, sizeof a.data) &&
         !memcmp(a.data_mask, b.data_mask, sizeof a.data_mask) && !memcmp(a.mac, b.mac, sizeof a.mac) &&
         a.mac_mask == b.mac_mask && !memcmp(a.cap, b.cap, sizeof a.cap);
}
}  // namespace

// Records must lie back to back from offset 0, in order, with no gap or overlap. If the first
// needs 18 bytes and the second 10, their offsets are 0 and 18 and at least 28 bytes are required;
// surplus bytes at the end are accepted.
bool validate_oui_cmd_buff_length(const uint8_t* recs, uint32_t nrecs, uint32_t bytes) {
  uint32_t at = 0;
  for (uint32_t i = 0; i < nrecs; ++i) {
    const oui_rec r = oui_rec_at(recs, i);
    // These limits keep the size sum below small and are also what allows the later copies into
    // the fixed arrays of an entry.
    if (r.oui_len > WLAN_OUI_MAX_OUI || r.data_len > WLAN_OUI_MAX_DATA || r.mac_len > WLAN_OUI_MAX_MAC ||
        r.cap_len > WLAN_OUI_MAX_CAP)
      return false;
    if (r.offset != at) return false;
    const uint32_t need = oui_rec_bytes(r);
    // Written as a subtraction because at never exceeds bytes, so it cannot wrap.
    if (need > bytes - at) return false;
    at += need;
  }
  return true;
}

// Checks the complete command, then stores it: nothing can fail once the first record is copied.
// Records that match an entry already in the table add their action to it, and new ones are
// appended.
int wlan_config_vendor_oui_action(wlan_dev*, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = fixed_or_log(tlvs, WMI_PDEV_CONFIG_VENDOR_OUI_ACTION_CMDID);
  if (!e) return -1;
  const uint32_t action = wmitlv_word(e, WMI_PDEV_VENDOR_OUI_W_ACTION_ID);
  const uint32_t capacity = wmitlv_word(e, WMI_PDEV_VENDOR_OUI_W_CAPACITY),
                 nrecs = wmitlv_word(e, WMI_PDEV_VENDOR_OUI_W_RECORDS);
  const wmitlv_array_entry* recs = wmitlv_entry(tlvs, 1);
  const wmitlv_array_entry* data = wmitlv_entry(tlvs, 2);
  const uint32_t have = recs ? recs->count : 0, bytes = data ? data->count : 0;
  wlan_pdev_state& s = g_wlan_pdev_state;
  // The first command stored fixes the capacity; the capacity word of later commands is
  // disregarded.
  const uint32_t cap = s.oui_capacity ? s.oui_capacity : capacity;
  const char* why = nullptr;
  // The checks depend on their order. The action id is bounded before it is used as a shift, and
  // the record count is compared with the records received before the last check reads them. The
  // room check counts each record as a new entry: with 8 of 10 entries used, a command with 3
  // records is refused even if some would match existing ones.
  if (cap == 0 || cap > WLAN_OUI_MAX_CAPACITY)
    why = "capacity";
  else if (action >= OUI_ACTION_BITS)
    why = "action id";
  else if (nrecs == 0 || nrecs > WLAN_OUI_MAX_RECORDS || nrecs > have)
    why = "record count";
  else if (s.oui_used + nrecs > cap)
    why = "table full";
  else if (!validate_oui_cmd_buff_length(static_cast<const uint8_t*>(recs->ptr), nrecs, bytes))
    why = "record lengths";
  if (why) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vendor OUI action %u: %u records, capacity %u: refused", action, nrecs, cap);
    WLAN_PRINTF(MSG_LEGACY_ERROR, "vendor OUI action: %s", why);
    return -1;
  }
  // Allocated once, by the first command that passes the checks. If that fails, the capacity stays
  // 0 and a later command may try again, also with a different capacity.
  if (!s.oui) {
    s.oui = (wlan_oui_entry*)cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT,
                                                 cap * (uint32_t)sizeof(wlan_oui_entry));
    if (!s.oui) {
      WLAN_MSG(MSG_LEGACY_ERROR, "vendor OUI action: no room for %u entries, refused", cap);
      return -1;
    }
    memset(s.oui, 0, cap * sizeof(wlan_oui_entry));
    s.oui_capacity = cap;
  }
  const uint8_t* v = static_cast<const uint8_t*>(data ? data->ptr : nullptr);
  // Walks the pieces of a record in the order that oui_rec_bytes adds them up; the two have to be
  // changed together. The lengths were validated above, so the copies need no bounds of their own.
  for (uint32_t i = 0; i < nrecs; ++i) {
    const oui_rec r = oui_rec_at(static_cast<const uint8_t*>(recs->ptr), i);
    wlan_oui_entry x = {};
    const uint8_t* p = v + r.offset;
    x.oui_len = (uint8_t)r.oui_len;
    x.data_len = (uint8_t)r.data_len;
    x.mac_len = (uint8_t)r.mac_len;
    x.cap_len = (uint8_t)r.cap_len;
    memcpy(x.oui, p, r.oui_len);
    p += r.oui_len;
    memcpy(x.data, p, r.data_len);
    p += r.data_len;
    memcpy(x.data_mask, p, (r.data_len + 7) / 8);
    p += (r.data_len + 7) / 8;
    memcpy(x.mac, p, r.mac_len);
    p += r.mac_len;
    // The address mask byte is present only if there is an address. Reading it without one would
    // take the following count byte for a mask.
    if (r.mac_len) x.mac_mask = *p;
    p += (r.mac_len + 7) / 8;
    p += 1;  // the capability count byte
    memcpy(x.cap, p, r.cap_len);
    uint32_t k = 0;
    // If the search finds no equal entry, k ends at oui_used, the index at which the new entry is
    // then stored. Either way k names the entry that gets the action bit: the same match sent with
    // action 3 and later with action 5 is one entry with actions 0x28.
    for (; k < s.oui_used; ++k)
      if (oui_same_match(s.oui[k], x)) break;
    if (k == s.oui_used) s.oui[s.oui_used++] = x;
    s.oui[k].actions |= 1u << action;
  }
  return 0;
}

// Until a time base is set, this is the local clock in milliseconds. With a base of 1000000 ms
// taken at local time 5000000 us, a call at 7500000 us returns 1002500.
uint64_t wlan_dev_get_elapsed_time(void) {
  const wlan_pdev_state& s = g_wlan_pdev_state;
  if (!s.time_base_set) return cmnos_get_time_us64() / 1000;
  return s.time_base + (cmnos_get_time_us64() - s.time_base_local_us) / 1000;
}

// ---- the device unit test ------------------------------------------------------------

void wlan_pdev_unit_test(uint32_t argc, const uint32_t* args, uint8_t, uint32_t) {
  wlan_dev* d = dev_of();
  if (!d || argc == 0 || !args) {
    WLAN_MSG(MSG_LEGACY_ERROR, "device unit test: no test number");
    return;
  }
  const uint32_t test = args[0];
  // Arguments that were not given count as 0, so the cases below need not look at argc.
  const uint32_t a1 = argc > 1 ? args[1] : 0, a2 = argc > 2 ? args[2] : 0;
  // Parameter ids for tests 9 to 14, indexed by test - 9: test 9 sets parameter 1, test 11
  // parameter 72 and test 14 parameter 75.
  static constexpr uint32_t chainmask_params[6] = {1, 2, 72, 73, 74, 75};
  switch (test) {
    case 1: WLAN_MSG(MSG_LEGACY_HIGH, "device unit test 1: arena statistics"); break;
    case 2:
      // Only modes 0 and 1 are passed on, the same limit as in pdev_hw_mode. The result goes to
      // the log, and no response event is sent from here.
      if (a1 <= 1) {
        const int r = resmgr_dbsmgr_set_dbs_enable(resmgr_get_ctxt(), a1);
        WLAN_MSG(MSG_LEGACY_HIGH, "device unit test 2: hardware mode %u -> %d", a1, r);
      }
      break;
    case 3:
    case 4:
    case 5:
    case 6: WLAN_MSG(MSG_LEGACY_HIGH, "device unit test %u: %#x %#x", test, a1, a2); break;
    case 8:
      if (a1 < d->mac_count && d->pdev[a1] && d->pdev[a1]->wal) wal_set_pdev_param(d->pdev[a1]->wal, 53, a2);
      break;
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14: wlan_pdev_set_param(d, WLAN_PDEV_ID_ALL, chainmask_params[test - 9], a1); break;
    case 18: wlan_pdev_reg_dump(d); break;
    case 19: wlan_pdev_set_param(d, WLAN_PDEV_ID_ALL, 213, a1); break;
    default: break;
  }
}

// The PHY debug command (unit-test module 67) on the phy of the vdev it names.
void wlan_pdev_phy_debug_unit_test(uint32_t argc, const uint32_t* args, uint8_t vdev_id, uint32_t) {
  wlan_dev* d = dev_of();
  wlan_vdev* v = d ? wlan_vdev_find_vdev(d, vdev_id) : nullptr;
  if (!v || wlan_vdev_is_free(v)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "PHY debug unit test: vdev %u not in use, refused", vdev_id);
    return;
  }
  // The vdev's MAC number is held against both the device's MAC count and the array limit before
  // it is used as an index. A missing device, lower MAC or phy all end in the same refusal below.
  const wlan_pdev* p = v->mac_id < d->mac_count && v->mac_id < WAL_MAX_MACS ? d->pdev[v->mac_id] : nullptr;
  const wal_pdev* w = p ? p->wal : nullptr;
  if (!w || !w->phy) {
    WLAN_MSG(MSG_LEGACY_ERROR, "PHY debug unit test: vdev %u has no PHY, refused", vdev_id);
    return;
  }
  halphy_common_device_DebugCmd(argc, args, w->phy->phy_id);
}

void wlan_pdev_cmd_init(wlan_dev*) {
  // The device module and the PHY debug module are registered separately; a failure of the second
  // is logged and does not affect the first.
  wlan_unit_test_register(UT_MODULE_DEVICE, wlan_pdev_unit_test);
  if (wlan_unit_test_register(HALPHY_DEBUG_UT_MODULE, wlan_pdev_phy_debug_unit_test) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "PHY debug unit test: module %u not registered", (uint32_t)HALPHY_DEBUG_UT_MODULE);
}

// ---- preferred channel list lookups -------------------------------------------------

bool wlan_pdev_pcl_is_chan_in_group(const wlan_dev*, uint32_t mhz, uint32_t group) {
  const wlan_pdev_state& s = g_wlan_pdev_state;
  if (group >= WLAN_PCL_GROUPS) return false;
  // Searches the run of channels that pdev_pcl stored for this group. Before any list has been
  // accepted all counts are zero, so no channel is in any group.
  for (uint32_t i = 0; i < s.pcl_count[group]; ++i) {
    const uint32_t k = (uint32_t)s.pcl_first[group] + i;
    if (k < WLAN_PCL_MAX_CHANNELS && s.pcl_chans[k] == mhz) return true;
  }
  return false;
}

// Groups are tried from 0 upwards, so a frequency listed in several is reported in the lowest.
// WLAN_PCL_NO_GROUP means that it is in none, or that no list is stored.
uint32_t wlan_pdev_pcl_get_chan_group(const wlan_dev* d, uint32_t mhz) {
  for (uint32_t g = 0; g < WLAN_PCL_GROUPS; ++g)
    if (wlan_pdev_pcl_is_chan_in_group(d, mhz, g)) return g;
  return WLAN_PCL_NO_GROUP;
}
