// Station power save: instances, parameters, host commands and allowance.
//
// Flow: vdev create makes the instance with power save disabled by the host
// (host-mode bit 12). The vdev's up and the pairwise key make the link "up
// and keyed"; from then on the instance holds the radio awake in the MAC's
// arbiter until the host enables power save (WMI 0x9001 mode 1). Whether the
// MAC's station may use power save at all (parameter 17) is decided by the
// pdev re-evaluation whenever something it reads changes: a vdev up or down,
// a disable reason, the host's enable (parameter 16), the auto-trigger
// configuration or the low-band flag.
//
// Host input: every vdev id is looked up, host parameter ids above 11 are
// ignored, values are kept within the width of the parameter they set (host
// parameter 3, milliseconds, saturates instead of wrapping when multiplied
// into microseconds), and the auto-trigger count is bounded by the entries
// the command really carries.
#include "wlan/power/wlan_powersave_sta.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/offload_api.h"
#include "wlan/offload/wlan_latency_manager.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/core/wal_timer.h"
#include "wal/core/zn_wal_vdev.h"
#include "wlan/power/wal/wal_ps_buf.h"
#include "wlan/power/wal/wal_pm_arbiter.h"
#include "wlan/power/wal/wal_powersave_sta.h"
#include "wlan/power/wlan_kpower.h"
#include "wlan/power/wlan_pm_arbiter.h"
#include "wlan/power/wlan_powersave.h"
#include "wlan/power/wlan_twt.h"

