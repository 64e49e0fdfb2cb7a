// Management frames to the host.
//
// A received management frame that the offload manager's clients did not
// consume comes here (from the manager's thread-message 1 handler, on
// "WLAN RT"). The host filter decides by type and subtype whether the host
// wants the frame:
//   - data frames of subtypes 0 to 3 and extension frames go up, control
//     frames never; a null data frame from a sender that is no peer is dropped;
//   - association requests go up when addressed to a vdev that is up;
//     beacons and probe responses (40 bytes at least) when the host asked for
//     frames and a vdev in use passes every beacon or owns or broadcasts
//     address 1, or while NAN runs; the scan's OCE bookkeeping sees them all,
//     and FILS discovery frames too; ATIMs never;
//   - disassociations and deauthentications when a vdev is still coming up or
//     the frame names a vdev's BSS; a station vdev passes at most five
//     deauthentications a second on;
//   - action frames by their category (block ack never, public and vendor
//     frames to a station vdev or a P2P device; protected ones only from a
//     peer that negotiated management-frame protection);
//   - everything else when the host asked for management frames.
// A frame the filter refused on a vdev in forward-all mode goes up all the
// same, marked with status bit 0x40. A station's access point, heard in any
// of these frames, feeds the vdev's signal history. A frame for the host is sent as WMI
// event 0x7001: the 68-byte receive header, then the frame (without its
// FCS) in a byte array.
//
// Two kinds of receive status bypass the filter. A phy-error report (status
// flags bit 1) is beamforming feedback when its first word reads 0xBB, 2 in
// its top bytes (it goes to the beamforming store), is dropped with 0xBB, 1
// or 0xBB, 242, and otherwise goes to the host as event 0x4003 when the
// pdev reports phy errors (or the code asks for it) and a suspended host
// wants it. A frame the MAC captured for beamforming (status byte 67 bit 5)
// goes up as event 0x1e002 while the host asked for management frames and
// capture is on (beamforming sub-command 10), else it is dropped.
#include "wlan/offload/wlan_mgmt_rx_host.h"

#include <string.h>

#include "buf/buf_pool.h"
#include "buf/wlan_buf.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_bits.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_chan_freq.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/scan/wlan_scan.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/zn_wal_connection_pause.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "wal/core/zn_wal_vdev.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/conn/wlan_txbf.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/wlan_wow_enhance.h"

CMNOS_ASSERT_FILE("wlan_mgmt_rx_host");

