// WMI init (0x1): the host's resource configuration is checked, copied and
// its derived values computed; the device initialisation runs; the ready
// event carries its status and the firmware's ABI version; the cold-boot
// calibration data follows as event 0x401f.
//
// Every count the host sends that sizes a slot table, a peer table or a
// pool is bounded before use: a configuration outside the bounds gets a
// ready event with a failure status before anything is attached. A second
// init is refused (the initialisation would re-install handlers into
// occupied slots).
#include <string.h>

#include "buf/buf_pool.h"
#include "buf/wlan_buf.h"
#include "coex/upper/coex_api.h"
#include "hostif/htt/htt_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_fw_config.h"
#include "os/wlan_log.h"
#include "resmgr/scan/scan_api.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wal/datapath/rx/wal_rx_ring.h"
#include "wlan/offload/p2p/p2p_main.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_init.h"
#include "wlan/device/wlan_init_cfg.h"
#include "wlan/device/wlan_dev_modules.h"
#include "wlan/device/wlan_mgmt.h"
#include "wlan/device/wlan_wls.h"
#include "os/cmnos_thread_msg.h"
#include "os/module_id_map.h"
#include "os/timeout_detect.h"
#include "resmgr/resmgr_api.h"
#include "wlan/conn/conn_api.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/offload_api.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/power/power_api.h"
#include "wlan/device/wlan_dev_api.h"
#include "wal/core/zn_wal_soc_dev.h"

CMNOS_ASSERT_FILE("wlan_init_cmd");