namespace {

// Keeps station power-save instances in a fixed array and reduces their inputs to bits in
// host_mode, status and disable_reason. Two functions turn those bits into action:
// wlan_ps_sta_update_arbiter_vote sets the radio vote and starts or stops the engine, and
// wlan_ps_sta_pdev_reevaluate decides parameter 17, which set_allowed applies. Code that changes a
// bit must call the function that reads it. The pool must be initialised before the first instance
// is created. Frames queued for the BSS peer cross from "WLAN BE" to "WLAN RT" as a message before
// the TWT hook runs.
constexpr uint32_t WMI_STA_POWERSAVE_MODE_CMDID = 0x9001;
constexpr uint32_t WMI_STA_POWERSAVE_PARAM_CMDID = 0x9002;
constexpr uint32_t WMI_STA_UAPSD_AUTO_TRIG_CMDID = 0x1c004;
constexpr uint32_t WMITLV_TAG_STA_POWERSAVE_MODE_CMD = 0x3c8;
constexpr uint32_t WMITLV_TAG_STA_POWERSAVE_PARAM_CMD = 0x3c9;
constexpr uint32_t WMITLV_TAG_STA_UAPSD_AUTO_TRIG_CMD = 0x3ca;
constexpr uint32_t WMI_STA_POWERSAVE_MODE_CMD_SIZE = 12;     // {hdr, vdev id, mode}
constexpr uint32_t WMI_STA_POWERSAVE_PARAM_CMD_SIZE = 16;    // {hdr, vdev id, param, value}
constexpr uint32_t WMI_STA_UAPSD_AUTO_TRIG_CMD_SIZE = 20;    // {hdr, vdev id, 2 words, entry count}
constexpr uint32_t WMI_STA_UAPSD_AUTO_TRIG_ENTRY_SIZE = 24;  // {hdr, ac, logged, service, suspend, delay}
// Word indexes into a command's fixed structure, with word 0 as its header. Index 2 appears twice
// because mode and param belong to different commands.
enum : uint32_t { W_VDEV = 1, W_MODE = 2, W_PARAM = 2, W_VALUE = 3, W_NUM_AC = 4 };
// Word indexes into one auto-trigger entry; multiplied by 4 they give byte offsets.
enum : uint32_t { E_AC = 1, E_USER = 2, E_SERVICE = 3, E_SUSPEND = 4, E_DELAY = 5 };

constexpr uint32_t WLAN_PS_STA_LATENCY_CLIENT = 2;
constexpr uint32_t WLAN_WLM_FLAG_PS_OFF = 0x200;
constexpr uint32_t WLAN_PS_STA_LOW_BAND_MHZ = 3000;
// These are divided by the PS-Poll wait to give the poll budget. At a wait of 20000 the allowed
// value yields 3 and the disallowed one 100.
constexpr uint32_t PSPOLL_DIVIDEND_ALLOWED = 60000, PSPOLL_DIVIDEND_DISALLOWED = 2000000;
// 4294967 ms, the largest value that still fits 32 bits after multiplying by 1000 (4294967000).
constexpr uint32_t HOST_IDLE_MS_MAX = UINT32_MAX / 1000;
// This host_enable value permits power save like any other non-zero one, and also sets a status
// bit of its own while power save is allowed.
constexpr uint8_t HOST_ENABLE_MARKED = 2;
constexpr uint32_t LP_TRIG_MASK = 0xff, LP_DELIV_SHIFT = 8, LP_DELIV_MASK = 0xff00;
// Layout of link_policy: trigger priorities in bits 0 to 7, delivery priorities in bits 8 to 15,
// two access-category numbers in bits 16-17 and 18-19, and a separate flag in bit 25.
constexpr uint32_t LP_AC_A_SHIFT = 16, LP_AC_B_SHIFT = 18, LP_AC_FIELD = 3, LP_LINK_FLAG = 1u << 25;
constexpr uint32_t WAL_VDEV_PARAM_LONG_WAKE = 48;
constexpr uint32_t WAL_PM_REQUESTER_LOWER_MAC = 4, WAL_PM_OP_HOLD = 2, WAL_PM_OP_RELEASE = 1;

// The two user priorities of each access category (best effort, background, video, voice).
constexpr uint8_t kAcUp[WLAN_PS_STA_NUM_AC][2] = {{0, 3}, {1, 2}, {4, 5}, {6, 7}};
// Host parameter id to internal id.
constexpr uint8_t kHostParam[WLAN_PS_STA_HOST_PARAM_MAX + 1] = {8, 3, 7, 2, 5, 14, 16, 15, 11, 12, 27, 29};

struct wlan_ps_sta_pool {
  wlan_ps_sta_instance* items;
  uint32_t count;
  pool_ctxt* wal_records;   // the lower MAC's station records of the instances
  uint8_t low_band;
  // The slot written next, which is also the oldest record once the ring has filled.
  uint32_t hist_next;
  wlan_ps_sta_notif_rec hist[WLAN_PS_STA_NOTIF_HISTORY];
};
WLAN_BSS wlan_ps_sta_pool g_ps_sta;

// Initialised by position, so the values must follow the member order of wlan_ps_sta_params. The
// dividend is the disallowed one, matching a new instance that has no allowance yet.
constexpr wlan_ps_sta_params kDefaults = {
    3, 5000, 200000, 1, 20000, 20000, 0, 0, 2000, 10000, 30000, 2, 20000, 1, 1,
    PSPOLL_DIVIDEND_DISALLOWED, 600000, 600000, 200000, 20, 50, 2, 3, 5, 0, 0,
};

wlan_dev* dev_of(const wlan_ps_sta_instance* in) { return in->vdev ? in->vdev->dev : nullptr; }
wlan_vdev* vdev_of(uint32_t id) {
  wlan_ps_module* m = wlan_ps_get_module();
  wlan_dev* d = m ? m->dev : nullptr;
  // The id comes from a command or message, so it is checked against both the device's count and
  // the array size before it is used as an index.
  if (!d || id >= d->vdev_count || id >= WLAN_MAX_VDEVS) return nullptr;
  wlan_vdev* v = d->vdevs[id];
  return v && !wlan_vdev_is_free(v) ? v : nullptr;
}
// The instance a command names; null (logged) for an unknown vdev or one without.
wlan_ps_sta_instance* cmd_instance(uint32_t cmd, uint32_t id) {
  wlan_ps_sta_instance* in = wlan_ps_sta_get_instance(vdev_of(id));
  if (!in) WLAN_MSG(MSG_LEGACY_ERROR, "sta ps: command 0x%x for vdev %u without a station instance, ignored", cmd, id);
  return in;
}
// Needs an instance whose vdev is set. Returns null when the MAC id is out of range or that MAC
// has no pdev.
void* arbiter_of(const wlan_ps_sta_instance* in) {
  wlan_dev* d = dev_of(in);
  const uint32_t mac = in->vdev->mac_id;
  return d && mac < WAL_MAX_MACS && d->pdev[mac] ? d->pdev[mac]->pm_arbiter : nullptr;
}
wlan_pdev* pdev_of(const wlan_vdev* v) {
  wlan_dev* d = v->dev;
  return d && v->mac_id < WAL_MAX_MACS ? d->pdev[v->mac_id] : nullptr;
}
uint32_t sat(uint32_t v, uint32_t max) { return v > max ? max : v; }

// ENABLED is derived, never set by hand: either off bit clears it, so a host enable has no effect
// while the latency level keeps power save off. The lower MAC's record is told only of the host's
// switch, and a TDLS instance does not touch it.
void refresh_enabled(wlan_ps_sta_instance* in) {
  if (in->host_mode & (WLAN_PS_STA_HM_HOST_OFF | WLAN_PS_STA_HM_LATENCY_OFF))
    in->status &= ~WLAN_PS_STA_ST_ENABLED;
  else
    in->status |= WLAN_PS_STA_ST_ENABLED;
  // The lower MAC's record follows the host's enable.
  if (in->vdev && in->vdev->wal && !(in->status & WLAN_PS_STA_ST_TDLS))
    wal_ps_sta_set_host_enable(in->vdev->wal, (in->host_mode & WLAN_PS_STA_HM_HOST_OFF) ? 0 : 1);
}
// Changes to the two off bits must come through here or be followed by refresh_enabled, or ENABLED
// goes stale. It does not vote; callers refresh the arbiter vote themselves.
void set_host_mode(wlan_ps_sta_instance* in, uint32_t bit, bool on) {
  in->host_mode = on ? in->host_mode | bit : in->host_mode & ~bit;
  refresh_enabled(in);
}
// The quotient is capped at 255 to fit its byte: 60000 / 20000 gives 3, while 2000000 / 5000 = 400
// becomes 255. A zero dividend or wait gives 0, which also avoids dividing by zero. It must run
// again after either input changes.
void recompute_budget(wlan_ps_sta_instance* in) {
  const uint32_t d = in->params.pspoll_dividend, w = in->params.pspoll_wait;
  in->pspoll_budget = (uint8_t)(d && w ? sat(d / w, 255) : 0);
}

// Parameter 5: the host's two bits per access category into the link policy.
void set_link_policy(wlan_ps_sta_instance* in, uint32_t value) {
  uint32_t trig = 0, deliv = 0;
  for (uint32_t ac = 0; ac < WLAN_PS_STA_NUM_AC; ++ac) {
    const uint32_t ups = (1u << kAcUp[ac][0]) | (1u << kAcUp[ac][1]);
    // For access category ac, bit 2*ac selects delivery and bit 2*ac+1 trigger. Value 0x3 sets
    // both for category 0, whose priorities 0 and 3 make mask 0x09 in each.
    if (value & (1u << (2 * ac))) deliv |= ups;
    if (value & (2u << (2 * ac))) trig |= ups;
  }
  // a ends as the highest-ranking category with its delivery bit set and b as the highest without,
  // because the table runs from background through best effort to video and a later match
  // overwrites an earlier one. Both start at 3, which remains when no category falls on that side.
  uint32_t a = LP_AC_FIELD, b = LP_AC_FIELD;
  const struct {
    uint32_t bit, ac;
  } assign[] = {{1u << 2, 1}, {1u << 0, 0}, {1u << 4, 2}};
  // Voice comes last and wins its side; its number 3 fills the two-bit field, so OR works as an
  // assignment. Value 0x40 gives a = 3 and b = 2; value 0x01 gives a = 0 and b = 3.
  for (const auto& s : assign) (value & s.bit ? a : b) = s.ac;
  (value & (1u << 6) ? a : b) |= LP_AC_FIELD;
  // Clears only the fields rebuilt here; other bits, such as the link flag in bit 25, survive.
  uint32_t lp = in->link_policy & ~(LP_TRIG_MASK | LP_DELIV_MASK | (LP_AC_FIELD << LP_AC_A_SHIFT) |
                                    (LP_AC_FIELD << LP_AC_B_SHIFT));
  lp |= trig | (deliv << LP_DELIV_SHIFT) | (a << LP_AC_A_SHIFT) | (b << LP_AC_B_SHIFT);
  in->link_policy = lp;
  if (in->vdev && in->vdev->wal) {
    // The lower MAC gets the new masks first and then the current pause state again.
    wal_ps_sta_set_uapsd_masks(in->vdev->wal, trig, deliv);
    wal_ps_sta_set_ps(in->vdev->wal, (in->status & WLAN_PS_STA_ST_CONN_PAUSED) ? 1 : 0);
  }
}

// Parameter 17, inside a lower-MAC power request so the MAC stays awake over it.
void set_allowed(wlan_ps_sta_instance* in, uint32_t allow) {
  // Both the hold and the release below depend on this pointer, so an early return between them
  // would leave the hold in place.
  wal_pdev* wp = in->vdev->dev && in->vdev->mac_id < WAL_MAX_MACS ? in->vdev->dev->wal_devs[in->vdev->mac_id] : nullptr;
  if (wp) wal_pm_request(wp, WAL_PM_OP_HOLD, WAL_PM_REQUESTER_LOWER_MAC, __func__, __LINE__, 1);
  if (allow) {
    in->status |= WLAN_PS_STA_ST_ALLOWED | WLAN_PS_STA_ST_ALLOWED2;
    in->status &= ~WLAN_PS_STA_ST_DATA_WAIT_WOKE;
    if (in->host_enable == HOST_ENABLE_MARKED) in->status |= WLAN_PS_STA_ST_HOST_ENABLE2;
    else in->status &= ~WLAN_PS_STA_ST_HOST_ENABLE2;
    // The dividend changes with the allowance; the budget follows in the recompute below, which
    // both branches reach.
    in->params.pspoll_dividend = PSPOLL_DIVIDEND_ALLOWED;
  } else {
    in->status &= ~WLAN_PS_STA_ST_HOST_ENABLE2;
    // The data wait of a dozing link (the same timer answers PS-Polls in a fetch).
    if (wlan_ps_sta_state(in) == WLAN_PS_STA_S_DOZE) cmnos_timer_disarm(&in->pspoll_timer.timer);
    // Only a real change from allowed to disallowed restores the dividend. A repeated refusal
    // leaves a dividend set through parameter 18 alone.
    if (in->status & WLAN_PS_STA_ST_ALLOWED) {
      in->status &= ~(WLAN_PS_STA_ST_ALLOWED | WLAN_PS_STA_ST_ALLOWED2 | WLAN_PS_STA_ST_DATA_WAIT_WOKE);
      in->params.pspoll_dividend = PSPOLL_DIVIDEND_DISALLOWED;
    }
  }
  recompute_budget(in);
  // Comes after the recompute, because undoing a kpower step changes the PS-Poll wait and computes
  // the budget once more.
  wlan_ps_sta_kpower_update(in);
  if (wp) wal_pm_request(wp, WAL_PM_OP_RELEASE, WAL_PM_REQUESTER_LOWER_MAC, __func__, __LINE__, 1);
}

void latency_client(wlan_vdev* v, const wlan_wlm_level* level) {
  wlan_ps_sta_instance* in = wlan_ps_sta_get_instance(v);
  if (!in || !level) return;
  in->params.latency = level->level;
  // The latency level has its own off bit, so lifting it cannot override a host that has power
  // save switched off, nor the reverse.
  set_host_mode(in, WLAN_PS_STA_HM_LATENCY_OFF, (level->flags & WLAN_WLM_FLAG_PS_OFF) != 0);
  wlan_ps_sta_update_arbiter_vote(in);
}

void handle_notif(wlan_ps_sta_instance* in, wlan_vdev* v, wlan_vdev_event* ev);

bool peer_keyed(const void* peer) {
  return peer && (static_cast<const wlan_peer*>(peer)->flags & WLAN_PEER_FLAG_PAIRWISE_KEY);
}

// The key wait of an up link not yet keyed: every 10 s the BSS peer's key
// state is read again until its pairwise key shows (or the link is keyed
// by its notification); a change refreshes the vote.
void key_wait_fn(cmnos_timer*, void* arg) {
  auto* in = static_cast<wlan_ps_sta_instance*>(arg);
  // The timer is started for one expiry at a time, so returning without a restart ends the wait.
  // That is how it stops once the link is no longer up.
  if (!in || !in->in_use || !(in->status & WLAN_PS_STA_ST_UP)) return;
  if (!peer_keyed(in->peer)) {
    wal_timer_start(&in->key_wait_timer, WLAN_PS_STA_KEY_WAIT_US, 0);
    return;
  }
  // The key's own notification got here first and has already refreshed the vote.
  if (in->status & WLAN_PS_STA_ST_KEYED) return;
  in->status |= WLAN_PS_STA_ST_KEYED;
  WLAN_MSG(MSG_LEGACY_HIGH, "sta ps: vdev %u pairwise key seen by the key wait", in->vdev->id);
  wlan_ps_sta_update_arbiter_vote(in);
}
void key_wait_disarm(wlan_ps_sta_instance* in) { cmnos_timer_disarm(&in->key_wait_timer.timer); }

// One row per command with the TLVs it carries. Only the auto trigger has a second one, the entry
// array, which its handler reads as TLV 1.
constexpr uint32_t wlan_ps_sta_wmi_desc[] = {
    WMITLV_ROW(WMI_STA_POWERSAVE_MODE_CMDID,
               WMITLV_STRUC(WMITLV_TAG_STA_POWERSAVE_MODE_CMD, WMI_STA_POWERSAVE_MODE_CMD_SIZE)),
    WMITLV_ROW(WMI_STA_POWERSAVE_PARAM_CMDID,
               WMITLV_STRUC(WMITLV_TAG_STA_POWERSAVE_PARAM_CMD, WMI_STA_POWERSAVE_PARAM_CMD_SIZE)),
    WMITLV_ROW(WMI_STA_UAPSD_AUTO_TRIG_CMDID,
               WMITLV_STRUC(WMITLV_TAG_STA_UAPSD_AUTO_TRIG_CMD, WMI_STA_UAPSD_AUTO_TRIG_CMD_SIZE),
               WMITLV_VAR(WMITLV_TAG_ARRAY_FIXED_STRUC, WMI_STA_UAPSD_AUTO_TRIG_ENTRY_SIZE)),
};
constexpr wmi_dispatch_entry wlan_ps_sta_wmi_rows[] = {
    {wlan_ps_wmi_sta_set_mode, WMI_STA_POWERSAVE_MODE_CMDID, 0},
    {wlan_ps_wmi_sta_set_param, WMI_STA_POWERSAVE_PARAM_CMDID, 0},
    {wlan_ps_wmi_sta_set_uapsd_autotrigger, WMI_STA_UAPSD_AUTO_TRIG_CMDID, 0},
};
}  // namespace