namespace {

enum : uint32_t {
  FCS_BYTES = 4,
  MIN_RX_BYTES = 20,        // 19 bytes or fewer are dropped
  BCN_MIN_BYTES = 40,       // beacons and probe responses shorter than this are dropped
  HDR_BYTES = 24,
  SEQ_CTRL_OFF = 22, SEQ_NUM_SHIFT = 4,
  SEC_HDR_BYTES = 8,
  FC0_TYPE_SHIFT = 2, FC0_TYPE_BITS = 3,
  TYPE_MGMT = 0, TYPE_CTRL = 1, TYPE_DATA = 2, TYPE_EXT = 3,
  DATA_NO_PAYLOAD = 0x40,   // frame-control byte 0 bit of the null data subtypes
  FC1_PROTECTED = 0x40,
  ST_ASSOC_REQ = 0, ST_ASSOC_RESP = 1, ST_REASSOC_RESP = 3, ST_PROBE_REQ = 4, ST_PROBE_RESP = 5, ST_BEACON = 8,
  ST_ATIM = 9, ST_DISASSOC = 10, ST_DEAUTH = 12,
  ST_ACTION = 13, ST_ACTION_NOACK = 14,
  CAT_BLOCK_ACK = 3, CAT_PUBLIC = 4, CAT_VHT = 21, CAT_VENDOR = 127,
  PUB_FILS_DISCOVERY = 34,      // public action of a FILS discovery frame
  VHT_GID_MGMT = 1, VHT_GID_MIN_BYTES = 50,
  VHT_CBF = 0, VHT_CBF_MIN_BYTES = 25,
  // Group-id management body: category, action, the 8-byte membership
  // array (bit per group) and the 16-byte user-position array (2 bits per
  // group); groups 1 to 62 are the hardware's MU queues.
  GID_MEMBERSHIP_OFF = 2, GID_USER_POS_OFF = 10, GID_COUNT = 64, GID_FIRST_MU = 1, GID_LAST_MU = 62,
  GID_POS_BITS = 2, GID_POS_MASK = 3, GID_POS_NONE = 4,
  // VHT capability bit of an access point that sends MU PPDUs (MU beamformer).
  VHT_CAP_MU_BFER = 1u << 19,
  ST_CTRL_BRP = 4, ST_CTRL_NDPA = 5,   // control subtypes of beamforming
  PEER_STATE_ASSOC = 0x8000,    // top bit of the peer's state word: frames go up at once
  DEAUTH_FREE_COUNT = 5,        // deauthentications a station vdev passes without the rate check
  DEAUTH_WINDOW_US = 999999,
  STATUS_FWD_ALL = 0x40,
  // The receive error status bits the host is told of: CRC 0x01, decryption
  // 0x08, MIC 0x10, key-cache miss 0x20.
  STATUS_ERR_MASK = 0x39,
  BCN_TIMESTAMP_OFF = 24,       // the beacon's or probe response's timestamp, after the header
  RATE_KBPS_PER_MBPS = 1000,
  AIRTIME_US_PER_MS = 1024,
  CHAIN_NO_MEASUREMENT = 128,
  NOISE_FLOOR_DBM = 96,
  EVT_SLOTS = 8,
  SNR_KIND_MGMT = 0,
  EVT_ROOM = 12,                // in front of a class-0 payload
};
enum : uint32_t {
  // Phy-error code word bits that decide on a report.
  PHYERR_CODE_SUSPEND_OK = 1u << 2,   // reported to a suspended host
  PHYERR_CODE_ALWAYS = 1u << 24,      // reported whatever the pdev's switch; also to a suspended host
  PHYERR_CODE_FORCED = 1u << 26,      // reported whatever the pdev's switch
  // The first word of a report: 0xBB in its top byte, the kind in the next.
  REPORT_MARK = 0xbb, REPORT_KIND_CBF = 2, REPORT_KIND_DROP_A = 1, REPORT_KIND_DROP_B = 242,
  CBF_HDR_BYTES = 24,                  // the feedback report follows a 24-byte header
  CBF_OWN_ADDR = 4, CBF_BSS_ADDR = 10, // of our vdev and of its BSS, in that header
  // How long a stored feedback report stays valid (ms), single- and multi-user.
  CBF_SU_LIFE_MS = 30, CBF_MU_LIFE_MS = 30,
  PHYERR_LOG_LIMIT = 2036,             // the limit the length refusals log
};
constexpr uint32_t max_u32(uint32_t a, uint32_t b) { return a > b ? a : b; }
constexpr int32_t CHAIN_UNMEASURED = -128;   // a chain's signal byte without a measurement
constexpr uint32_t PHY_MODE_MASK = 0xffff;
// The largest event payload one WMI message carries.
constexpr uint32_t MAX_WMI_EVT_PAYLOAD = WMI_MAX_MSG_LEN - WMI_HDR_LEN;
static_assert(wmi_phyerr_event_len(WLAN_PHYERR_MAX_REPORT_BYTES) <= MAX_WMI_EVT_PAYLOAD,
              "the longest phy-error report fits one message");
static_assert(WLAN_MGMT_RX_MAX_HOST_BYTES + 1 <= MAX_WMI_EVT_PAYLOAD, "the longest 0x7001 fits one message");
// The largest event: a frame at the 0x7001 limit with the pad of the frame,
// the longest phy-error report or the longest captured frame.
constexpr uint32_t MAX_EVT_BYTES =
    max_u32(WLAN_MGMT_RX_MAX_HOST_BYTES + 4,
            max_u32(wmi_phyerr_event_len(WLAN_PHYERR_MAX_REPORT_BYTES), wmi_bf_capture_event_len(WLAN_BF_CAPTURE_MAX_BYTES)));

// The events' buffers: the transport reads them by DMA until it releases
// them, so they come from the device's memory at start, not from static data.
struct evt_slot {
  uint8_t busy;  // written with atomics: the release may come on the transport's thread
  uint8_t area[EVT_ROOM + MAX_EVT_BYTES];
};
WLAN_BSS evt_slot* g_evt_slots;

// Per vdev: deauthentications counted and the time of the last one passed on.
struct deauth_rec {
  uint32_t count;
  uint64_t last_us;
};
WLAN_BSS deauth_rec g_deauth[WLAN_MAX_VDEVS];

// The host's wish for management frames: the device's and each MAC's flag.
WLAN_BSS uint8_t g_fwd_dev;
WLAN_BSS uint8_t g_fwd_mac[WLAN_MGMT_RX_MACS];
WLAN_BSS uint32_t g_sent, g_dropped;
// The record of one diag log packet of a received frame ("WLAN RT" only).
alignas(4) WLAN_BSS uint8_t g_diag_rec[WLAN_MGMT_RX_LOG_HDR_BYTES + WLAN_MGMT_RX_LOG_FRAME_MAX];
// Beamforming control frames heard for one of our beamforming vdevs.
WLAN_BSS uint32_t g_ndpa_count, g_brp_count;

void slot_released(void* arg) {
  __atomic_store_n(&static_cast<evt_slot*>(arg)->busy, 0, __ATOMIC_RELEASE);
}
evt_slot* slot_take() {
  if (!g_evt_slots) return nullptr;
  for (uint32_t i = 0; i < EVT_SLOTS; ++i) {
    evt_slot& s = g_evt_slots[i];
    uint8_t expect = 0;
    if (__atomic_compare_exchange_n(&s.busy, &expect, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) return &s;
  }
  return nullptr;
}

bool is_bcast(const uint8_t* a) {
  static const uint8_t b[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  return memcmp(a, b, 6) == 0;
}
const uint8_t* bssid_of(const wlan_vdev* v) {
  if (v->type == WLAN_VDEV_TYPE_AP) return v->mac_addr;
  const wlan_peer* bss = static_cast<const wlan_peer*>(v->bss_peer);
  return bss ? bss->mac_addr : nullptr;
}
bool up(const wlan_vdev* v) { return (v->state_flags & WLAN_VDEV_ST_UP) != 0; }

// A vdev in use that wants a beacon or probe response addressed to `a1`:
// one with a lower-MAC vdev, not on its way out (a vdev being deleted
// wants nothing), that passes every beacon or owns or broadcasts `a1`.
bool bcn_wanted_by(const wlan_vdev* v, const uint8_t* a1) {
  if (!v->wal || (v->flags2 & WLAN_VDEV_F2_DELETE_PENDING)) return false;
  return v->wal->bcn_pass || is_bcast(a1) || memcmp(v->mac_addr, a1, 6) == 0;
}

template <typename F>
wlan_vdev* find_vdev(F&& pred) {
  wlan_dev* d = g_wlan_dev;
  if (!d) return nullptr;
  for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    wlan_vdev* v = d->vdevs[i];
    if (wlan_vdev_in_use(v) && pred(v)) return v;
  }
  return nullptr;
}

bool default_on(uint32_t mac_id) { return g_fwd_dev || (mac_id < WLAN_MGMT_RX_MACS && g_fwd_mac[mac_id]); }

// A station vdev (not a P2P client) passes five deauthentications freely;
// from the sixth one, one within a second of the last one passed is held back.
bool deauth_rate_ok(const wlan_vdev* v) {
  if (v->type != WLAN_VDEV_TYPE_STA || v->subtype == WLAN_VDEV_SUBTYPE_P2P_CLI || v->id >= WLAN_MAX_VDEVS) return true;
  deauth_rec& r = g_deauth[v->id];
  const uint64_t now = cmnos_get_time_us64();
  if (++r.count > DEAUTH_FREE_COUNT && now - r.last_us <= DEAUTH_WINDOW_US) {
    WLAN_MSG(MSG_LEGACY_MED, "mgmt_rx: vdev %u deauthentication %u within a second, not passed on", v->id, r.count);
    return false;
  }
  r.last_us = now;
  return true;
}

// A VHT MU-capable station vdev: a station whose access point announced
// itself an MU beamformer in the VHT capabilities the host gave at
// association.
bool mu_capable_sta(const wlan_vdev* v) {
  const wlan_peer* bss = v ? static_cast<const wlan_peer*>(v->bss_peer) : nullptr;
  return v && v->type == WLAN_VDEV_TYPE_STA && bss && (bss->vht_caps & VHT_CAP_MU_BFER);
}

// VHT group-id management from a known peer (`body` from the category on,
// `n` bytes): every group whose membership bit is set is programmed into the
// beamformee's group table with its 2-bit user position; on an MU-capable
// station vdev the MU queues of groups 1 to 62 are then enabled for the
// groups we belong to and paused for the others. Never goes to the host.
void vht_gid_mgmt_rx(wal_peer* peer, const wlan_peer* up_peer, const uint8_t* body, uint32_t n) {
  if (n < VHT_GID_MIN_BYTES - HDR_BYTES || !peer || !up_peer) {
    WLAN_MSG(MSG_LEGACY_MED, "mgmt_rx: group-id management of %u bytes (known sender %u), dropped", n + HDR_BYTES,
             peer ? 1u : 0u);
    return;
  }
  const uint8_t* member = body + GID_MEMBERSHIP_OFF;
  const uint8_t* pos = body + GID_USER_POS_OFF;
  uint32_t upos[GID_COUNT];
  for (uint32_t g = 0; g < GID_COUNT; ++g) {
    upos[g] = GID_POS_NONE;
    if (!((member[g / 8] >> (g % 8)) & 1)) continue;
    upos[g] = (pos[g / 4] >> (GID_POS_BITS * (g % 4))) & GID_POS_MASK;
    (void)wal_txbfee_set_gid_userpos(peer, g, upos[g]);
  }
  if (!mu_capable_sta(up_peer->vdev) || !peer->vdev || !peer->vdev->pdev) return;
  wal_pdev* pdev = peer->vdev->pdev;
  for (uint32_t g = GID_FIRST_MU; g <= GID_LAST_MU; ++g) {
    const bool in = upos[g] < GID_POS_NONE;
    wal_pdev_hw_txq_pause_ctrl(pdev, in ? 1 : 0, g, in ? upos[g] : 0);
  }
}

bool action_wanted(wal_peer* peer, const wlan_peer* up_peer, const uint8_t* f, uint32_t len, bool dflt,
                   uint32_t mac_id) {
  if (up_peer && (up_peer->state & PEER_STATE_ASSOC)) return true;
  static const uint8_t zero[6] = {};
  if (memcmp(f + 16, zero, 6) == 0) return false;
  uint32_t body = HDR_BYTES;
  if (f[1] & FC1_PROTECTED) {
    if (!up_peer || !(up_peer->mfp_flags & WLAN_PEER_MFP_NEGOTIATED)) {
      WLAN_MSG(MSG_LEGACY_MED, "mgmt_rx: protected action frame without a protected peer, not passed on");
      return false;
    }
    body += SEC_HDR_BYTES;
  }
  if (len < body + 2) return false;
  const uint8_t cat = f[body], act = f[body + 1];
  if (cat == CAT_BLOCK_ACK) return false;
  // FILS discovery tells the scan an OCE access point is near; the frame
  // then takes the public category's way.
  if (cat == CAT_PUBLIC && act == PUB_FILS_DISCOVERY) wlan_scan_oce_rx_frame(wlan_scan_get_ctx(g_wlan_dev), f, len, f[0], mac_id);
  if (cat == CAT_VHT && act == VHT_GID_MGMT) {
    // Group-id management is the beamformee's; it never goes up.
    vht_gid_mgmt_rx(peer, up_peer, f + body, len - body);
    return false;
  }
  if (cat == CAT_PUBLIC || cat == CAT_VENDOR) {
    if (dflt) return true;
    return find_vdev([f](const wlan_vdev* v) {
             if (memcmp(v->mac_addr, f + 4, 6) != 0) return false;
             return (v->type == WLAN_VDEV_TYPE_STA && v->subtype == WLAN_VDEV_SUBTYPE_NONE) ||
                    (v->type == WLAN_VDEV_TYPE_AP && v->subtype == WLAN_VDEV_SUBTYPE_P2P_DEV);
           }) != nullptr;
  }
  return dflt;
}

// The beamforming vdev with address `own` in the BSS `bss`, or none.
wlan_vdev* txbf_vdev_of(const uint8_t* own, const uint8_t* bss) {
  uint32_t vdev_id = 0;
  wlan_dev* d = g_wlan_dev;
  if (!d || !wlan_txbf_find_vdev_by_addr(d, own, bss, &vdev_id) || vdev_id >= WLAN_MAX_VDEVS) return nullptr;
  return d->vdevs[vdev_id];
}

// Beamforming feedback of `len` bytes at `data` into `v`'s store (which
// copies it): 0 when stored.
int cbf_store(wlan_vdev* v, const uint8_t* data, uint32_t len, uint32_t kind) {
  wlan_buf_desc desc = {};
  desc.data = const_cast<uint8_t*>(data);
  desc.length = (uint16_t)len;
  desc.capacity = len;
  buf_pool_chain chain = {&desc, &desc, 1};
  return wlan_txbf_cbf_recv(CBF_SU_LIFE_MS, CBF_MU_LIFE_MS, v, &chain, kind, 1) == WLAN_TXBF_CBF_STORED ? 0 : -1;
}

// A VHT NDP announcement or beamforming report poll: counted when it names
// one of our beamforming vdevs (receiver address) and its BSS (transmitter).
void txbf_ctrl_rx(const uint8_t* f, uint32_t subtype) {
  if (!txbf_vdev_of(f + 4, f + 10)) return;
  ++(subtype == ST_CTRL_NDPA ? g_ndpa_count : g_brp_count);
}

// VHT compressed beamforming feedback in an action no-ack frame of `len`
// bytes: into the beamforming store of the vdev it names (address 1, its
// BSS address 2); the store copies the report.
int cbf_action_rx(const uint8_t* f, uint32_t len) {
  wlan_vdev* v = txbf_vdev_of(f + 4, f + 10);
  if (!v) {
    WLAN_MSG(MSG_LEGACY_MED, "mgmt_rx: beamforming feedback of %u bytes for no vdev of ours, dropped", len);
    return -1;
  }
  return cbf_store(v, f + HDR_BYTES, len - HDR_BYTES, WLAN_TXBF_CBF_ACTION);
}

// The host filter: whether the frame (without its FCS, `len` bytes) goes up.
bool host_wants(wal_peer* peer, const uint8_t* f, uint32_t len, uint32_t mac_id) {
  const uint32_t type = f[0] >> FC0_TYPE_SHIFT & FC0_TYPE_BITS, subtype = f[0] >> 4;
  const bool dflt = default_on(mac_id);
  const wlan_peer* up_peer = peer ? static_cast<const wlan_peer*>(peer->upper) : nullptr;
  switch (type) {
    case TYPE_DATA: return subtype <= 3;
    case TYPE_CTRL:
      if (subtype == ST_CTRL_NDPA || subtype == ST_CTRL_BRP) txbf_ctrl_rx(f, subtype);
      return false;
    case TYPE_EXT: return true;
    default: break;
  }
  switch (subtype) {
    case ST_ASSOC_REQ:
      return find_vdev([f](const wlan_vdev* v) { return up(v) && memcmp(v->mac_addr, f + 4, 6) == 0; }) != nullptr;
    case ST_PROBE_RESP:
    case ST_BEACON: {
      // The scan's OCE bookkeeping hears every one of them, wanted or not.
      wlan_scan_oce_rx_frame(wlan_scan_get_ctx(g_wlan_dev), f, len, f[0], mac_id);
      const bool wanted = dflt && find_vdev([f](const wlan_vdev* v) { return bcn_wanted_by(v, f + 4); }) != nullptr;
      // A NAN instance keeps track of the beacons around it.
      return wanted || wlan_resmgr_nan_is_enabled() != 0;
    }
    case ST_ATIM: return false;
    case ST_DISASSOC:
    case ST_DEAUTH: {
      // The vdev of the BSS that sent it counts the frame, even while
      // another vdev is still coming up (which takes it all the same).
      wlan_vdev* v = find_vdev([f](const wlan_vdev* x) {
        const uint8_t* b = bssid_of(x);
        return b && memcmp(b, f + 16, 6) == 0;
      });
      if (!v) return find_vdev([](const wlan_vdev* x) { return !up(x); }) != nullptr;
      return subtype == ST_DEAUTH && up(v) ? deauth_rate_ok(v) : true;
    }
    case ST_ACTION: return action_wanted(peer, up_peer, f, len, dflt, mac_id);
    case ST_ACTION_NOACK:
      if (len >= VHT_CBF_MIN_BYTES && f[HDR_BYTES] == CAT_VHT && f[HDR_BYTES + 1] == VHT_CBF) (void)cbf_action_rx(f, len);
      return false;
    default: return dflt;
  }
}

// A station's access point heard: its signal feeds the vdev's history (the
// management kind, as beacons do).
void bss_snr_update(wal_peer* peer, const uint8_t* f, uint8_t snr) {
  const wlan_peer* p = peer ? static_cast<const wlan_peer*>(peer->upper) : nullptr;
  wlan_vdev* v = p ? p->vdev : nullptr;
  if (!v || v->type != WLAN_VDEV_TYPE_STA || v->bss_peer != p || !v->wal || (p->delete_flags & WLAN_PEER_DEL_DELETED) ||
      memcmp(f + 10, p->mac_addr, 6) != 0)
    return;
  wal_vdev_update_snr(v->wal, SNR_KIND_MGMT, snr);
}

// The diag log code of a received management subtype and its frame limit;
// 0 for subtypes not logged.
uint32_t rx_log_code(uint32_t subtype, uint32_t* max) {
  *max = WLAN_MGMT_RX_LOG_FRAME_MAX;
  switch (subtype) {
    case ST_ASSOC_RESP: return WLAN_MGMT_RX_LOG_ASSOC_RESP;
    case ST_REASSOC_RESP: return WLAN_MGMT_RX_LOG_REASSOC_RESP;
    case ST_PROBE_REQ: *max = WLAN_MGMT_RX_LOG_PROBE_REQ_MAX; return WLAN_MGMT_RX_LOG_PROBE_REQ;
    case ST_PROBE_RESP: return WLAN_MGMT_RX_LOG_PROBE_RESP;
    case ST_ACTION: return WLAN_MGMT_RX_LOG_ACTION;
    default: return 0;
  }
}

// Diagnostics of a received management frame (`len` bytes without the
// FCS): a log packet of the frame for the subtypes logged, and diag event
// 2750 for a connection frame, with whether it goes to the host.
void rx_diag(const offldmgr_mgmt_buf* buf, uint32_t mac_id, const uint8_t* f, uint32_t len, bool delivered) {
  const uint8_t* a1 = f + 4;
  const wlan_vdev* v = find_vdev([a1](const wlan_vdev* x) { return memcmp(x->mac_addr, a1, 6) == 0; });
  uint32_t max = 0;
  const uint32_t code = rx_log_code(f[0] >> 4, &max);
  if (code) {
    const uint32_t n = offldmgr_rx_diag_log_fill(g_diag_rec, sizeof g_diag_rec, mac_id, v, f, len, max);
    if (n) wdiag_log(code, n, g_diag_rec);
  }
  if (!offldmgr_is_conn_mgmt_frame(v, f[0])) return;
  uint8_t ev[WLAN_MGMT_RX_DIAG_CONN_BYTES] = {};
  ev[WLAN_MGMT_RX_DIAG_OFF_PDEV] = (uint8_t)(mac_id + 1);
  ev[WLAN_MGMT_RX_DIAG_OFF_VDEV] = v ? v->id : (uint8_t)WLAN_MGMT_RX_DIAG_NO_VDEV;
  wlan_put_le16(ev + WLAN_MGMT_RX_DIAG_OFF_CHAN, (uint16_t)wlan_freq_to_chan(buf->rx_mhz));
  wlan_put_le32(ev + WLAN_MGMT_RX_DIAG_OFF_SIGNAL, (uint32_t)(int32_t)(int8_t)(buf->rssi & 0xff));
  memcpy(ev + WLAN_MGMT_RX_DIAG_OFF_FC, f, 2);
  ev[WLAN_MGMT_RX_DIAG_OFF_DELIVERED] = delivered ? 1 : 0;
  wlan_put_le16(ev + WLAN_MGMT_RX_DIAG_OFF_SEQ, (uint16_t)(wlan_get_le16(f + SEQ_CTRL_OFF) >> SEQ_NUM_SHIFT));
  wlan_put_le32(ev + WLAN_MGMT_RX_DIAG_OFF_LEN, len);
  memcpy(ev + WLAN_MGMT_RX_DIAG_OFF_TA, f + 10, 6);
  wdiag_event_payload(WLAN_MGMT_RX_DIAG_CONN_EVENT, sizeof ev, ev);
}

// An event of `len` bytes in a slot: its payload (zeroed) and the event, or
// null (nothing taken) when no slot or no event is free.
wmi_event_buf* evt_take(uint32_t len, evt_slot** slot, uint8_t** payload) {
  evt_slot* s = slot_take();
  wmi_event_buf* ev = s ? _WMI_AllocEvent(WMI_EVT_CLASS0, len) : nullptr;
  if (!ev) {
    if (s) slot_released(s);
    return nullptr;
  }
  *slot = s;
  *payload = s->area + EVT_ROOM;
  memset(*payload, 0, len);
  return ev;
}

// Sends a filled slot event; 0 sent (or held while the host wakes: the
// store sends it on the resume), -1 not.
int evt_send(wmi_event_buf* ev, evt_slot* s, uint8_t* p, uint32_t id, uint32_t len) {
  wmi_event_set_class0(ev, p, slot_released, s);
  const int r = wmi_event_send_or_free(ev, id, len);
  if (r == WMI_SEND_HELD) return 0;
  if (r < 0) WLAN_MSG(MSG_LEGACY_ERROR, "mgmt_rx: event %#x not sent (%d)", id, r);
  return r < 0 ? -1 : 0;
}

// Beamforming feedback in a phy-error report: the report's header names our
// vdev and its BSS; the report goes into the beamforming store (its bytes
// stay ours: the store copies them).
int cbf_report_rx(const offldmgr_mgmt_buf* buf) {
  wlan_vdev* v =
      buf->len > CBF_HDR_BYTES ? txbf_vdev_of(buf->frame + CBF_OWN_ADDR, buf->frame + CBF_BSS_ADDR) : nullptr;
  if (!v) {
    WLAN_MSG(MSG_LEGACY_MED, "mgmt_rx: beamforming report of %u bytes for no vdev of ours, dropped", buf->len);
    return -1;
  }
  return cbf_store(v, buf->frame, buf->len, WLAN_TXBF_CBF_NDP);
}

// A phy-error report: beamforming feedback, a kind nobody wants, or an
// event for the host.
int phyerr_report_rx(wal_pdev* pdev, const offldmgr_mgmt_buf* buf) {
  if (buf->len < 4) {
    WLAN_MSG(MSG_LEGACY_MED, "mgmt_rx: phy-error report of %u bytes, dropped", buf->len);
    ++g_dropped;
    return -1;
  }
  const uint32_t w0 = wlan_get_le32(buf->frame);
  const uint32_t mark = w0 >> 24, kind = (w0 >> 16) & 0xff;
  int r;
  if (mark == REPORT_MARK && kind == REPORT_KIND_CBF) {
    // Kept in the firmware: counted only when it is dropped.
    r = cbf_report_rx(buf);
    if (r != 0) ++g_dropped;
    return r;
  }
  if (mark == REPORT_MARK && (kind == REPORT_KIND_DROP_A || kind == REPORT_KIND_DROP_B)) {
    WLAN_MSG(MSG_LEGACY_LOW, "mgmt_rx: phy-error report of kind %u, dropped", kind);
    r = -1;
  } else {
    r = wlan_phyerr_wmi_send_phyerr_rx_event(pdev, buf);
  }
  ++(r == 0 ? g_sent : g_dropped);
  return r;
}

// A frame the MAC captured for beamforming: up as 0x1e002 while the host
// asked for management frames and capture is on.
int bf_capture_rx(const offldmgr_mgmt_buf* buf) {
  if (!g_fwd_dev || !wlan_txbf_fwd_enabled()) {
    WLAN_MSG(MSG_LEGACY_LOW, "mgmt_rx: captured frame of %u bytes with capture off, dropped", buf->len);
    return -1;
  }
  if (buf->len > WLAN_BF_CAPTURE_MAX_BYTES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt_rx: captured frame of %u bytes above %u, dropped", buf->len,
             WLAN_BF_CAPTURE_MAX_BYTES);
    return -1;
  }
  // The event must fit one WMI message: frames of 2021 to 2036 bytes pass
  // the limit above but not the transport, and are refused here.
  if (wmi_bf_capture_event_len(buf->len) > MAX_WMI_EVT_PAYLOAD) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt_rx: captured frame of %u bytes does not fit a %u-byte event, dropped", buf->len,
             MAX_WMI_EVT_PAYLOAD);
    return -1;
  }
  if (!g_wmi_svc_ctxt) return -1;
  const uint32_t len = wmi_bf_capture_event_len(buf->len);
  evt_slot* s = nullptr;
  uint8_t* p = nullptr;
  wmi_event_buf* ev = evt_take(len, &s, &p);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt_rx: no event for a captured frame of %u bytes, dropped", buf->len);
    return -1;
  }
  const offldmgr_rx_status* st = buf->rx_status;
  wmi_tlv_writer w = {p, len};
  w.tlv(WMITLV_TAG_BF_CAPTURE_HDR, WMI_BF_CAPTURE_HDR_LEN);
  w.u32(st ? st->tsf[0] : 0);
  w.u32(st ? st->tsf[1] : 0);
  w.tlv(WMITLV_TAG_ARRAY_BYTE, len - WMI_BF_CAPTURE_OFF_FRAME);
  w.bytes(buf->frame, buf->len);
  return evt_send(ev, s, p, WMI_BF_CAPTURE_EVENTID, len);
}