namespace {
constexpr uint32_t WLAN_READY_POOL_FLAGS = 0x109;
constexpr uint32_t WLAN_CFG_BTO = 0x84;           // beacon-offload vdev count
constexpr uint32_t WLAN_CFG_SLOTS = 0x88;         // slot count
constexpr uint32_t WLAN_DEV_EVENT_MASK = 0x2002e2;
constexpr uint32_t WLAN_TXBF_EVENT_MASK = 0x80000;
constexpr uint32_t WLAN_DEV_EVENT_FATAL_A = 0x20, WLAN_DEV_EVENT_FATAL_B = 0x40;  // must never reach the device
constexpr uint32_t WLAN_ABI_VERSION_0 = 0x1000000;
constexpr uint32_t WLAN_ABI_VERSION_1 = 0x510;
constexpr char WLAN_ABI_NAMESPACE[] = "VTR_ML";
constexpr uint32_t WLAN_CAL_EVT_LEN = 1144;
constexpr uint32_t WLAN_CAL_DATA_LEN = 1128;
constexpr uint32_t WLAN_CAL_EXPORT_BYTES = 1500;
constexpr uint32_t WMITLV_TAG_COLD_BOOT_CAL_DATA = 0x318;
constexpr uint32_t WMI_PDEV_COLD_BOOT_CAL_DATA_EVENTID = 0x401f;

constexpr uint32_t WLAN_RX_RING_BUF_BYTES = 2112;
constexpr uint32_t WLAN_RX_RING_STATUS_WORDS = 27;  // the components start 27 words into a buffer

// Receive ring r draws from buffer-pool interface `pool`, configured by
// entry `cfg_entry` of the buffer table.
struct wlan_rx_ring_pool {
  uint32_t pool;
  uint32_t cfg_entry;
};
constexpr wlan_rx_ring_pool wlan_rx_ring_pools[WAL_RX_RINGS_MAX] = {
    {BUF_POOL_INTF_MAC0, WLAN_BUF_CFG_MAC0},
    {BUF_POOL_INTF_MAC1, WLAN_BUF_CFG_MAC1},
};

// Receive buffer dispatch: each host-buffer ring of the lower MAC is set up
// and its pool interface bound to the MAC buffer dispatcher, which fills
// the ring at once; a configured spare pool gets interface 4. Rings serve
// the MAC buffer types the buffer layer made (one per MAC), and a ring
// whose entry has no buffers is left alone (a count of 0 would configure
// the interface with a wrapped minimum).
void wlandev_rx_buf_dispatch_init(wlan_dev* d) {
  wal_rx_ring_ctxt* rx = wal_rx_ring_get_ctxt();
  if (!rx) return;
  const uint8_t bto = (uint8_t)d->cfg.words[WLAN_CFG_BTO / 4];
  rx->bcn_offload_vdevs = (uint16_t)(bto | bto << 8);
  auto* cfg = (uint16_t*)wal_get_mac_core_config_param(WAL_MAC_CORE_CFG_BUF_BLOCK, 0);
  uint32_t rings = rx->ring_count < WAL_RX_RINGS_MAX ? rx->ring_count : WAL_RX_RINGS_MAX;
  if (cfg) {
    const uint32_t types = g_wlan_buf_ctxt ? g_wlan_buf_ctxt->mac_types : 0;
    for (uint32_t r = 0; r < rings && r < types && r < d->mac_count; ++r) {
      uint16_t* e = cfg + wlan_rx_ring_pools[r].cfg_entry * WLAN_BUF_CFG_ENTRY_HALVES;
      if (!e[BUF_POOL_CFG_COUNT]) continue;
      rx->ring[r] = wal_rx_ring_setup(d->pdev[r]->wal, WAL_RX_RING_LOCAL, WLAN_RX_RING_BUF_BYTES,
                                      WLAN_RX_RING_STATUS_WORDS, nullptr, nullptr, e[BUF_POOL_CFG_COUNT]);
      if (!rx->ring[r]) {
        WLAN_MSG(MSG_LEGACY_ERROR, "wlandev_ready: receive ring %u not set up", r);
        continue;
      }
      wlan_buf_set_mac_rx_ring(r, rx->ring[r], wal_rx_ring_reque_buffers);
      buf_pool_set_dispatcher(wlan_rx_ring_pools[r].pool, wlan_buf_mac_buffer_dispatcher, e, 1);
    }
    uint16_t* spare = cfg + WLAN_BUF_CFG_SPARE * WLAN_BUF_CFG_ENTRY_HALVES;
    if (spare[BUF_POOL_CFG_COUNT]) buf_pool_set_dispatcher(BUF_POOL_INTF_SPARE, wlan_buf_spare_dispatcher, spare, 1);
  }
  for (uint32_t r = 0; r < rings; ++r) rx->return_hook[r] = wlan_buf_rx_chain_free;
}

// TLV positions of the init command's descriptor row.
enum : uint32_t { INIT_TLV_FIXED = 0, INIT_TLV_RES_CFG = 1, INIT_TLV_HW_MODE = 3, INIT_TLV_B2M = 4 };

// The event's own buffer: HTC and WMI header room, then the payload. The
// copy engine reads it, so it comes from memory the host reaches (arena 1
// when the platform made it, as the extended service-ready buffer does).
constexpr uint32_t WLAN_CAL_EVT_BUF_BYTES = WMI_EVT_BUF_HDR_ROOM + WLAN_CAL_EVT_LEN;
WLAN_BSS uint8_t* wlan_cal_evt_buf;
uint8_t* cal_evt_buf() {
  if (!wlan_cal_evt_buf)
    wlan_cal_evt_buf =
        (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_LARGE | CMNOS_ALLOCRAM_NO_ASSERT, WLAN_CAL_EVT_BUF_BYTES);
  if (!wlan_cal_evt_buf)
    wlan_cal_evt_buf =
        (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, WLAN_CAL_EVT_BUF_BYTES);
  return wlan_cal_evt_buf;
}
void wlan_cal_evt_release(void*) {}
}  // namespace

// The calibration database's export buffer (1500 bytes), the platform's
// CalDBToHost record: the cold-boot calibration of driver mode 5 fills it,
// and the mission start that follows sends it to the host in the
// calibration data event. It stands for host-shared memory, so it is kept
// across the restart of the stack between the two (zero at process start).
WLAN_PERSIST uint8_t wlan_cal_export_buf[WLAN_CAL_EXPORT_BYTES];

