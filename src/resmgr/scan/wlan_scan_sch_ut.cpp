// The scan module's unit-test command (module 9) and the tbd callback
// table (wlan_scan_sch.h).
//
// The unit-test command lets the host change scan settings that have no
// WMI command of their own (channel filter, band switches, dwell
// overrides), dump the first MAC's scan channel table, and drive adaptive
// dwell and pdev suspension for tests. Values outside their ranges are
// ignored.
//
// The tbd table holds six callbacks through which beacon handling,
// coexistence, quiet periods, P2P and the vdev layer answer the transmit
// path's question of a frame's lifetime; the dispatch asks every matching
// callback and the smallest answer wins. Registration happens at feature
// start and stop on the owning module's thread, the dispatch on the lower
// MAC's: there is no lock.
#include <string.h>

#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_assert.h"
#include "os/wlan_bits.h"
#include "os/wlan_chan_freq.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/scan/wlan_scan.h"
#include "resmgr/scan/wlan_scan_hdl.h"
#include "resmgr/scan/wlan_scan_mgr.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/zn_wal_phy_dev_suspend.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"

CMNOS_ASSERT_FILE("wlan_scan_sch_ut");

namespace {

enum : uint32_t {
  UT_CHAN_FILTER = 1, UT_DUMP_CHANS = 2, UT_ADAPTIVE = 3, UT_ADAPTIVE_STEPS = 4, UT_PDEV_SUSPEND = 5,
  UT_DWELL_OVERRIDE = 6, UT_BANDS = 7,
};
constexpr uint32_t UT_FILTER_SLOT = 0;
constexpr uint32_t UT_MAX_REQUESTER = 114, UT_MAX_VDEV = 15;
constexpr uint32_t UT_PDEV_MODULE = 9, UT_PDEV_REASON = 4;
constexpr uint32_t ADAPTIVE_MODE_CODE_MAX = 4, ADAPTIVE_PCT_MAX = 100, ADAPTIVE_FOURTH_LIMIT = 111;
constexpr uint32_t STEP_INDEX_MAX = 6;

wlan_scan_sch_ctxt* sch() { return g_wlan_dev ? wlan_scan_get_ctx(g_wlan_dev) : nullptr; }

// Argument k, or `dflt` when the command did not carry it.
uint32_t arg(uint32_t argc, const uint32_t* a, uint32_t k, uint32_t dflt) { return k < argc ? a[k] : dflt; }

void ut_chan_filter(uint32_t argc, const uint32_t* a) {
  const uint32_t kind = argc > 3 ? a[3] : argc > 2 ? (uint32_t)WLAN_SCAN_FILTER_REQUESTER : (uint32_t)WLAN_SCAN_FILTER_ALL;
  const uint32_t value = arg(argc, a, 2, 0);
  const uint32_t set = argc > 1 ? (a[1] == 0) : 0;
  if (kind != WLAN_SCAN_FILTER_REQUESTER && kind != WLAN_SCAN_FILTER_VDEV && kind != WLAN_SCAN_FILTER_ALL) return;
  if (kind == WLAN_SCAN_FILTER_REQUESTER && value > UT_MAX_REQUESTER) return;
  if (kind == WLAN_SCAN_FILTER_VDEV && value > UT_MAX_VDEV) return;
  WLAN_MSG(MSG_LEGACY_MED, "scan ut: channel filter kind %u value %u set %u", kind, value, set);
  wlan_scan_sch_update_chan_filter(sch(), UT_FILTER_SLOT, kind, value, set);
}

void ut_dump_chans() {
  wlan_scan_sch_ctxt* s = sch();
  const wlan_scan_hdl* h = s ? wlan_scan_mgr_get_scan_hdl(s->mgr, 0) : nullptr;
  if (!h) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "SCAN_SUPP_CHAN_INFO num_chans %u", h->num_chans);
  for (uint32_t i = 0; i < h->num_chans; ++i) {
    const wlan_scan_chan_entry& c = h->chans[i];
    WLAN_PRINTF(MSG_LEGACY_HIGH,
                "SCAN_SUPP_CHAN_INFO_1 mhz (%d), chan (%d), cf1 (%d), cf2 (%d), phy_mode (%d), max_tx_pwr (%d)",
                (int)c.mhz, (int)wlan_freq_to_chan(c.mhz), (int)c.cf1, (int)c.cf2, (int)c.phy_mode,
                (int)c.max_txpwr);
    WLAN_PRINTF(MSG_LEGACY_HIGH,
                "SCAN_SUPP_CHAN_INFO_2 is_passive (%d), is_ht_allowed (%d), is_vht_allowed (%d), is_dfs_ch (%d), "
                "is_bcn_found (%d), is_radar_detected (%d), last_bcn_timestamp (%d), csa_recv_timestamp (%d)",
                (c.flags & WLAN_SCAN_CHAN_PASSIVE) != 0, (c.flags & WLAN_SCAN_CHAN_HT) != 0,
                (c.flags & WLAN_SCAN_CHAN_VHT) != 0, (c.flags & WLAN_SCAN_CHAN_DFS) != 0,
                (c.flags & WLAN_SCAN_CHAN_BCN_FOUND) != 0, (c.flags & WLAN_SCAN_CHAN_RADAR) != 0,
                (int)c.last_bcn_timestamp, (int)c.csa_recv_timestamp);
  }
}