// How long a frame of `bytes` bytes took on the air at `rate` kb/s, in
// microseconds: whole milliseconds count 1024 us, the rest at the rate's
// bits per microsecond (rates below 1 Mb/s: whole milliseconds only).
uint32_t airtime_us(uint32_t bytes, uint32_t rate) {
  if (rate == 0) return 0;
  const uint32_t bits = 8 * bytes;
  const uint32_t t = bits / rate * AIRTIME_US_PER_MS;
  return rate >= RATE_KBPS_PER_MBPS ? t + bits % rate / (rate / RATE_KBPS_PER_MBPS) : t;
}

// A beacon's or probe response's TSF against ours: our receive TSF less the
// frame's timestamp (low 32 bits) less its airtime over the receive buffer;
// 0 for other frames or without the receive status.
uint32_t tsf_delta(const offldmgr_mgmt_buf* buf, uint32_t frame_len) {
  const uint8_t* f = buf->frame;
  const offldmgr_rx_status* st = buf->rx_status;
  if (!st || frame_len < BCN_TIMESTAMP_OFF + 4 || (f[0] >> FC0_TYPE_SHIFT & FC0_TYPE_BITS) != TYPE_MGMT) return 0;
  const uint32_t subtype = f[0] >> 4;
  if (subtype != ST_BEACON && subtype != ST_PROBE_RESP) return 0;
  return st->tsf[0] - wlan_get_le32(f + BCN_TIMESTAMP_OFF) - airtime_us(buf->len, st->rate_kbps);
}

}  // namespace