int wlan_cold_boot_cal_data_event(void) {
  WLAN_LOG("CalDBToHost bufSize:%d MaxSize:%d *bufptr:%u", WLAN_CAL_DATA_LEN, WLAN_CAL_EXPORT_BYTES,
           (uint32_t)(uintptr_t)wlan_cal_export_buf);
  // 1144 bytes do not fit a pooled buffer (372 at most): the event goes as
  // a class-0 event from its own buffer.
  uint8_t* buf = cal_evt_buf();
  wmi_event_buf* ev = buf ? _WMI_AllocEvent(WMI_EVT_CLASS0, WLAN_CAL_EVT_LEN) : nullptr;
  int status = 0;
  if (!ev) {
    status = 3;
  } else {
    uint8_t* p = buf + WMI_EVT_BUF_HDR_ROOM;
    wmi_event_set_class0(ev, p, wlan_cal_evt_release, nullptr);
    wmi_tlv_writer w = {p, WLAN_CAL_EVT_LEN};
    w.tlv(WMITLV_TAG_COLD_BOOT_CAL_DATA, 8);
    w.u32(WLAN_CAL_DATA_LEN);
    w.u32(0);
    w.tlv(WMITLV_TAG_ARRAY_BYTE, WLAN_CAL_DATA_LEN);
    w.bytes(wlan_cal_export_buf, WLAN_CAL_DATA_LEN);
    wmi_event_send_or_free(ev, WMI_PDEV_COLD_BOOT_CAL_DATA_EVENTID, WLAN_CAL_EVT_LEN);
  }
  WLAN_LOG("wlan_cold_boot_cal_data_event() status=%d (0: success)", status);
  return status;
}

// The device's handler of lower-MAC device events (mask 0x2002e2).
void wlandev_pdev_event_handler(void*, wal_pdev_event* event, void*) {
  if (!event) cmnos_assert("wlan_dev", "wlandev_pdev_event_handler", __LINE__);
  uint32_t bit;
  memcpy(&bit, event, sizeof bit);
  if (bit == WLAN_DEV_EVENT_FATAL_A || bit == WLAN_DEV_EVENT_FATAL_B)
    cmnos_assert("wlan_dev", "wlandev_pdev_event_handler", __LINE__);
  // The power-state (0x200) and pre-calibration (0x200000) events need the
  // HIF power operation and the channel-change calibration times, which the
  // layers below do not offer yet.
  WLAN_MSG(MSG_LEGACY_HIGH, "wlandev_pdev_event_handler: event 0x%x", bit);
}