void ut_adaptive(uint32_t argc, const uint32_t* a) {
  wlan_scan_sch_ctxt* s = sch();
  if (!s) return;
  const uint32_t enable = argc > 1 ? (a[1] != 0) : 1u;
  // The command as WMI 0x3007 carries it: fixed {header, enable} and one
  // 20-byte array entry {header, mode code, weight, fourth, third}.
  uint32_t fixed[2] = {0, enable};
  uint32_t entry[5] = {};
  wmitlv_array_entry fx = {fixed, 1, 0}, arr = {nullptr, 0, 0};
  if (argc > 2 && a[1] != 0) {
    wlan_scan_adaptive_values v = {};
    wlan_scan_adaptive_get_values(wlan_scan_mgr_get_scan_hdl(s->mgr, 0), &v);
    entry[1] = a[2] <= ADAPTIVE_MODE_CODE_MAX ? a[2] : v.mode;
    entry[2] = argc > 3 && a[3] <= ADAPTIVE_PCT_MAX ? a[3] : v.weight;
    entry[4] = argc > 4 && a[4] <= ADAPTIVE_PCT_MAX ? a[4] : v.third;
    entry[3] = argc > 5 && a[5] < ADAPTIVE_FOURTH_LIMIT ? a[5] : v.fourth;
    arr = {entry, 1, 0};
  }
  wlan_scan_adaptive_dwell_cmd(s->mgr, &fx, arr.ptr ? &arr : nullptr);
}

void ut_adaptive_steps(uint32_t argc, const uint32_t* a) {
  const uint32_t op = arg(argc, a, 1, 0), mode = arg(argc, a, 2, 3), band = arg(argc, a, 3, 2),
                 index = arg(argc, a, 4, 8);
  wlan_scan_adaptive_row* row = wlan_scan_adaptive_step_row(mode, band);
  if (op == 0) {
    if (!row) return;
    for (uint32_t i = 0; i < row->count && i < WLAN_SCAN_ADAPTIVE_STEPS; ++i)
      WLAN_PRINTF(MSG_LEGACY_HIGH, "scan ut: adaptive mode %u band %u step %u: %u ms, %u %%", mode, band, i,
                  (uint32_t)row->step[i][0], (uint32_t)row->step[i][1]);
    return;
  }
  if (argc < 5 || index > STEP_INDEX_MAX || band > 1 || mode > 2 || !row) return;
  switch (op) {
    case 1: row->count = (uint8_t)index; break;
    case 2:
      if (argc >= 7 && index < row->count) {
        row->step[index][0] = (uint8_t)a[5];
        row->step[index][1] = (uint8_t)a[6];
      }
      break;
    case 3:
      if (index + 1 < row->count) {
        memmove(row->step[index], row->step[index + 1], 2u * (row->count - index - 1));
        row->step[row->count - 1][0] = row->step[row->count - 1][1] = 0;
        --row->count;
      }
      break;
    default: break;
  }
}

void ut_pdev_suspend(uint32_t argc, const uint32_t* a, uint8_t vdev_id) {
  wlan_vdev* v = g_wlan_dev ? wlan_vdev_find_vdev(g_wlan_dev, vdev_id) : nullptr;
  if (!wlan_vdev_in_use(v)) return;
  if (argc != 2) {
    WLAN_MSG(MSG_LEGACY_ERROR, "scan ut: pdev suspend takes one argument, %u given", argc ? argc - 1 : 0u);
    return;
  }
  wal_pdev* p = v->mac_id < WAL_MAX_MACS ? g_wlan_dev->wal_devs[v->mac_id] : nullptr;
  if (!p) return;
  if (a[1] == 1)
    (void)wal_pdev_resume(p, UT_PDEV_MODULE);
  else if (a[1] == 0)
    (void)wal_pdev_suspend(p, 0, UT_PDEV_MODULE, UT_PDEV_REASON);
}

