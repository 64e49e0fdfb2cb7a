// Module initialisation sequence: the device-level contexts of the upper-MAC
// feature modules in their fixed order, after the vdev module and the lower
// MAC exist and before the host creates a vdev. Each step calls the owning
// module's init (which registers its own hooks) or lays down the pools and
// blocks whose counts the sequence fixes, sized from the resource
// configuration: V vdevs, M MACs, P peer-table rows, O the per-vdev pool
// count (cfg 0xfc, or V). Optional blocks are skipped when their count is 0
// or their word 0xffffffff.
//
// The host's counts are bounded before WMI init gets here; every pool and
// block is still checked against the room left in its arena, and the first
// one that does not fit ends the sequence with a failure, which WMI init
// reports in the ready event, instead of the arena's fatal assert.
#include "coex/upper/coex_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "nan/nan_api.h"
#include "wlan/offload/wlan_latency_manager.h"
#include "os/buf_chunk.h"
#include "wlan/conn/wlan_pmf_offload.h"
#include "wlan/conn/frm/wlan_framegen.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread_msg.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr_api.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/wlan_ch_prediction.h"
#include "resmgr/scan/wlan_extscan.h"
#include "resmgr/scan/wlan_network_list_offload.h"
#include "resmgr/scan/wlan_obss_scan_offload.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "rtt/rtt_api.h"
#include "wlan/conn/conn_api.h"
#include "wlan/conn/wlan_btm_offload.h"
#include "wal/core/obj/wal_soc.h"
#include "wlan/device/wlan_chainmask_ovrd.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_dev_modules.h"
#include "wlan/device/wlan_dev_stats.h"
#include "wlan/device/wlan_mgmt.h"
#include "wlan/device/wlan_mgmt_log.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/device/wlan_vdev_schedule_api.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/wlan_stats.h"
#include "wlan/device/wlan_init.h"
#include "wlan/device/wlan_init_cfg.h"
#include "wlan/device/wlan_mawc.h"
#include "wlan/device/wlan_bmiss.h"
#include "wlan/device/wlan_brssi_mon.h"
#include "wlan/device/wlan_thermal.h"
#include "wlan/device/wlan_traffic_mon.h"
#include "wlan/device/wlan_voltage_corner.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/offload_api.h"
#include "wlan/offload/tdls/wlan_tdls.h"
#include "wlan/offload/beacon_filter.h"
#include "wlan/offload/wlan_csa_offload.h"
#include "wlan/offload/wlan_anqp_offload.h"
#include "wlan/device/wlan_vdev_pause_api.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/offload/bpf_offload.h"
#include "wlan/offload/wlan_mcast_filter_offload.h"
#include "wlan/offload/wlan_pktFilter_offload.h"
#include "wlan/offload/wlan_wow_mgmt.h"
#include "wlan/power/power_api.h"
#include "wlan/power/wlan_kpower.h"
#include "wlan/power/wlan_twt.h"
#include "wlan/roam/roam_api.h"
#include "wlan/suppl/suppl_auth.h"
#include "wlan/device/obj/wlan_suppl_ops.h"
#include "wlan/device/wlan_vdev_key.h"
#include "wlan/conn/wlan_key_mgmt.h"
#include "wlan/device/wlan_mgmt.h"

#include <string.h>

CMNOS_ASSERT_FILE("wlan_dev_module_init");

WLAN_BSS wlan_dev_module_blocks g_wlan_dev_module_blocks;