WLAN_DATA wmi_dispatch_table wlan_ps_sta_dispatch_table =
    wmi_dispatch_table_of(wlan_ps_sta_wmi_rows, WMI_DISPATCH_THREAD_RX, wlan_ps_sta_wmi_desc);

// ---- pool and instances ----------------------------------------------------------

int wlan_ps_sta_pool_init(wlan_ps_module* module, uint32_t count) {
  // Clears the low-band flag and the notification history as well. With a count of 0 or a failure
  // below, no slot exists and creating an instance fails.
  g_ps_sta = {};
  wlan_kpower_history_reset_all();
  if (!module || !count) return -1;
  // Asks the arena not to assert, so that a shortage comes back as null and is reported as -1.
  auto* items = static_cast<wlan_ps_sta_instance*>(cmnos_allocram_base(
      CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, (uint32_t)sizeof(wlan_ps_sta_instance) * count));
  if (!items) {
    WLAN_MSG(MSG_LEGACY_ERROR, "sta ps: no room for %u instances", count);
    return -1;
  }
  memset(items, 0, sizeof(wlan_ps_sta_instance) * count);
  g_ps_sta.items = items;
  g_ps_sta.count = count;
  if (!wlan_ps_sta_machine_create()) {
    WLAN_MSG(MSG_LEGACY_ERROR, "sta ps: no room for the engine's machine");
    // Drops the item array from the pool again, so that no instance can be created without the
    // engine's machine.
    g_ps_sta = {};
    return -1;
  }
  g_ps_sta.wal_records = pool_init_proxy_base_no_assert(sizeof(wal_ps_sta_record), count, POOL_FLAG_CLEAR);
  // Not fatal: instances are still created, only without a lower-MAC record.
  if (!g_ps_sta.wal_records) WLAN_MSG(MSG_LEGACY_ERROR, "sta ps: no room for %u lower-MAC records", count);
  return 0;
}

// Finds the vdev's link to its access point; TDLS instances on the same vdev are passed over.
// Callers must expect null, including for a null vdev or one that is not a station.
wlan_ps_sta_instance* wlan_ps_sta_get_instance(const wlan_vdev* v) {
  if (!v || v->type != WLAN_VDEV_TYPE_STA) return nullptr;
  for (uint32_t i = 0; i < g_ps_sta.count; ++i) {
    wlan_ps_sta_instance* in = &g_ps_sta.items[i];
    if (in->in_use && in->vdev == v && !(in->status & WLAN_PS_STA_ST_TDLS)) return in;
  }
  return nullptr;
}

wlan_ps_sta_instance* wlan_ps_sta_create_instance(wlan_ps_module* module, wlan_vdev* v, void* peer,
                                                  wlan_ps_sta_pause_report_cb cb) {
  if (!v || v->type != WLAN_VDEV_TYPE_STA) return nullptr;
  wlan_ps_sta_instance* in = nullptr;
  // Takes the first free slot. in_use alone marks a slot as taken, and deletion clears it.
  for (uint32_t i = 0; i < g_ps_sta.count && !in; ++i)
    if (!g_ps_sta.items[i].in_use) in = &g_ps_sta.items[i];
  if (!in) {
    WLAN_MSG(MSG_LEGACY_ERROR, "sta ps: no instance left for vdev %u", v->id);
    return nullptr;
  }
  memset(in, 0, sizeof(*in));
  in->in_use = 1;
  in->module = module;
  in->vdev = v;
  in->peer = peer;
  in->pause_report = cb;
  // A peer other than the BSS peer makes this a TDLS instance. With a null peer it is the vdev's
  // own link, whose peer is filled in when the vdev comes up.
  const bool tdls = peer && peer != v->bss_peer;
  if (tdls) in->status |= WLAN_PS_STA_ST_TDLS;
  in->host_mode = WLAN_PS_STA_HM_HOST_OFF;  // off until the host enables it
  refresh_enabled(in);
  // The lower MAC's record first: the link policy below reaches it.
  if (!tdls && v->wal && g_ps_sta.wal_records) wal_ps_sta_record_create(v->wal, g_ps_sta.wal_records);
  // The defaults must be in place before the budget is computed from them.
  in->params = kDefaults;
  in->host_enable = 1;
  set_link_policy(in, 0);
  recompute_budget(in);
  wlan_ps_sta_engine_init(in);
  wal_timer_init(&in->key_wait_timer, key_wait_fn, in);
  // A TDLS instance gets neither vdev notifications nor an arbiter request. Its pm_req stays null,
  // which makes wlan_ps_sta_update_arbiter_vote return at once.
  if (!tdls) {
    wlan_vdev_register_notif_handler(v, wlan_ps_sta_vdev_notif_handler, in);
    in->pm_req = wlan_pm_arbiter_create_instance(arbiter_of(in), WLAN_PM_REQ_STA_PS, v->id);
  }
  wlan_wlm_register_client(v, latency_client, v, WLAN_PS_STA_LATENCY_CLIENT);
  return in;
}