int wlandev_ready(wlan_dev* d, int32_t hw_mode, const uint32_t (*b2m)[3], uint32_t b2m_count) {
  wlan_dev_module_blocks& b = g_wlan_dev_module_blocks;
  bool fail = false;
  const uint32_t V = d->vdev_count, M = d->mac_count, O = d->cfg.offload_vdevs;
  // Timeout detection and the module-id map.
  timeout_detect_init();
  timeout_detect_register();
  module_id_map_init();
  // The vdev module and the lower MAC.
  if (wlan_vdev_module_init(d, hw_mode, b2m, b2m_count) != 0) return WLAN_INIT_NO_MEMORY;
  // The BSS module: one entry per vdev.
  d->bss_pool = wlan_dev_pool(V, WLAN_INIT_ENTRY_BYTES, WLAN_READY_POOL_FLAGS, &fail);
  if (fail) return WLAN_INIT_NO_MEMORY;
  // Rate control.
  const int rc = RATE_PdevInit(d, d->vdev_count, d->peer_rows, 0, d->wal_devs, M < WAL_MAX_MACS ? M : WAL_MAX_MACS);
  if (rc != 0) return rc;
  // The HTT paths and the offload manager.
  if (mac_core_init_htt_tgt_ctrl_data_init(0) != 0) return WLAN_INIT_NO_MEMORY;
  _offldmgr_init(d);
  // Receive buffer dispatch.
  wlandev_rx_buf_dispatch_init(d);
  // The module initialisation sequence.
  if (wlan_dev_module_init(d) != 0) return WLAN_INIT_NO_MEMORY;
  // The management-frame block; P2P and its services.
  wlan_mgmt_txrx_init(d);
  p2p_init(d);
  wlan_pdev_register_wmi_service(d, 22);
  wlan_pdev_register_wmi_service(d, 50);
  // The coexistence table; the beacon-template offload pools, when cfg 0x84 is non-zero.
  _WMI_RegisterDispatchTable(&wlan_coex_wmi_dispatch_table);
  wlan_beacon_tx_offload_register_delete_conf(wlan_vdev_delete_conf_msg_hdlr);
  if (wlan_beacon_tx_offload_init(d, d->cfg.words[WLAN_CFG_BTO / 4]) != 0) fail = true;
  // The AP quiet element (V), the device's per-vdev pool and the
  // channel-switch offload's (O each).
  b.quiet_ie = wlan_dev_pool(V, WLAN_INIT_ENTRY_BYTES, WLAN_READY_POOL_FLAGS, &fail);
  b.offload_vdev_pool = wlan_dev_pool(O, WLAN_INIT_ENTRY_BYTES, WLAN_READY_POOL_FLAGS, &fail);
  b.csa = wlan_dev_pool(O, WLAN_INIT_ENTRY_BYTES, WLAN_READY_POOL_FLAGS, &fail);
  // The keep-alive slots of the ARP/NS offload, each with its second byte 1.
  if (const uint32_t n = d->cfg.keepalive_slots) {
    b.keepalive = (uint8_t*)wlan_dev_block(n * WLAN_KEEPALIVE_ENTRY_BYTES, CMNOS_ARENA_GENERAL, &fail);
    for (uint32_t i = 0; b.keepalive && i < n; ++i) b.keepalive[i * WLAN_KEEPALIVE_ENTRY_BYTES + 1] = 1;
    b.keepalive_count = n;
  }
  if (fail) return WLAN_INIT_NO_MEMORY;
  // Per MAC: initialised, the device's event handler, the scan module's
  // channel-event dispatcher (cleared) as a hook of the lower-MAC device
  // when the scan scheduler holds one, the beamforming hooks.
  for (uint32_t m = 0; m < M; ++m) {
    wlan_pdev* p = d->pdev[m];
    p->initialised = 1;
    if (wal_pdev_register_event_handler(p->wal, wlandev_pdev_event_handler, p, WLAN_DEV_EVENT_MASK) != 0)
      cmnos_assert("wlan_init_cmd", "wlandev_ready", __LINE__);
    if (wlan_scan_chan_evt_dispatcher* cd = wlan_scan_get_chan_evt_dispatcher(b.scan_sch, m)) {
      memset(cd->clients, 0, sizeof cd->clients);
      wal_pdev_set_hook(p->wal, WAL_PDEV_HOOK_CHAN_EVENT, wlan_scan_chan_evt_dispatch, cd);
    }
    wal_pdev_set_hook(p->wal, WAL_PDEV_HOOK_TXBF_CAPTURE, wlan_txbf_capture_h_handler, p);
    wal_pdev_register_event_handler(p->wal, wlan_txbf_wal_pdev_evt_handler, p, WLAN_TXBF_EVENT_MASK);
  }
  // Fixed byte values of the device record.
  d->byte_100 = 100;
  d->byte_40 = 40;
  // The slot table of cfg 0x88: first byte 1, last byte 0.
  if (const uint32_t n = d->cfg.words[WLAN_CFG_SLOTS / 4]) {
    b.slots = (uint8_t*)wlan_dev_block(n * WLAN_SLOT_ENTRY_BYTES, CMNOS_ARENA_GENERAL, &fail);
    for (uint32_t i = 0; b.slots && i < n; ++i) b.slots[i * WLAN_SLOT_ENTRY_BYTES] = 1;
    b.slot_count = n;
  }
  // A lower-MAC SoC block, when the SoC is attached.
  if (d->wal_devs[0]) b.soc_block = (uint8_t*)wlan_dev_block(WLAN_MODULE_BLOCK_BYTES, CMNOS_ARENA_GENERAL, &fail);
  if (fail) return WLAN_INIT_NO_MEMORY;
  // Enhanced green AP and its message handler.
  wlan_egap_init(d);
  wlan_thread_msg_handler_register_var_len_buf(WLAN_EGAP_MSG, wlan_egap_msg_handler);
  // The chain masks from every requestor.
  resmgr_chmgr_submit_request(static_cast<resmgr_ctxt*>(b.resmgr), RESMGR_CHMGR_TYPE_1, nullptr);
  return 0;
}