namespace {
// What the supplicant sends and installs through the device.
const wlan_suppl_dev_ops kSupplDevOps = {_wlan_data_local_send_with_rate, wlan_vdev_dispatch_install_key};
// What TDLS asks of the device: the null frame to a peer on the
// off-channel (TID 0, queue 0), the firmware-notify event, the vdev's
// channel requests, the peer free of a stopping vdev, the module-6 pause
// and the voltage-corner vote.
int tdls_send_nullfunc(wlan_vdev* v, wlan_peer* p) {
  return wlan_mgmt_local_send_nullfunc(v, p, 0, 0, 0, WAL_RATE_DEFAULT, nullptr);
}
const wlan_tdls_dev_ops kTdlsDevOps = {tdls_send_nullfunc, wlan_send_fw_notify_event, wlan_vdev_refresh_ch_reqs,
                                       wlan_free_peer, wlan_vdev_is_module6_paused, wlan_vdev_update_voltage_corner};
// What the roam handoff asks of the device: its candidate's temporary peer.
const wlan_roam_dev_ops kRoamDevOps = {wlan_alloc_new_peer_on_mac, wlan_free_peer};
constexpr uint32_t POOL_FLAGS = 0x109;
constexpr uint32_t SKIP = 0xffffffff;
constexpr uint32_t E = WLAN_INIT_ENTRY_BYTES;
constexpr uint32_t WLAN_PPS_EVENT_MASK_A = 0x300, WLAN_PPS_EVENT_MASK_B = 0x400;

uint32_t cfg(const wlan_dev* d, uint32_t off) { return d->cfg.words[off / 4]; }

// What kpower reads of the device: the home channel's load and the beacon RSSI.
constexpr int32_t BCN_RSSI_NOISE_FLOOR_DBM = -96;
int32_t kpower_bcn_rssi_dbm(wlan_vdev* v) { return (int32_t)brssi_mon_get_bcn_rssi(v) + BCN_RSSI_NOISE_FLOOR_DBM; }
const wlan_kpower_dev_ops kKpowerDevOps = {wlan_chan_load_get_avg,      brssi_mon_get_bcn_rssi,
                                           kpower_bcn_rssi_dbm,         wlan_chan_load_sample_start,
                                           wlan_chan_load_sample_elapsed, wlan_chan_load_sample_update};
// The station power-save engine's frames: null data frames and PS-Polls.
int ps_sta_send_null(wlan_vdev* v, void* peer, uint32_t pm, uint32_t flags, uint32_t ac, wal_local_txcomp_ctx* done) {
  return wlan_mgmt_local_send_nullfunc(v, static_cast<wlan_peer*>(peer), pm, flags, ac, WAL_RATE_DEFAULT, done);
}
const wlan_ps_sta_dev_ops kPsStaDevOps = {ps_sta_send_null, wlan_frmgen_get_pspoll};
const wlan_csa_offload_dev_ops kCsaDevOps = {
    [](wlan_vdev* v, uint32_t module) { return wlan_vdev_pause(v, 0, module, nullptr, nullptr); },
    [](wlan_vdev* v, uint32_t module) { return wlan_vdev_unpause(v, module, nullptr, nullptr); }};

// The management receive statistics the offload manager feeds.
void offldmgr_stats(wlan_vdev* v, const uint8_t* frame, uint32_t len, int32_t rssi) {
  wlan_mgmt_rx_rec r = {v, frame, len, rssi, 0};
  wlan_stats_mgmt_rx_update(&r);
}
// A null data frame of a station that is no peer: the header as received.
void offldmgr_deauth_stranger(const uint8_t* hdr) {
  static_assert(sizeof(wlan_mgmt_class3_hdr) == OFFLDMGR_CLASS3_HDR_BYTES, "the header the offload manager passes");
  wlan_mgmt_class3_hdr h;
  memcpy(&h, hdr, sizeof h);
  wlan_mgmt_send_deauth_to_unknown_sta(&h);
}
const offldmgr_dev_ops kOffldmgrDevOps = {offldmgr_stats, wlan_mgmt_tx_get_pending_cnt, wlan_coex_wow_state_notify,
                                          offldmgr_deauth_stranger,  wlan_mgmt_is_conn_mgmt_frame,
                                          wlan_mgmt_rx_diag_log_fill};

bool arena_has_room(uint32_t arena, uint64_t bytes) {
  const cmnos_allocram_arena* a = cmnos_allocram_get_arena(arena);
  return a && a->current && bytes <= cmnos_allocram_room(arena);
}
}  // namespace