void wlan_ps_sta_delete_instance(wlan_ps_sta_instance* in) {
  if (!in || !in->in_use) return;
  wlan_vdev* v = in->vdev;
  // The teardown runs while in_use and status still hold: removing the pre-send hook tests both,
  // and the TDLS bit decides below which registrations exist to be undone.
  wlan_ps_sta_lower_mac_detach(in);
  wlan_ps_sta_twt_presend_install(in, false);
  wlan_ps_sta_engine_deinit(in);
  // The timer's argument is this slot, so it is disarmed before the slot can be reused.
  key_wait_disarm(in);
  wlan_kpower_history_detach(in);
  wlan_wlm_deregister_client(v, WLAN_PS_STA_LATENCY_CLIENT);
  if (!(in->status & WLAN_PS_STA_ST_TDLS)) {
    wlan_vdev_unregister_notif_handler(v, wlan_ps_sta_vdev_notif_handler, in);
    if (in->pm_req) wlan_pm_arbiter_delete_instance(arbiter_of(in), in->pm_req);
    if (v->wal) wal_ps_sta_record_delete(v->wal);
  }
  // Clears in_use too, which returns the slot to the pool.
  memset(in, 0, sizeof(*in));
}

// ---- parameters ------------------------------------------------------------------

void wlan_ps_sta_set_param(wlan_ps_sta_instance* in, uint32_t id, uint32_t value) {
  // Values for narrow fields are clamped, not truncated: 70000 for a 16-bit field is stored as
  // 65535, where a plain cast would leave 4464. Units are the internal ones; the host's
  // milliseconds are converted before this call.
  if (!in) return;
  wlan_ps_sta_params& p = in->params;
  switch (id) {
    case WLAN_PS_STA_PARAM_NULL_RETRIES: p.null_retries = (uint8_t)sat(value, UINT8_MAX); break;
    case WLAN_PS_STA_PARAM_SLEEP_TIME: p.sleep_time = (uint16_t)sat(value, UINT16_MAX); break;
    case WLAN_PS_STA_PARAM_IDLE_TIME: p.idle_time = value; break;
    case WLAN_PS_STA_PARAM_TX_WAKE: p.tx_wake = (uint16_t)sat(value, UINT16_MAX); break;
    case WLAN_PS_STA_PARAM_UAPSD_SP_TIMEOUT: p.uapsd_sp_timeout = (uint16_t)sat(value, UINT16_MAX); break;
    case WLAN_PS_STA_PARAM_UAPSD: set_link_policy(in, value); break;
    case WLAN_PS_STA_PARAM_PSPOLL_WAIT:
      p.pspoll_wait = (uint16_t)sat(value, UINT16_MAX);
      // The wait is the divisor of the budget, so the budget is recomputed with it.
      recompute_budget(in);
      break;
    case WLAN_PS_STA_PARAM_PSPOLL_COUNT: p.pspoll_count = (uint16_t)sat(value, UINT16_MAX); break;
    case WLAN_PS_STA_PARAM_FETCH_IN_PS: p.fetch_in_ps = (uint8_t)sat(value, UINT8_MAX); break;
    case WLAN_PS_STA_PARAM_PAUSE_SLEEP: p.pause_sleep = (uint16_t)sat(value, UINT16_MAX); break;
    case WLAN_PS_STA_PARAM_TID17_RECHECK: p.tid17_recheck = (uint16_t)sat(value, UINT16_MAX); break;
    case WLAN_PS_STA_PARAM_DATA_WAIT: p.data_wait = value; break;
    case WLAN_PS_STA_PARAM_NULL_LIMIT: p.null_limit = value; break;
    case WLAN_PS_STA_PARAM_13: p.p13 = value; break;
    case WLAN_PS_STA_PARAM_PS_FETCH_COUNT: p.ps_fetch_count = value; break;
    case WLAN_PS_STA_PARAM_15: p.p15 = value; break;
    case WLAN_PS_STA_PARAM_HOST_ENABLE:
      in->host_enable = (uint8_t)sat(value, UINT8_MAX);
      // This comes back into this function with parameter 17 for each up link on the MAC. The
      // recursion ends there, since set_allowed does not re-evaluate.
      wlan_ps_sta_pdev_reevaluate(pdev_of(in->vdev));
      break;
    case WLAN_PS_STA_PARAM_ALLOW: set_allowed(in, value); break;
    case WLAN_PS_STA_PARAM_PSPOLL_DIVIDEND:
      p.pspoll_dividend = value;
      recompute_budget(in);
      break;
    case WLAN_PS_STA_PARAM_MCC_IDLE_LIMIT: p.mcc_idle_limit = value; break;
    case WLAN_PS_STA_PARAM_NO_SLEEP_TIMER:
      in->status = value ? in->status | WLAN_PS_STA_ST_NO_SLEEP_TIMER : in->status & ~WLAN_PS_STA_ST_NO_SLEEP_TIMER;
      break;
    case WLAN_PS_STA_PARAM_PS_IDLE_TIME: p.ps_idle_time = value; break;
    case WLAN_PS_STA_PARAM_KPOWER_STEP1: p.kpower_step1 = (uint16_t)sat(value, UINT16_MAX); break;
    case WLAN_PS_STA_PARAM_KPOWER_STEP2: p.kpower_step2 = (uint16_t)sat(value, UINT16_MAX); break;
    case WLAN_PS_STA_PARAM_KPOWER_STEPS1: p.kpower_steps1 = (uint8_t)sat(value, UINT8_MAX); break;
    case WLAN_PS_STA_PARAM_KPOWER_STEPS2: p.kpower_steps2 = (uint8_t)sat(value, UINT8_MAX); break;
    case WLAN_PS_STA_PARAM_SCC_IDLE_LIMIT: p.scc_idle_limit = value; break;
    case WLAN_PS_STA_PARAM_DEFERRALS: p.deferrals = (uint8_t)sat(value, UINT8_MAX); break;
    case WLAN_PS_STA_PARAM_LATENCY: p.latency = value; break;
    case WLAN_PS_STA_PARAM_WOW_ACTIVITY: p.wow_activity = value; break;
    default:
      WLAN_MSG(MSG_LEGACY_ERROR, "sta ps: vdev %u parameter %u unknown, ignored", in->vdev ? in->vdev->id : 0xff, id);
      return;
  }
}