void wlan_mgmt_rx_host_init(void) {
  memset(g_deauth, 0, sizeof g_deauth);
  g_fwd_dev = 0;
  memset(g_fwd_mac, 0, sizeof g_fwd_mac);
  g_sent = g_dropped = 0;
  g_ndpa_count = g_brp_count = 0;
  // The host's remote region when the platform made it, else the general arena.
  void* p = cmnos_allocram_base(CMNOS_ARENA_LARGE | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(evt_slot) * EVT_SLOTS);
  if (!p) p = cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(evt_slot) * EVT_SLOTS);
  if (!p) WLAN_MSG(MSG_LEGACY_ERROR, "mgmt_rx: no memory for the frame events; frames will not reach the host");
  g_evt_slots = static_cast<evt_slot*>(p);
  if (p) memset(p, 0, sizeof(evt_slot) * EVT_SLOTS);
}

void wlan_mgmt_rx_vdev_up(uint32_t vdev_id) {
  if (vdev_id < WLAN_MAX_VDEVS) g_deauth[vdev_id] = {};
}

void wlan_mgmt_rx_set_fwd_to_host(uint32_t mac_id, uint32_t on) {
  if (mac_id == WLAN_MGMT_RX_DEVICE) {
    g_fwd_dev = on ? 1 : 0;
  } else if (mac_id < WLAN_MGMT_RX_MACS) {
    g_fwd_mac[mac_id] = on ? 1 : 0;
  } else {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt_rx: forward-to-host flag of MAC %u refused", mac_id);
  }
}