pool_ctxt* wlan_dev_pool(uint32_t n, uint32_t size, uint32_t flags, bool* fail) {
  if (!n || *fail) return nullptr;
  // A node holds the pool's 32-bit link word: at least 4 bytes, 4-aligned
  // (a host-sized record, such as a filter program, may be any length).
  size = size < POOL_MIN_NODE_SIZE ? POOL_MIN_NODE_SIZE : (size + 3) & ~3u;
  pool_ctxt* pool = pool_init_proxy_base_no_assert(size, n, flags);
  if (!pool) {
    WLAN_MSG(MSG_LEGACY_ERROR, "module init: no room for a pool of %u x %u bytes", n, size);
    *fail = true;
  }
  return pool;
}

void* wlan_dev_block(uint32_t size, uint32_t arena, bool* fail) {
  if (*fail) return nullptr;
  void* p = cmnos_allocram_base(arena | CMNOS_ALLOCRAM_NO_ASSERT, size);
  if (!p) {
    WLAN_MSG(MSG_LEGACY_ERROR, "module init: no block of %u bytes in arena %u", size, arena);
    *fail = true;
  }
  return p;
}

namespace {
// The general-arena bytes the records made below without a room check take
// (the scan scheduler's histories and pool, the statistics, channel
// prediction, the machines of fixed size: about 35 KB, with a margin):
// records that may be refused (pools and blocks sized by host counts) leave
// them this much, so a configuration too large for the arena ends in a
// refusal, never in an allocation assert.
constexpr uint32_t kFixedRecordReserve = 48 * 1024;

int module_init_steps(wlan_dev* d);
}  // namespace

int wlan_dev_module_init(wlan_dev* d) {
  cmnos_allocram_set_reserve(CMNOS_ARENA_GENERAL, kFixedRecordReserve);
  const int rc = module_init_steps(d);
  cmnos_allocram_set_reserve(CMNOS_ARENA_GENERAL, 0);
  return rc;
}