// Not an exact mirror of the setter: parameter 5 returns the whole packed link policy instead of
// the value last set, and 17 and 20 return 0 or 1 from status bits. A null instance or an unknown
// id also reads as 0.
uint32_t wlan_ps_sta_get_param(const wlan_ps_sta_instance* in, uint32_t id) {
  if (!in) return 0;
  const wlan_ps_sta_params& p = in->params;
  switch (id) {
    case 0: return p.null_retries;
    case 1: return p.sleep_time;
    case 2: return p.idle_time;
    case 3: return p.tx_wake;
    case 4: return p.uapsd_sp_timeout;
    case 5: return in->link_policy;
    case 6: return p.pspoll_wait;
    case 7: return p.pspoll_count;
    case 8: return p.fetch_in_ps;
    case 9: return p.pause_sleep;
    case 10: return p.tid17_recheck;
    case 11: return p.data_wait;
    case 12: return p.null_limit;
    case 13: return p.p13;
    case 14: return p.ps_fetch_count;
    case 15: return p.p15;
    case 16: return in->host_enable;
    case 17: return (in->status & WLAN_PS_STA_ST_ALLOWED) ? 1 : 0;
    case 18: return p.pspoll_dividend;
    case 19: return p.mcc_idle_limit;
    case 20: return (in->status & WLAN_PS_STA_ST_NO_SLEEP_TIMER) ? 1 : 0;
    case 21: return p.ps_idle_time;
    case 22: return p.kpower_step1;
    case 23: return p.kpower_step2;
    case 24: return p.kpower_steps1;
    case 25: return p.kpower_steps2;
    case 26: return p.scc_idle_limit;
    case 27: return p.deferrals;
    case 28: return p.latency;
    case 29: return p.wow_activity;
    default: return 0;
  }
}

// ---- vote, allowance, disable reasons ----------------------------------------------

void wlan_ps_sta_update_arbiter_vote(wlan_ps_sta_instance* in) {
  if (!in || !in->pm_req) return;
  constexpr uint32_t up_keyed = WLAN_PS_STA_ST_UP | WLAN_PS_STA_ST_KEYED;
  // The radio is held awake only for an up and keyed link without power save. Before the key is
  // there, or after the link ends, sleep is allowed as far as this request goes.
  const bool hold = (in->status & up_keyed) == up_keyed && !(in->status & WLAN_PS_STA_ST_ENABLED);
  wlan_pm_arbiter_request(arbiter_of(in), in->pm_req, hold ? WLAN_PM_HOLD_AWAKE : WLAN_PM_ALLOW_SLEEP);
  // The engine starts once the link is up and keyed with power save
  // requested, and stops otherwise (not while it is between two states).
  if (sm_inst_in_transition(sm_inst_load(&in->sm))) return;
  constexpr uint32_t requested =
      WLAN_PS_STA_ST_ENABLED | WLAN_PS_STA_ST_COEX_PS | WLAN_PS_STA_ST_REQ4 | WLAN_PS_STA_ST_REQ21;
  // Any one of the four requests starts the engine. With COEX_PS set but ENABLED clear, a keyed
  // link both holds the radio awake and runs the engine.
  const bool start = (in->status & up_keyed) == up_keyed && (in->status & requested);
  wlan_ps_sta_data_event(in, start ? WLAN_PS_STA_EV_START : WLAN_PS_STA_EV_STOP, nullptr, 0);
}

wlan_ps_sta_instance* wlan_ps_sta_next_up(wlan_ps_sta_instance* prev) {
  // Pass the previous result to continue. Null, or a pointer outside the array, starts again at
  // the first slot.
  uint32_t i = prev && prev >= g_ps_sta.items && prev < g_ps_sta.items + g_ps_sta.count ? (uint32_t)(prev - g_ps_sta.items) + 1 : 0;
  for (; i < g_ps_sta.count; ++i) {
    wlan_ps_sta_instance* in = &g_ps_sta.items[i];
    if (in->in_use && !(in->status & WLAN_PS_STA_ST_TDLS) && (in->status & WLAN_PS_STA_ST_UP)) return in;
  }
  return nullptr;
}

// Unlike the lookup by vdev, this one also finds TDLS instances, since it compares the peer
// itself. A null peer matches nothing.
wlan_ps_sta_instance* wlan_ps_sta_find_by_wal_peer(const void* peer) {
  for (uint32_t i = 0; peer && i < g_ps_sta.count; ++i) {
    wlan_ps_sta_instance* in = &g_ps_sta.items[i];
    if (in->in_use && in->peer && static_cast<const wlan_peer*>(in->peer)->wal == peer) return in;
  }
  return nullptr;
}

// Both bits must be set on the same instance: a link that is up without power save, or enabled but
// down, does not count.
bool wlan_ps_sta_mac_in_power_save(uint32_t mac) {
  constexpr uint32_t up_enabled = WLAN_PS_STA_ST_UP | WLAN_PS_STA_ST_ENABLED;
  for (uint32_t i = 0; i < g_ps_sta.count; ++i) {
    const wlan_ps_sta_instance* in = &g_ps_sta.items[i];
    if (in->in_use && in->vdev && in->vdev->mac_id == mac && (in->status & up_enabled) == up_enabled) return true;
  }
  return false;
}

uint32_t wlan_ps_sta_is_connection_paused(wlan_vdev* v) {
  const wlan_ps_sta_instance* in = wlan_ps_sta_get_instance(v);
  return in && (in->status & WLAN_PS_STA_ST_CONN_PAUSED) ? 1 : 0;
}

void wlan_ps_sta_set_disable_reason(wlan_vdev* v, uint32_t reasons, uint32_t clear) {
  wlan_ps_sta_instance* in = wlan_ps_sta_get_instance(v);
  if (!in) return;
  const uint32_t before = in->disable_reason;
  in->disable_reason = clear ? before & ~reasons : before | reasons;
  // The re-evaluation only asks whether any reason is left, so it runs only when the set becomes
  // empty or stops being empty. Going from 0 to 1 triggers it, 1 to 3 and 3 to 2 do not, and 2 to
  // 0 does again.
  if ((before == 0) != (in->disable_reason == 0)) {
    WLAN_MSG(MSG_LEGACY_HIGH, "sta ps: vdev %u disable reasons 0x%x", v->id, in->disable_reason);
    wlan_ps_sta_pdev_reevaluate(pdev_of(v));
  }
}

void wlan_ps_sta_pdev_reevaluate(wlan_pdev* pdev) {
  if (!pdev || !pdev->dev) return;
  wlan_dev* d = pdev->dev;
  WLAN_MSG(MSG_LEGACY_MED, "sta ps: mac %u re-evaluated (%u up vdevs)", pdev->mac_id, pdev->up_vdevs);
  for (uint32_t i = 0; i < g_ps_sta.count; ++i) {
    wlan_ps_sta_instance* in = &g_ps_sta.items[i];
    wlan_vdev* v = in->vdev;
    // An up or down vdev changes the answer for its neighbours, so every instance on this MAC is
    // visited, not just the one that caused the call.
    if (!in->in_use || (in->status & WLAN_PS_STA_ST_TDLS) || !v || v->dev != d || v->mac_id != pdev->mac_id) continue;
    // Both the vdev and the instance must be up. During a down event the instance's bit is already
    // clear, so the link going down is skipped here.
    if (!(v->state_flags & WLAN_VDEV_ST_UP) || !(in->status & WLAN_PS_STA_ST_UP)) continue;
    // Everything must agree: no second up vdev on the MAC, not a P2P client, no disable reason, no
    // unreliable PS-Poll mark, no auto trigger, and a non-zero host enable.
    bool allow = pdev->up_vdevs <= 1 && v->subtype != WLAN_VDEV_SUBTYPE_P2P_CLI && !in->disable_reason &&
                 !(in->status & (WLAN_PS_STA_ST_PSPOLL_UNRELIABLE | WLAN_PS_STA_ST_AUTOTRIGGER)) && in->host_enable;
    // With the flag set, a link at 2437 MHz is refused and one at 5180 MHz is not. A vdev without
    // a channel counts as low band.
    if (allow && (!v->chan || v->chan->mhz < WLAN_PS_STA_LOW_BAND_MHZ) && g_ps_sta.low_band) allow = false;
    WLAN_MSG(MSG_LEGACY_MED, "sta ps: mac %u vdev %u power save allowed %u", pdev->mac_id, v->id, allow ? 1 : 0);
    // Applied even when the result is unchanged, so set_allowed must cope with being repeated.
    wlan_ps_sta_set_param(in, WLAN_PS_STA_PARAM_ALLOW, allow ? 1 : 0);
  }
}