uint32_t wlan_mgmt_rx_sent_count(void) { return g_sent; }
uint32_t wlan_mgmt_rx_txbf_ctrl_count(uint32_t subtype) {
  return subtype == ST_CTRL_NDPA ? g_ndpa_count : subtype == ST_CTRL_BRP ? g_brp_count : 0;
}
uint32_t wlan_mgmt_rx_dropped_count(void) { return g_dropped; }

int _wmi_send_mgmt_rx_event(wal_pdev* pdev, const offldmgr_mgmt_buf* buf, uint32_t frame_len, uint32_t status) {
  if (frame_len + WLAN_MGMT_RX_EVT_HDR_BYTES > WLAN_MGMT_RX_MAX_HOST_BYTES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt_rx: frame of %u bytes above %u for the host, dropped", frame_len,
             WLAN_MGMT_RX_MAX_HOST_BYTES + 1);
    return -1;
  }
  if (!g_wmi_svc_ctxt) {
    WLAN_MSG(MSG_LEGACY_MED, "mgmt_rx: no WMI service yet, frame of %u bytes dropped", frame_len);
    return -1;
  }
  const uint32_t padded = (frame_len + 3) & ~3u;
  const uint32_t len = WLAN_MGMT_RX_EVT_HDR_BYTES + padded;
  evt_slot* s = nullptr;
  uint8_t* p = nullptr;
  wmi_event_buf* ev = evt_take(len, &s, &p);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt_rx: no event for a frame of %u bytes, dropped", frame_len);
    return -1;
  }
  const int32_t snr = (int8_t)(buf->rssi & 0xff);
  const uint32_t mac_id = pdev ? pdev->pdev_id : 0;
  const offldmgr_rx_status* st = buf->rx_status;
  const uint32_t phy_mode = st ? st->phy_mode & PHY_MODE_MASK : 0;
  wmi_tlv_writer w = {p, len};
  w.tlv(WMITLV_TAG_MGMT_RX_HDR, WMI_MGMT_RX_HDR_LEN);
  w.u32((uint32_t)wlan_freq_to_chan(buf->rx_mhz));  // channel
  w.u32((uint32_t)snr);                             // SNR
  w.u32(st ? st->rate_kbps : 0);                    // rate word
  w.u32(phy_mode);
  w.u32(frame_len);
  w.u32(status | (st ? st->err_status & STATUS_ERR_MASK : 0));
  for (uint32_t i = 0; i < OFFLDMGR_RX_CHAINS; ++i) {
    // The chain's signal byte: -128 is no measurement, else its dBm + 96.
    const int32_t c = st ? (int8_t)(st->chain_rssi[i] & 0xff) : CHAIN_UNMEASURED;
    w.u32(c == CHAIN_UNMEASURED ? (uint32_t)CHAIN_NO_MEASUREMENT
                                : (uint32_t)(wal_pdev_rssi_to_dbm(pdev, c, phy_mode, buf->rx_mhz) + (int32_t)NOISE_FLOOR_DBM));
  }
  w.u32(st ? st->rx_flags : 0);                             // flags
  w.u32((uint32_t)(snr - (int32_t)NOISE_FLOOR_DBM));        // signal in dBm
  w.u32(tsf_delta(buf, frame_len));
  // The receive TSF; a frame only forward-all sends up carries the time it
  // was taken from the ring instead.
  w.u32(!st ? 0 : (status & STATUS_FWD_ALL) ? st->rx_time_us : st->tsf[0]);
  w.u32(0);
  w.u32(mac_id + 1);                                        // pdev id
  w.u32(0);
  w.tlv(WMITLV_TAG_ARRAY_BYTE, padded);
  w.bytes(buf->frame, frame_len);
  return evt_send(ev, s, p, WMI_MGMT_RX_EVENTID, len);
}