namespace {
int module_init_steps(wlan_dev* d) {
  wlan_dev_module_blocks& b = g_wlan_dev_module_blocks;
  bool fail = false;
  const uint32_t V = d->vdev_count, M = d->mac_count, P = d->peer_rows, O = d->cfg.offload_vdevs;
  const uint32_t G = CMNOS_ARENA_GENERAL;

  // The wake-on-WLAN context first: the modules below register with its
  // notification list.
  b.wow = _wow_pdev_init(d);
  for (uint32_t m = 0; m < d->mac_count && m < WAL_MAX_MACS; ++m)
    if (d->wal_devs[m]) (void)wal_pdev_register_event_handler(d->wal_devs[m], _wow_pdev_evt_handler, b.wow, WOW_PDEV_EVT);
  // Beacon module, station power save, the arbiter, SMPS.
  if (wlan_beacon_module_init(d) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "module init: no room for the beacon module");
    return -1;
  }
  b.ps_sta = wlan_ps_sta_module_init(d, V);
  b.ps_ap = wlan_ps_ap_module_init(d, V);
  wlan_kpower_register_dev_ops(&kKpowerDevOps);
  wlan_ps_sta_register_dev_ops(&kPsStaDevOps);
  b.pm_arbiter = wlan_pm_arbiter_module_init(d, P + 8 * (V + M));
  b.smps = b.pm_arbiter ? wlan_smps_module_init(d, V) : nullptr;
  if (!b.ps_sta || (V && !b.ps_ap) || !b.pm_arbiter || !b.smps) {
    WLAN_MSG(MSG_LEGACY_ERROR, "module init: no room for power save, the arbiter or SMPS");
    return -1;
  }
  // Resource manager, ranging, beacon filter, wake-on-WLAN, group-key offload.
  b.resmgr = resmgr_init(d, V);
  if (!b.resmgr) {
    WLAN_MSG(MSG_LEGACY_ERROR, "module init: no room for the resource manager");
    return -1;
  }
  b.rtt = wlan_rtt_enable(d);
  b.beacon_filter = beacon_filter_init(d);
  beacon_filter_register_diag_log([](wlan_vdev* v, const uint8_t* f, uint32_t len, uint32_t rx_mhz, uint32_t rssi) {
    wlan_mgmt_diag_log_pkt(WLAN_MGMT_DIAG_KIND_RX, v, wlan_frame_chan_num(f, len, rx_mhz), rssi, f, len);
  });
  b.wow_data = wow_data_pdev_init(d);
  wlan_wow_register_notif_handler(d, wlan_wow_mgmt_notif_handler, d);
  b.gtk = wlan_gtk_offload_init(d, cfg(d, 0x70));
  // The scan scheduler, which the later scan handlers register with.
  if (wlan_scan_sch_init(&b.scan_sch, d, cfg(d, 0x3c), WLAN_SCAN_SCH_N, 0) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "module init: no scan scheduler");
    return -1;
  }
  // The tbd callback table, answering each MAC's transmit lifetime;
  // channel prediction beside the scheduler.
  tbd_init(d);
  if (wlan_ch_prediction_init() != 0) return -1;
  // Beacon-miss offload, when cfg 0x40 is non-zero.
  if (const uint32_t n = cfg(d, 0x40)) {
    b.bmiss[0] = wlan_dev_pool(n, sizeof(wlan_bmiss_offload_ctx), POOL_FLAGS, &fail);
    b.bmiss[1] = wlan_dev_pool(8 * n, sizeof(wlan_bmiss_client), POOL_FLAGS, &fail);
    b.bmiss_hist = (uint8_t*)wlan_dev_block(WLAN_BMISS_HIST_BYTES, G, &fail);
    b.bmiss_hist_next = 0;
    b.bmiss_hist_size = WLAN_BMISS_HIST_SIZE;
    b.bmiss[2] = wlan_dev_pool(n, E, POOL_FLAGS, &fail);
    b.bmiss[3] = wlan_dev_pool(6 * n, E, POOL_FLAGS, &fail);
  }
  wlan_bmiss_offload_module_init(d, b.bmiss[0], b.bmiss[1], b.bmiss_hist, b.bmiss_hist ? b.bmiss_hist_size : 0);
  // The channel-switch offload's per-vdev contexts, and its vdev pause.
  if (wlan_csa_offload_init(d, O ? O : V) != 0) return -1;
  wlan_csa_offload_register_dev_ops(&kCsaDevOps);
  // The beacon-RSSI monitor: one context per vdev.
  d->brssi_mon = brssi_mon_module_init(d, V);
  // One record per MAC, each also kept in its MAC context.
  b.mac_recs = (wlan_dev_mac_rec*)wlan_dev_block(M * sizeof(wlan_dev_mac_rec), G, &fail);
  if (fail) return -1;
  for (uint32_t m = 0; m < M; ++m) {
    b.mac_recs[m] = {d->pdev[m], b.mac_recs, 0};
    d->pdev[m]->mac_rec = &b.mac_recs[m];
  }
  // Partial power save: per MAC a record with its map, when V is non-zero.
  if (V) {
    b.pps = wlan_dev_pool(V, (uint32_t)sizeof(wlan_pps_vdev), POOL_FLAGS, &fail);
    b.pps_macs = (wlan_pps_mac_rec*)wlan_dev_block(M * sizeof(wlan_pps_mac_rec), G, &fail);
    if (fail) return -1;
    for (uint32_t m = 0; m < M; ++m) {
      wlan_pps_mac_rec& r = b.pps_macs[m];
      r.pdev = d->pdev[m];
      r.owner = &b.pps;
      r.pool = b.pps;
      memset(r.map, 0xff, sizeof r.map);
      r.map[0] = 0;
      r.state = WLAN_PPS_STATE_INIT;
      r.wal_block[1] = WLAN_PPS_WAL_WORD;
      d->pdev[m]->pps = &r;
      wal_pdev_register_event_handler(d->pdev[m]->wal, wlan_pps_early_clear_evaluate, &r, WLAN_PPS_EVENT_MASK_A);
    }
  }
  // The byte-code packet filter: its message handler always, its
  // context unless cfg 0xd0 is 0xffffffff or O is 0.
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WLAN_BPF_OFFLOAD_MSG, wlan_bpf_notify_msg_hdlr);
  wlan_bpf_offload_pdev_init(d, nullptr, nullptr, 0, nullptr);
  if (cfg(d, 0xd0) != SKIP && O) {
    uint32_t size = cfg(d, 0xd0);
    if (size == 0 || size > WLAN_BPF_PROGRAM_MAX) size = WLAN_BPF_PROGRAM_MAX;
    const uint32_t c = O < 2 ? O : 2;
    wlan_bpf_ctxt* x = (wlan_bpf_ctxt*)wlan_dev_block(sizeof(wlan_bpf_ctxt), G, &fail);
    if (fail) return -1;
    x->value = 4;
    x->dev = d;
    x->filters = wlan_dev_pool(c, E > sizeof(wlan_bpf_vdev_ctx) ? E : (uint32_t)sizeof(wlan_bpf_vdev_ctx), POOL_FLAGS, &fail);
    x->programs = wlan_dev_pool(c, size, POOL_FLAGS, &fail);
    x->program_size = size;
    // The work buffer comes from arena 1 when the platform made it.
    bool no_large = false;
    x->work = (uint8_t*)wlan_dev_block(WLAN_BPF_WORK_BYTES, CMNOS_ARENA_LARGE, &no_large);
    if (!x->work) x->work = (uint8_t*)wlan_dev_block(WLAN_BPF_WORK_BYTES, G, &fail);
    b.bpf = x;
    uint8_t* readout = (uint8_t*)wlan_dev_block(WLAN_BPF_READOUT_REC_BYTES, G, &fail);
    if (!fail) wlan_bpf_offload_pdev_init(d, x->filters, x->programs, size, readout);
  }
  if (fail) return -1;
  // Voltage corner, partial power save per MAC.
  for (uint32_t m = 0; m < M; ++m) wlan_pdev_update_voltage_corner(d, m);
  for (uint32_t m = 0; m < M; ++m) {
    if (b.pps_macs) b.pps_macs[m].arbiter = WLAN_PPS_ARBITER;
    wlan_pps_update(static_cast<wlan_pps_mac_rec*>(d->pdev[m]->pps), WLAN_PPS_MAC_VALUE);
    wal_pdev_register_event_handler(d->pdev[m]->wal, wlan_pps_early_clear_evaluate, d->pdev[m]->pps,
                                    WLAN_PPS_EVENT_MASK_B);
  }
  // Chainmask override, roaming, supplicant, low-power scan relay, link statistics.
  wlan_chainmask_ovrd_init(d, b.resmgr);
  wlan_roam_dev_register(&kRoamDevOps);
  b.roam = wlan_roam_module_init(wlan_dev_vdev_slots(d), d, b.scan_sch);
  wlan_suppl_dev_register(&kSupplDevOps);
  b.suppl = wlan_suppl_module_init(d);
  b.lpi = wlan_lpi_init(d);
  if (!b.lpi) return -1;
  // The statistics context and its channel records take general-arena
  // memory that an allocation failure would make fatal: without room for
  // them the set-up stops here like the other blocks.
  if (!arena_has_room(CMNOS_ARENA_GENERAL, sizeof(wlan_stats_ctx) +
                                               sizeof(wlan_ll_chan) * WLAN_LL_MAX_CHANNELS * WAL_MAX_MACS +
                                               2ull * cmnos_allocram_get_arena(CMNOS_ARENA_GENERAL)->quantum))
    return -1;
  wlan_stats_init(d);
  offldmgr_dev_register(&kOffldmgrDevOps);
  // Network-list offload, coexistence.
  b.nlo = wlan_nlo_init(d);
  if (!b.nlo) return -1;
  wlan_coex_init(d);
  // ARP/NS offload (O) and PMF offload (V), each with its device block.
  b.arp_ns_block = wlan_dev_block(WLAN_MODULE_BLOCK_BYTES, G, &fail);
  b.arp_ns_one = wlan_dev_pool(1, E, POOL_FLAGS, &fail);
  b.arp_ns = wlan_dev_pool(O, E, POOL_FLAGS, &fail);
  b.pmf_block = wlan_dev_block(WLAN_MODULE_BLOCK_BYTES, G, &fail);
  b.pmf_one = wlan_dev_pool(1, E, POOL_FLAGS, &fail);
  b.pmf = wlan_dev_pool(V, sizeof(wlan_pmf_offload_ctx), POOL_FLAGS, &fail);
  wlan_pmf_offload_init(b.pmf);
  b.keymgmt = wlan_dev_pool(V * (WLAN_KEYMGMT_KEY_INDEX_MAX + 1), sizeof(keymgmt_key_entry), POOL_FLAGS, &fail);
  wlan_keymgmt_init(b.keymgmt);
  // Packet filter, unless cfg 0xf8 is 0xffffffff.
  if (cfg(d, 0xf8) != SKIP) {
    uint32_t n = cfg(d, 0xf8);
    if (n == 0 || n > WLAN_PKT_FILTER_MAX) n = WLAN_PKT_FILTER_MAX;
    b.pkt_filter_count = n;
    b.pkt_filter_table =
        (uint8_t*)wlan_dev_block(sizeof(wlan_pkt_filter_table) + n * sizeof(wlan_pkt_filter_entry), G, &fail);
    b.pkt_filter = wlan_dev_pool(O, sizeof(wlan_pkt_filter_vdev_ctx), POOL_FLAGS, &fail);
    if (b.pkt_filter_table && b.pkt_filter) {
      auto* t = reinterpret_cast<wlan_pkt_filter_table*>(b.pkt_filter_table);
      wlan_pkt_filter_table_init(t, reinterpret_cast<wlan_pkt_filter_entry*>(t + 1), n, b.pkt_filter);
    }
  } else {
    wlan_pkt_filter_table_init(nullptr, nullptr, 0, nullptr);
  }
  // Multicast address filter: cfg 0x50 entries (none when 0, at most 256).
  {
    uint32_t n = cfg(d, 0x50);
    if (n == SKIP) n = 0;
    if (n > WLAN_MCAST_ENTRIES_MAX) n = WLAN_MCAST_ENTRIES_MAX;
    auto* t = n ? (wlan_mcast_filter_table*)wlan_dev_block(
                      sizeof(wlan_mcast_filter_table) + n * sizeof(wlan_mcast_filter_entry), G, &fail)
                : nullptr;
    wlan_mcast_filter_offload_init(t, t ? reinterpret_cast<wlan_mcast_filter_entry*>(t + 1) : nullptr, t ? n : 0);
  }
  // OBSS scan offload.
  b.obss = wlan_obss_scan_offload_init(d, static_cast<wlan_scan_sch_ctxt*>(b.scan_sch));
  if (!b.obss) fail = true;
  if (fail) return -1;
  // TDLS, when cfg 0x7c is non-zero.
  if (const uint32_t t = cfg(d, 0x7c)) {
    // The instances, their peer tables (cfg 0x80 rows each) and the
    // off-channel contexts, in this order.
    b.tdls[0] = wlan_tdls_pool_init(sizeof(wlan_tdls_instance), t);
    b.tdls[1] = cfg(d, 0x80) ? wlan_tdls_pool_init(cfg(d, 0x80) * sizeof(wlan_tdls_peer_entry), t)
                             : wlan_tdls_pool_init(0, 0);
    b.tdls[2] = wlan_tdls_pool_init(E, WLAN_TDLS_POOL);
    if (!b.tdls[0] || (cfg(d, 0x80) && !b.tdls[1]) || !b.tdls[2]) fail = true;
    WLAN_LOG("TDLS: %u peers, %u, %u", t, cfg(d, 0x80), cfg(d, 0x98));
    wlan_thread_msg_handler_register_var_len_buf(WLAN_TDLS_MSG, wlan_tdls_msg_handler);
    wlan_tdls_dev_register(&kTdlsDevOps);
    if (wlan_unit_test_register(WLAN_TDLS_UT_MODULE, wlan_tdls_unit_test) != 0)
      WLAN_MSG(MSG_LEGACY_ERROR, "TDLS: unit-test module %u not registered", WLAN_TDLS_UT_MODULE);
  }
  if (fail) return -1;
  // Reliable multicast; a holder from arena 1 (left empty without
  // one); link-speed estimate; NAN.
  b.rmc = wlan_rmc_init(d);
  {
    bool none = false;
    b.holder = wlan_dev_block(WLAN_MODULE_BLOCK_BYTES, CMNOS_ARENA_LARGE, &none);
    b.holder_work = wlan_dev_block(WLAN_MODULE_BLOCK_BYTES, CMNOS_ARENA_LARGE, &none);
    if (none) {
      WLAN_MSG(MSG_LEGACY_HIGH, "module init: no arena-1 holder, its slot stays empty");
      b.holder = b.holder_work = nullptr;
    }
  }
  wlan_est_linkspeed_init(d);
  NAN_Init(d);
  // Extended scan, ANQP offload, the sensor-report relay (with a vdev).
  wlan_extscan_init(d);
  b.extscan = xbk_ctx();
  _WMI_RegisterDispatchTable(&wlan_anqp_offload_dispatch_table);
  _WMI_RegisterDispatchTable(&wlan_wlm_dispatch_table);
  if (wlan_anqp_offload_init(d) != 0) return -1;
  b.anqp = wlan_anqp_get_ctx();
  if (V > 0) wlan_mawc_init(d);
  // A chunk buffer (32 chunks of 32 bytes) and three 16-bit fields.
  if (!arena_has_room(G, sizeof(buf_chunk) + 2048)) return -1;
  b.chunk = buf_chunk_create();
  for (uint16_t& w : b.chunk_words) w = 255;
  // The frame builders keep the host's elements in it.
  wlan_frmgen_init(d, b.chunk);
  // Traffic monitor (O must be non-zero in its low 16 bits).
  if (wlan_traffic_mon_init(d) != 0) return -1;
  // A device block with pools of 64 and 5; the supplicant's authentication block.
  b.block37 = (uint8_t*)wlan_dev_block(WLAN_MODULE_BLOCK_BYTES, G, &fail);
  b.pool64 = wlan_dev_pool(64, E, POOL_FLAGS, &fail);
  b.pool5 = wlan_dev_pool(5, E, POOL_FLAGS, &fail);
  if (fail) return -1;
  b.auth_block = (uint8_t*)suppl_mem_alloc(WLAN_AUTH_BLOCK_BYTES);
  if (!b.auth_block) return -1;
  // BSS-transition offload.
  b.btm = _wlan_btm_ofld_init(d);
  if (!b.btm) return -1;
  // Latency manager: V must be non-zero.
  if (!V) cmnos_assert("wlan_wlm", "_wlan_wlm_pdev_init", __LINE__);
  b.wlm[0] = wlan_dev_pool(V, sizeof(wlan_wlm_vdev_rec), POOL_FLAGS, &fail);
  b.wlm[1] = wlan_dev_pool(WLAN_WLM_CLIENTS_PER_VDEV * V, sizeof(wlan_wlm_client), POOL_FLAGS, &fail);
  if (!fail && !_wlan_wlm_pdev_init(d, b.wlm[0], b.wlm[1])) return -1;
  // TWT station.
  b.twt = (uint8_t*)wlan_dev_block(WLAN_MODULE_BLOCK_BYTES, G, &fail);
  // The station contexts (5) and the sessions (40) are the TWT module's own pools.
  b.twt_work = (uint8_t*)wlan_dev_block(WLAN_MODULE_BLOCK_BYTES, G, &fail);
  b.twt_one = wlan_dev_pool(1, E, POOL_FLAGS, &fail);
  if (fail) return -1;
  if (!wlan_twt_module_init(d)) return -1;
  // Thermal manager per MAC.
  for (uint32_t m = 0; m < M; ++m) wlan_thermal_pdev_init(d->pdev[m]);
  return 0;
}
}  // namespace