// The flag is shared by all MACs, so each one is re-evaluated. With a null device it is still
// stored and counts at the next re-evaluation.
void wlan_ps_sta_set_low_band_flag(wlan_dev* d, uint32_t value) {
  g_ps_sta.low_band = (uint8_t)(value ? 1 : 0);
  if (!d) return;
  for (uint32_t m = 0; m < d->mac_count && m < WAL_MAX_MACS; ++m) wlan_ps_sta_pdev_reevaluate(d->pdev[m]);
}

void wlan_ps_sta_set_link_flag(wlan_ps_sta_instance* in, uint32_t on) {
  if (!in) return;
  in->link_policy = on ? in->link_policy | LP_LINK_FLAG : in->link_policy & ~LP_LINK_FLAG;
}

// Undoes a kpower step by putting the fetch count and the PS-Poll wait back to 1 and 20000. The
// step bit makes it run once per step, so values set later through the parameters are not
// overwritten by each allowance change.
void wlan_ps_sta_kpower_update(wlan_ps_sta_instance* in) {
  if (!in || !(in->status & WLAN_PS_STA_ST_KPOWER_STEP)) return;
  in->status &= ~WLAN_PS_STA_ST_KPOWER_STEP;
  in->params.ps_fetch_count = 1;
  in->params.pspoll_wait = 20000;
  recompute_budget(in);
}

void wlan_ps_sta_kpower_dev_request(wlan_dev* d, uint32_t request) {
  if (!d) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "sta ps: device-wide kpower request %u", request);
  for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    wlan_vdev* s = d->vdevs[i];
    // Slots that are unused, down or not stations are passed over; each remaining vdev gets the
    // same request.
    if (wlan_vdev_in_use(s) && (s->state_flags & WLAN_VDEV_ST_UP) && s->type == WLAN_VDEV_TYPE_STA)
      wlan_ps_sta_kpower_request(s, request, 0);
  }
}

// ---- unit-test module 2 ----

namespace {
wlan_vdev* ut_vdev(uint8_t id) {
  wlan_ps_module* m = wlan_ps_get_module();
  wlan_dev* d = m ? m->dev : nullptr;
  if (!d || id >= d->vdev_count || id >= WLAN_MAX_VDEVS) return nullptr;
  wlan_vdev* v = d->vdevs[id];
  return v && !wlan_vdev_is_free(v) ? v : nullptr;
}
}  // namespace

void wlan_ps_sta_unit_test(uint32_t n, const uint32_t* a, uint8_t vdev_id, uint32_t) {
  // a[0] is the command and n counts it too, so a command with one argument needs n >= 2 and one
  // with two needs n >= 3.
  if (!n || !a || a[0] > 8) return;
  wlan_vdev* v = ut_vdev(vdev_id);
  WLAN_MSG(MSG_LEGACY_HIGH, "sta ps unit test: command %u, vdev %u, %u words", a[0], vdev_id, n);
  switch (a[0]) {
    case 0:
      if (n >= 3 && v && wlan_vdev_in_use(v) && v->type == WLAN_VDEV_TYPE_STA) wlan_ps_sta_kpower_request(v, a[1], a[2]);
      break;
    case 1:
      if (n >= 2)
        if (wlan_ps_module* m = wlan_ps_get_module()) wlan_ps_sta_kpower_dev_request(m->dev, a[1]);
      break;
    case 2:
    case 3:
    case 4: {
      static constexpr uint32_t kParam[] = {22, 14, 16};
      // Commands 2, 3 and 4 set parameters 22, 14 and 16: command 3 picks index 1, the fetch
      // count. A vdev without a station instance passes null, which the setter ignores.
      if (n >= 2 && v) wlan_ps_sta_set_param(wlan_ps_sta_get_instance(v), kParam[a[0] - 2], a[1]);
      break;
    }
    case 7:
      if (n >= 2 && v) wlan_ps_set_fake_rap_detection(wlan_ps_get_module(), a[1]);
      break;
    case 8:
      if (n >= 2 && v) wlan_ps_set_force_rap_info_event(wlan_ps_get_module(), a[1]);
      break;
    default: break;
  }
}

void wlan_ps_sta_unit_test_register() {
  if (wlan_unit_test_register(WLAN_PS_STA_UT_MODULE, wlan_ps_sta_unit_test) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "sta ps: unit-test module %u not registered", WLAN_PS_STA_UT_MODULE);
}

// ---- vdev notifications ------------------------------------------------------------

const wlan_ps_sta_notif_rec* wlan_ps_sta_notif_history(uint32_t* next) {
  // next is the slot to be written next, so once the ring has wrapped, reading from it gives the
  // records oldest first. The returned pointer is null until the pool exists.
  if (next) *next = g_ps_sta.hist_next;
  return g_ps_sta.items ? g_ps_sta.hist : nullptr;
}

void wlan_ps_sta_vdev_notif_handler(wlan_vdev* v, wlan_vdev_event* ev, void* ctx) {
  auto* in = static_cast<wlan_ps_sta_instance*>(ctx);
  if (!in || !ev || in->vdev != v) return;
  // Handled before it is recorded, so the history holds the status that resulted from the event.
  // Codes that handle_notif ignores are recorded as well.
  handle_notif(in, v, ev);
  wlan_ps_sta_notif_rec& r = g_ps_sta.hist[g_ps_sta.hist_next % WLAN_PS_STA_NOTIF_HISTORY];
  r = {v->id, ev->code, in->status, cmnos_get_time_ms()};
  g_ps_sta.hist_next = (g_ps_sta.hist_next + 1) % WLAN_PS_STA_NOTIF_HISTORY;
}