void ut_bands(uint32_t argc, const uint32_t* a) {
  if (argc < 3) return;
  const uint8_t v = (uint8_t)a[2];
  switch (a[1]) {
    case 1: g_scan_2g = v; break;
    case 2:
      g_scan_5g = v;
      g_scan_5g_active = g_scan_5g_passive = (a[2] == 1);
      break;
    case 3:
      if (argc < 4) break;
      if (a[2] == 2) g_scan_5g_passive = (uint8_t)a[3];
      if (a[2] == 1) g_scan_5g_active = (uint8_t)a[3];
      break;
    default: break;
  }
}

// ---- tbd ----

WLAN_BSS tbd_slot g_tbd[TBD_SLOTS];

// The transmit path's lifetime: the dispatch's answer; a negative one is no answer.
uint32_t tbd_tx_lifetime(wal_peer* peer, uint8_t kind) {
  const int32_t v = tbd_dispatch(peer, kind);
  return v > 0 ? (uint32_t)v : 0u;
}

}  // namespace

void wlan_scan_unit_test(uint32_t argc, const uint32_t* args, uint8_t vdev_id, uint32_t) {
  if (!argc || !args) return;
  switch (args[0]) {
    case UT_CHAN_FILTER: ut_chan_filter(argc, args); break;
    case UT_DUMP_CHANS: ut_dump_chans(); break;
    case UT_ADAPTIVE: ut_adaptive(argc, args); break;
    case UT_ADAPTIVE_STEPS: ut_adaptive_steps(argc, args); break;
    case UT_PDEV_SUSPEND: ut_pdev_suspend(argc, args, vdev_id); break;
    case UT_DWELL_OVERRIDE:
      if (argc >= 3) {
        g_wlan_scan_dwell_override = (uint8_t)args[1];
        g_wlan_scan_dwell_override_2g = (uint8_t)args[2];
      }
      break;
    case UT_BANDS: ut_bands(argc, args); break;
    default: break;
  }
}

int _tbd_register_tbd_callback(tbd_callback_fn cb, void* key, uint32_t client_id, uint32_t mode, int8_t filter) {
  for (tbd_slot& t : g_tbd)
    if (!t.in_use) {
      t = tbd_slot{};
      t.in_use = 1;
      t.mode = mode;
      t.client_id = client_id;
      t.cb = cb;
      t.key = key;
      t.filter = filter;
      return 1;
    }
  cmnos_assert(cmnos_assert_file_, "_tbd_register_tbd_callback", __LINE__);
}

void _tbd_unregister_tbd_callback(void* key, uint32_t client_id) {
  for (tbd_slot& t : g_tbd)
    if (t.in_use && t.client_id == client_id && t.key == key) {
      t = tbd_slot{};
      return;
    }
}

uint32_t tbd_free_slots(void) {
  uint32_t n = 0;
  for (const tbd_slot& t : g_tbd) n += t.in_use ? 0 : 1;
  return n;
}

int32_t tbd_dispatch(wal_peer* peer, uint8_t type) {
  void* key = peer ? static_cast<void*>(peer->vdev) : nullptr;
  if (!key) {
    WLAN_MSG(MSG_LEGACY_LOW, "tbd: dispatch without a context key (peer %u)", peer ? 1u : 0u);
    return 0;
  }
  bool called = false;
  int32_t best = 0;
  for (const tbd_slot& t : g_tbd) {
    if (!t.in_use || !t.cb) continue;
    if (t.mode != TBD_MODE_ALL && t.key != key) continue;
    if (t.filter != TBD_FILTER_ANY && t.filter != (int8_t)type) continue;
    const int32_t v = t.cb(t.key, peer);
    if (!called || v < best) best = v;
    called = true;
  }
  return called ? best : 0;
}

void tbd_init(wlan_dev* dev) {
  memset(g_tbd, 0, sizeof g_tbd);
  if (!dev) return;
  for (uint32_t m = 0; m < dev->mac_count && m < WAL_MAX_MACS; ++m)
    if (tx_sched_ctx* c = dev->wal_devs[m] ? tx_sched_ctx_of(dev->wal_devs[m]) : nullptr) c->lifetime_cb = tbd_tx_lifetime;
}