int wlan_phyerr_wmi_send_phyerr_rx_event(wal_pdev* pdev, const offldmgr_mgmt_buf* buf) {
  const offldmgr_rx_status* st = buf ? buf->rx_status : nullptr;
  if (!pdev || !st || !buf->frame) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt_rx: phy-error report without its receive status, dropped");
    return -1;
  }
  const uint32_t code = st->phyerr_code, rlen = buf->len;
  const wlan_pdev* wp = wlan_pdev_find_by_wal_pdev(pdev);
  const bool reporting = wp && (wp->phyerr.flags & WLAN_PHYERR_F_REPORT);
  if (!(code & (PHYERR_CODE_ALWAYS | PHYERR_CODE_FORCED)) && !reporting) {
    WLAN_MSG(MSG_LEGACY_LOW, "mgmt_rx: phy error %#x while phy-error reporting is off, dropped", code);
    return -1;
  }
  if (code == 0 && st->phyerr_status == 0) {
    WLAN_MSG(MSG_LEGACY_LOW, "mgmt_rx: phy-error report without an error, dropped");
    return -1;
  }
  if (wow_host_state_of(wow_pdev_ctx_get()) != WOW_HOST_AWAKE &&
      !(code & (PHYERR_CODE_SUSPEND_OK | PHYERR_CODE_ALWAYS))) {
    WLAN_MSG(MSG_LEGACY_LOW, "mgmt_rx: phy error %#x while the host sleeps, dropped", code);
    return -1;
  }
  if (rlen > WLAN_PHYERR_MAX_REPORT_BYTES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt_rx: phy-error report of %u bytes above %u for the host, dropped", rlen,
             PHYERR_LOG_LIMIT);
    return -1;
  }
  if (!g_wmi_svc_ctxt) return -1;
  const uint32_t len = wmi_phyerr_event_len(rlen);
  evt_slot* s = nullptr;
  uint8_t* p = nullptr;
  wmi_event_buf* ev = evt_take(len, &s, &p);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt_rx: no event for a phy-error report of %u bytes, dropped", rlen);
    return -1;
  }
  const wal_channel& ch = pdev->cur_chan;
  wmi_tlv_writer w = {p, len};
  w.tlv(WMITLV_TAG_PHYERR_HDR, WMI_PHYERR_HDR_LEN);
  w.u32(1);  // one report
  w.u32((uint32_t)st->pdev_tsf);
  w.u32((uint32_t)(st->pdev_tsf >> 32));
  w.u32(rlen + WMI_PHYERR_RECORD_BYTES);
  w.u32(pdev->pdev_id + 1);
  w.u32(code);
  w.u32(st->phyerr_status);
  w.u32(0);
  w.tlv(WMITLV_TAG_ARRAY_BYTE, len - WMI_PHYERR_OFF_REPORT_TSF);
  w.u32(st->tsf[0]);  // the report's TSF
  w.u32((uint32_t)ch.mhz | (uint32_t)ch.reg_info[0] << 16 | (uint32_t)ch.reg_info[1] << 24);
  w.u32((buf->rssi & 0xff) | (wlan_chan_get_bandwidth(&ch, 1) & 0xff) << 8);
  for (uint32_t i = 0; i < OFFLDMGR_RX_CHAINS; ++i) w.u32(st->chain_rssi[i]);
  w.u32(WMI_PHYERR_NOISE_FLOOR_WORD);
  w.u32(WMI_PHYERR_NOISE_FLOOR_WORD);
  w.u32(rlen);
  A_ASSERT(w.off == WMI_PHYERR_OFF_REPORT);
  w.bytes(buf->frame, rlen);
  return evt_send(ev, s, p, WMI_PHYERR_EVENTID, len);
}