void dispatch_wlan_init_cmd(void*, uint32_t, void* tlvs, uint32_t) {
  wlan_dev* d = g_wlan_dev;
  if (!d) return;
  uint8_t version[24] = {};
  wlan_put_le32(version, WLAN_ABI_VERSION_0);
  wlan_put_le32(version + 4, WLAN_ABI_VERSION_1);
  memcpy(version + 8, WLAN_ABI_NAMESPACE, sizeof WLAN_ABI_NAMESPACE - 1);

  uint32_t status;
  bool first = false;
  if (d->init_done) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI init: a second init is refused");
    status = WLAN_INIT_REPEATED;
  } else {
    wlan_init_request req;
    status = wlan_init_parse(tlvs, d, &req);
    if (status == 0) {
      // Accepted: this is the one init; a refused one set nothing and the
      // host may send a corrected one.
      first = true;
      d->init_done = 1;
      wlan_init_apply(d, &req);
      const uint32_t (*b2m)[3] = req.b2m_count ? req.b2m : nullptr;
      status = (uint32_t)wlandev_ready(d, req.hw_mode, b2m, req.b2m_count);
      if (status != 0) {
        // A module ran out of memory part of the way: the modules after it
        // have no blocks, so no vdev slot may be reached by a later host
        // command. The host hears the status and restarts the firmware.
        WLAN_MSG(MSG_LEGACY_ERROR, "WMI init: device set-up failed (%u), no vdevs kept", status);
        d->vdev_count = 0;
        memset(d->vdevs, 0, sizeof d->vdevs);
      }
      d->host_mode_low = (uint8_t)d->cfg.mode_byte;
      // The initial regulatory rules of each MAC.
      if (status == 0)
        for (uint32_t m = 0; m < d->mac_count; ++m) wlan_regdb_offload_apply_initial(m);
    } else {
      WLAN_MSG(MSG_LEGACY_ERROR, "WMI init: resource configuration refused (%u)", status);
    }
    // The host's version against ours, field by field.
    const wmitlv_array_entry* fx = wmitlv_struc(tlvs, INIT_TLV_FIXED);
    if (fx && (wmitlv_word(fx, WMI_INIT_W_ABI_VERSION_0) != WLAN_ABI_VERSION_0 ||
               wmitlv_word(fx, WMI_INIT_W_ABI_VERSION_1) != WLAN_ABI_VERSION_1))
      WLAN_MSG(MSG_LEGACY_HIGH, "WMI init: host ABI %x.%x differs", wmitlv_word(fx, WMI_INIT_W_ABI_VERSION_0),
               wmitlv_word(fx, WMI_INIT_W_ABI_VERSION_1));
  }
  d->host_peers = d->cfg.host_peers;
  wlan_dev_wmi_info_update(d);
  _wmi_ready_event(d->mac_addr, nullptr, status, version);
  if (first) {
    wlan_cold_boot_cal_data_event();
    if (status == 0) wlan_wls_threads_start();
  }
}