namespace {
// Each handled event breaks out to the vote at the end, so the cases only change state; an unknown
// code returns before it.
void handle_notif(wlan_ps_sta_instance* in, wlan_vdev* v, wlan_vdev_event* ev) {
  switch (ev->code) {
    case WLAN_VDEV_EV_UP:
      in->peer = v->bss_peer;
      if (!in->peer) cmnos_assert("wlan_ps_sta", "wlan_ps_sta_vdev_notif_handler", __LINE__);
      // Set before the re-evaluation below, which skips instances without this bit.
      in->status |= WLAN_PS_STA_ST_UP;
      if (peer_keyed(in->peer)) {
        in->status |= WLAN_PS_STA_ST_KEYED;
      } else {
        // No key yet: the link is up but neither holds the radio nor starts the engine. A wait
        // still armed from an earlier link is replaced.
        key_wait_disarm(in);
        wal_timer_start(&in->key_wait_timer, WLAN_PS_STA_KEY_WAIT_US, 0);
      }
      wlan_kpower_history_attach(in);
      wlan_kpower_reset_counters(in);
      wlan_ps_sta_lower_mac_attach(in);
      wlan_ps_sta_pdev_reevaluate(pdev_of(v));
      break;
    case WLAN_VDEV_EV_DOWN: {
      const bool restart = (v->state_flags & WLAN_VDEV_ST_RESTART) != 0;
      // Cleared first, so the re-evaluation below leaves this link out and a running key wait
      // would end itself.
      in->status &= ~WLAN_PS_STA_ST_UP;
      key_wait_disarm(in);
      wlan_ps_sta_lower_mac_detach(in);
      wlan_ps_sta_twt_presend_install(in, false);
      // A restart keeps the key mark, so the link is ready again as soon as it comes back up.
      if (!restart) in->status &= ~(WLAN_PS_STA_ST_KEYED | WLAN_PS_STA_ST_PSPOLL_UNRELIABLE);
      // The access point's marks go with the connection.
      in->host_mode &= ~(WLAN_PS_STA_HM_AP_CAP2 | WLAN_PS_STA_HM_AP_KPOWER | WLAN_PS_STA_HM_ROGUE_AP);
      // Edited directly without a re-evaluation here, because one follows below for the whole MAC.
      in->disable_reason &= ~WLAN_PS_STA_DISABLE_BEACON;
      wlan_kpower_reset_accumulators(in);
      wlan_kpower_history_detach(in);
      if (v->wal) wal_vdev_set_param(v->wal, WAL_VDEV_PARAM_LONG_WAKE, 0);
      // The re-evaluation skips links that are down, so the allowance has to be withdrawn here by
      // hand.
      if (in->status & WLAN_PS_STA_ST_ALLOWED) wlan_ps_sta_set_param(in, WLAN_PS_STA_PARAM_ALLOW, 0);
      wlan_ps_sta_pdev_reevaluate(pdev_of(v));
      // Power save stays as the host set it across a restart, a suspended
      // host or a roam; otherwise it is off until the host enables it again.
      const bool keep = restart || wlan_wow_get_state(v->dev) == 1 || offldmgr_roam_is_active_vdev(v->id);
      // Goes through set_host_mode so that ENABLED and the lower MAC's record follow. The TWT bits
      // below do not feed ENABLED and are cleared directly.
      if (!keep) set_host_mode(in, WLAN_PS_STA_HM_HOST_OFF, true);
      in->host_mode &= ~(WLAN_PS_STA_HM_TWT_SESSION | WLAN_PS_STA_HM_TWT_SP | WLAN_PS_STA_HM_TWT_POLL |
                         WLAN_PS_STA_HM_TWT_PSPOLL);
      break;
    }
    case WLAN_VDEV_EV_PEER_CHANGE:
      // Only the BSS peer's key counts (arg: the changed peer's row).
      if (const wlan_peer* bp = static_cast<const wlan_peer*>(v->bss_peer); bp && bp->row_index == ev->arg) {
        // Works both ways: losing the key clears the mark, and the vote below then allows sleep
        // and stops the engine.
        if (peer_keyed(bp)) in->status |= WLAN_PS_STA_ST_KEYED;
        else in->status &= ~WLAN_PS_STA_ST_KEYED;
      }
      // The key wait ends by itself at its next expiry once the key shows
      // (a key may be installed from "WLAN BE", which cannot disarm a timer
      // of "WLAN RT").
      break;
    case WLAN_VDEV_EV_PEER_FREE:
      // Only the BSS peer's free ends the link (arg: the freed peer's row).
      if (const wlan_peer* bp = static_cast<const wlan_peer*>(in->peer); bp && bp->row_index == ev->arg) {
        wlan_ps_sta_lower_mac_detach(in);
        wlan_ps_sta_twt_presend_install(in, false);
        in->status &= ~(WLAN_PS_STA_ST_UP | WLAN_PS_STA_ST_KEYED);
      }
      break;
    default:
      return;
  }
  wlan_ps_sta_update_arbiter_vote(in);
}
}  // namespace

// ---- the station TWT pre-send hook ------------------------------------------------------

namespace {
constexpr uint32_t kPreSendRecFc = 5;        // the enqueue record's frame-control word
constexpr uint32_t kFcPm = WLAN_PS_STA_FC_PM;
// A bit per vdev id: a pre-send hand-off is on its way to "WLAN RT". Set on
// "WLAN BE", cleared on "WLAN RT": one message at a time per vdev, however
// many frames are queued meanwhile.
WLAN_BSS uint32_t g_presend_pending;
// Counts lost hand-offs over all vdevs together, for the log only.
WLAN_BSS uint32_t g_presend_dropped;

// The BSS peer's data event 0x20000000 on "WLAN BE": a frame was queued
// for it. Only handed on; the hook runs where the TWT timers live.
void presend_evt(wal_peer* p, const uint32_t* record) {
  wal_vdev* wv = p ? p->vdev : nullptr;
  if (!wv || !record) return;
  const uint32_t id = wv->vdev_id;
  // The id is used as a shift count below and must stay within the bitmap.
  if (id >= WLAN_MAX_VDEVS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "sta ps: pre-send event of vdev %u ignored", id);
    return;
  }
  const uint32_t bit = 1u << id;
  // Sets the bit and learns its old value in one step, so of several frames queued close together
  // only the first sends a message.
  if (__atomic_fetch_or(&g_presend_pending, bit, __ATOMIC_ACQ_REL) & bit) return;
  cmnos_thread_ctxt* th = wlan_thread_get(WLAN_THREAD_RT);
  void* buf = th ? cmnos_thread_msg_buf_try_alloc(th, WAL_PS_UP_MSG, sizeof(wal_ps_up_msg)) : nullptr;
  if (!buf) {
    // The bit must be taken back when no message goes out; "WLAN RT" would never clear it and this
    // vdev's hand-offs would stop for good.
    __atomic_fetch_and(&g_presend_pending, ~bit, __ATOMIC_ACQ_REL);
    const uint32_t n = __atomic_add_fetch(&g_presend_dropped, 1, __ATOMIC_RELAXED);
    WLAN_MSG(MSG_LEGACY_ERROR, "sta ps: vdev %u pre-send hand-off dropped (no message, %u dropped)", id, n);
    return;
  }
  wal_ps_up_msg m = {};
  m.subtype = WAL_PS_UP_MSG_TWT_PRE_SEND;
  // Taken from the frame that triggered the hand-off; frames queued while it is pending are not
  // reported separately.
  m.arg = (record[kPreSendRecFc] & kFcPm) ? 1u : 0u;
  m.vdev_id = id;
  // The address travels by value, so the receiver can tell whether the link is still the same
  // without touching a peer that may be gone by then.
  memcpy(m.mac, p->mac_addr, sizeof m.mac);
  memcpy(buf, &m, sizeof m);
  cmnos_thread_msg_buf_send(th);
}
}  // namespace

// Safe to repeat in either direction: presend_peer records the lower peer that carries the
// listener and is null when there is none. Off is called from down, peer free and delete alike.
void wlan_ps_sta_twt_presend_install(wlan_ps_sta_instance* in, bool on) {
  if (!in || !in->in_use || (in->status & WLAN_PS_STA_ST_TDLS)) return;
  wlan_vdev* v = in->vdev;
  const wlan_peer* bp = v ? static_cast<const wlan_peer*>(v->bss_peer) : nullptr;
  if (!on) {
    if (!in->presend_peer) return;
    // A BSS peer that is no longer the vdev's took its listeners along when
    // the lower MAC freed it: only the mark goes then.
    if (bp && bp->wal == in->presend_peer)
      wal_unregister_data_event_notif(static_cast<wal_peer*>(in->presend_peer), nullptr, presend_evt);
    in->presend_peer = nullptr;
    return;
  }
  if (in->presend_peer) return;
  // The vdev's BSS peer must be the one this link came up with, otherwise the hook would sit on a
  // peer of another connection.
  if (!bp || bp != in->peer || !bp->wal) {
    WLAN_MSG(MSG_LEGACY_ERROR, "sta ps: vdev %u has no BSS peer for the TWT pre-send hook", v ? v->id : 0xffu);
    return;
  }
  const uint32_t rc =
      wal_register_data_event_notif_with_param(bp->wal, nullptr, presend_evt, WAL_PEER_DATA_EV_TX_DONE_ONCE, WLAN_THREAD_BE);
  if (rc) {
    WLAN_MSG(MSG_LEGACY_ERROR, "sta ps: vdev %u TWT pre-send hook refused (%u)", v->id, rc);
    return;
  }
  // Set only after a successful registration, so a refused hook can be tried again.
  in->presend_peer = bp->wal;
}