int _wlan_send_mgmt_to_host(wal_pdev* pdev, const offldmgr_mgmt_buf* buf, uint32_t status) {
  const uint32_t frame_len = buf->len - FCS_BYTES;
  return _wmi_send_mgmt_rx_event(pdev, buf, frame_len, status);
}

int _wlan_mgmt_rx_frame_handler(wal_peer* peer, wal_pdev* pdev, const offldmgr_mgmt_buf* buf) {
  // Receive-status screening first: phy-error reports and captured frames
  // take their own events.
  if (buf && buf->frame && (buf->rx_flags & OFFLDMGR_RX_F_PHY_ERR)) return phyerr_report_rx(pdev, buf);
  if (buf && buf->frame && (buf->status67 & OFFLDMGR_RX_STATUS67_CAPTURE)) {
    const int r = bf_capture_rx(buf);
    ++(r == 0 ? g_sent : g_dropped);
    return r;
  }
  if (!buf || !buf->frame || buf->len < MIN_RX_BYTES || (buf->rx_flags & OFFLDMGR_RX_F_ERROR)) {
    ++g_dropped;
    return -1;
  }
  const uint8_t* f = buf->frame;
  const uint32_t len = buf->len - FCS_BYTES;
  // Fields of the header are read below: a shorter frame is only taken
  // when it is no management frame.
  const bool mgmt = (f[0] >> FC0_TYPE_SHIFT & FC0_TYPE_BITS) == TYPE_MGMT;
  if (mgmt && len < HDR_BYTES) {
    ++g_dropped;
    return -1;
  }
  const uint32_t mac_id = pdev ? pdev->pdev_id : 0;
  const uint32_t type = f[0] >> FC0_TYPE_SHIFT & FC0_TYPE_BITS, subtype = f[0] >> 4;
  // A null data frame of a station that is no peer of ours: it is told so
  // with a deauthentication, and the frame goes no further.
  if (type == TYPE_DATA && (f[0] & DATA_NO_PAYLOAD) && !peer) {
    if (len >= OFFLDMGR_CLASS3_HDR_BYTES) offldmgr_deauth_unknown_sta(f);
    WLAN_MSG(MSG_LEGACY_MED, "mgmt_rx: null data from a station without a peer, dropped");
    ++g_dropped;
    return -1;
  }
  if (mgmt && (subtype == ST_BEACON || subtype == ST_PROBE_RESP) && len < BCN_MIN_BYTES) {
    ++g_dropped;
    return -1;
  }
  if (mgmt) bss_snr_update(peer, f, (uint8_t)(buf->rssi & 0xff));
  uint32_t status = 0;
  bool deliver = host_wants(peer, f, len, mac_id);
  if (!deliver && offldmgr_forward_all(peer, nullptr)) {
    // Refused by the filter, sent all the same for the vdev that wants everything.
    status |= STATUS_FWD_ALL;
    deliver = true;
  }
  if (mgmt) rx_diag(buf, mac_id, f, len, deliver);
  if (!deliver) {
    ++g_dropped;
    return -1;
  }
  const int r = _wlan_send_mgmt_to_host(pdev, buf, status);
  if (r == 0)
    ++g_sent;
  else
    ++g_dropped;
  return r;
}