void wlan_ps_sta_twt_presend(uint32_t vdev_id, const uint8_t* mac, uint32_t pm_bit) {
  // Cleared before any early return, or the vdev would never hand off again. Clearing it ahead of
  // the hook also lets a frame queued while the hook runs send its own message.
  if (vdev_id < WLAN_MAX_VDEVS) __atomic_fetch_and(&g_presend_pending, ~(1u << vdev_id), __ATOMIC_ACQ_REL);
  wlan_vdev* v = vdev_of(vdev_id);
  wlan_ps_sta_instance* in = v ? wlan_ps_sta_get_instance(v) : nullptr;
  if (!in || !in->presend_peer || !mac) return;
  const wlan_peer* bp = static_cast<const wlan_peer*>(v->bss_peer);
  // The link may have ended, or gone to another access point, meanwhile.
  if (!bp || bp != in->peer || bp->wal != in->presend_peer || memcmp(bp->mac_addr, mac, sizeof bp->mac_addr) != 0)
    return;
  in->presend_result = wlan_sta_twt_pre_send_evt_handler(in->peer, pm_bit ? 1u : 0u);
  ++in->presend_runs;
  WLAN_MSG(MSG_LEGACY_LOW, "sta ps: vdev %u pre-send pm %u -> %u", v->id, pm_bit ? 1u : 0u, in->presend_result);
}

// ---- WMI -----------------------------------------------------------------------------

void wlan_ps_wmi_sta_set_mode(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) {
    WLAN_MSG(MSG_LEGACY_ERROR, "sta ps: set mode without its structure, ignored");
    return;
  }
  const uint32_t id = wmitlv_word(e, W_VDEV), mode = wmitlv_word(e, W_MODE);
  wlan_ps_sta_instance* in = cmd_instance(WMI_STA_POWERSAVE_MODE_CMDID, id);
  if (!in) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "sta ps: vdev %u mode %u", id, mode);
  // Mode 0 switches power save off, and any other value switches it on as far as the host is
  // concerned; the latency level can still keep it off.
  set_host_mode(in, WLAN_PS_STA_HM_HOST_OFF, mode == 0);
  wlan_ps_sta_update_arbiter_vote(in);
}

void wlan_ps_wmi_sta_set_param(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) {
    WLAN_MSG(MSG_LEGACY_ERROR, "sta ps: set param without its structure, ignored");
    return;
  }
  const uint32_t id = wmitlv_word(e, W_VDEV), hp = wmitlv_word(e, W_PARAM);
  uint32_t value = wmitlv_word(e, W_VALUE);
  wlan_ps_sta_instance* in = cmd_instance(WMI_STA_POWERSAVE_PARAM_CMDID, id);
  if (!in) return;
  // Must come before the table lookup, which has entries for ids 0 to 11 only.
  if (hp > WLAN_PS_STA_HOST_PARAM_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "sta ps: vdev %u host parameter %u unknown, ignored", id, hp);
    return;
  }
  const uint32_t param = kHostParam[hp];
  if (param == WLAN_PS_STA_PARAM_IDLE_TIME) {
    // Milliseconds into microseconds, saturating rather than wrapping.
    if (value > HOST_IDLE_MS_MAX)
      WLAN_MSG(MSG_LEGACY_ERROR, "sta ps: vdev %u idle time %u ms too large, %u ms kept", id, value, HOST_IDLE_MS_MAX);
    // For host parameter 3, 200 ms becomes 200000; 5000000 ms is first cut to 4294967 and then
    // stored as 4294967000.
    value = sat(value, HOST_IDLE_MS_MAX) * 1000;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "sta ps: vdev %u host parameter %u (%u) = %u", id, hp, param, value);
  wlan_ps_sta_set_param(in, param, value);
}

void wlan_ps_wmi_sta_set_uapsd_autotrigger(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) {
    WLAN_MSG(MSG_LEGACY_ERROR, "sta ps: auto trigger without its structure, ignored");
    return;
  }
  const uint32_t id = wmitlv_word(e, W_VDEV);
  wlan_ps_sta_instance* in = cmd_instance(WMI_STA_UAPSD_AUTO_TRIG_CMDID, id);
  if (!in) return;
  const wmitlv_array_entry* arr = wmitlv_entry(tlvs, 1);
  // A missing array counts as zero entries, so the loop below never reads through a null pointer.
  const uint32_t carried = arr && arr->ptr ? arr->count : 0;
  uint32_t n = wmitlv_word(e, W_NUM_AC);
  // A command that names 4 entries but carries 2 configures 2.
  if (n > carried) {
    WLAN_MSG(MSG_LEGACY_ERROR, "sta ps: vdev %u auto trigger names %u entries, %u carried", id, n, carried);
    n = carried;
  }
  for (uint32_t i = 0; i < n; ++i) {
    // Entries are 24 bytes apart: for i = 1 the entry starts at byte 24 and its service interval
    // is read at 24 + 12 = 36.
    const uint8_t* p = static_cast<const uint8_t*>(arr->ptr) + (size_t)i * WMI_STA_UAPSD_AUTO_TRIG_ENTRY_SIZE;
    const uint32_t ac = wlan_get_le32(p + 4 * E_AC);
    if (ac >= WLAN_PS_STA_NUM_AC) {
      WLAN_MSG(MSG_LEGACY_ERROR, "sta ps: vdev %u auto trigger access category %u skipped", id, ac);
      // Only this entry is dropped; the ones after it are still applied.
      continue;
    }
    wlan_ps_sta_autotrigger& t = in->autotrigger[ac];
    t.service_interval = (uint16_t)sat(wlan_get_le32(p + 4 * E_SERVICE), WLAN_PS_STA_AUTOTRIGGER_CAP);
    t.suspend_interval = (uint16_t)sat(wlan_get_le32(p + 4 * E_SUSPEND), WLAN_PS_STA_AUTOTRIGGER_CAP);
    t.delay_interval = (uint16_t)sat(wlan_get_le32(p + 4 * E_DELAY), WLAN_PS_STA_AUTOTRIGGER_CAP);
    WLAN_MSG(MSG_LEGACY_HIGH, "sta ps: vdev %u ac %u user %u service %u", id, ac, wlan_get_le32(p + 4 * E_USER),
             t.service_interval);
    WLAN_MSG(MSG_LEGACY_HIGH, "sta ps: ac %u suspend %u delay %u", ac, t.suspend_interval, t.delay_interval);
  }
  bool any = false;
  // Looks at all categories, not just those in this command, because settings from earlier
  // commands stay until they are overwritten. A suspend interval alone does not count as active.
  for (const wlan_ps_sta_autotrigger& t : in->autotrigger) any |= t.service_interval || t.delay_interval;
  in->status = any ? in->status | WLAN_PS_STA_ST_AUTOTRIGGER : in->status & ~WLAN_PS_STA_ST_AUTOTRIGGER;
  wlan_ps_sta_uapsd_autotrigger_rearm(in);
  // Comes after the status bit is updated, since an active auto trigger withdraws the allowance
  // and clearing the last one may restore it.
  wlan_ps_sta_pdev_reevaluate(pdev_of(in->vdev));
}
