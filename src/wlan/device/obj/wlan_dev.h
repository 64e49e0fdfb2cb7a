// The upper MAC's device context (`wlan_dev`, one per firmware, reached
// through g_wlan_dev) and its per-MAC contexts (`wlan_pdev`).
//
// wlan_dev_init creates both at stack start from the target capabilities
// the lower MAC reports, builds the hardware-mode table whose 240-byte PHY
// records go to the host unchanged, and announces the services the device
// supports. wlan_vdev_module_init completes the device at WMI init: vdev
// slots, the notification pools, the lower-MAC attach and the band-to-MAC map.
#pragma once
#include <stdint.h>

#include "hostif/wmi/wmi_svc.h"
#include "os/cmnos_allocram.h"
#include "os/pool_mgr_api.h"
#include "tovu.h"
#include "wal/core/obj/wal_soc.h"

struct wlan_vdev;
struct wlan_dev;
struct wlan_pdev;
struct brssi_mon_module;
struct offldmgr_ctx;

// A handler of the device's off-channel limits: called with its context and
// the bitmap of vdevs whose limit is enabled.
typedef void (*wlan_limit_offchan_notif_fn)(void* ctx, uint32_t vdev_bitmap);
struct wlan_limit_offchan_notif {
  wlan_limit_offchan_notif_fn fn;
  void* ctx;
};

enum : uint32_t {
  WLAN_MAX_VDEVS = 16,
  WLAN_MAX_PEER_ROWS = 255,
  WLAN_MAX_SERVICE = 369,
  WLAN_SVC_WORDS_LOW = 32,        // services 0-127, four per word
  WLAN_SVC_WORDS_EXT = 4,         // services 128-255 and 256-369, 32 per word
  WLAN_PHY_RECORD_BYTES = WMI_MAC_PHY_CAPS_BYTES,
  // The extended service-ready event's buffer: 12 bytes of header room and
  // the largest payload of a device with two MACs, 136 + 16h + 240p + 44n +
  // 20c bytes for h = 2 modes, p = 4 PHY records, n = c = 2 MACs (512 bytes
  // hold one mode with one PHY only).
  WLAN_EXT_SVC_READY_BYTES = 12 + 136 + 16 * 2 + 240 * 4 + 44 * 2 + 20 * 2,
  WLAN_NOTIF_ENTRIES_PER_VDEV = 40,
  WLAN_NOTIF_SMALL_PER_VDEV = 4,
  WLAN_HIST_BYTES = 4096,
  WLAN_HIST_SIZE = 128,
  WLAN_PEER_ROW_BYTES = 256,      // one peer-table row (the peer record lands with the peer module)
  // The lower MAC's attach configuration: handler records per pdev, transmit
  // descriptors, classification rules, and the resource-configuration words
  // it takes (byte offsets).
  WLAN_WAL_PDEV_EVENT_HANDLERS = 64,
  WLAN_WAL_TX_DESCS = 1024,
  WLAN_WAL_CCE_RULES = 16,
  WLAN_RES_CFG_TIDS = 0x18,
  WLAN_RES_CFG_AST_SKID = 0x1c,
  WLAN_RES_CFG_RX_TIMEOUT = 0x28,
  WLAN_RES_CFG_TDLS_VDEVS = 0x78,
  WLAN_RES_CFG_TDLS_PEERS = 0x7c,
  WLAN_LIMIT_OFFCHAN_NOTIF_MAX = 2,
  WLAN_MEMSTATS_STATE_INIT = 512,
  WLAN_MEMSTATS_PERIOD_US = 60000000,  // the period is the device's choice: once a minute
  WLAN_MEMSTATS_SUSPENDED = 1u << 0,   // in the timer's state word while the host has suspended the device
  WLAN_HW_MODE_TRANS_HDR_BYTES = 20,   // header TLV (tag 0x207, 16 bytes)
  WLAN_HW_MODE_TRANS_ARR_HDR_BYTES = 4,
  WLAN_HW_MODE_TRANS_ENTRY_BYTES = 12,
  WLAN_PCL_NO_GROUP = 0,
};

// Byte offsets of the fields of a PHY record (wire layout, little-endian
// words): mode, pdev id, PHY id, supported modes, bands (bit 0 2.4 GHz, bit
// 1 5 GHz), capability, then per band bandwidth, HT flags, VHT capability,
// VHT MCS map and the two chain masks.
enum : uint32_t {
  WLAN_PHY_REC_MODE = 4, WLAN_PHY_REC_PDEV = 8, WLAN_PHY_REC_PHY = 12, WLAN_PHY_REC_MODES = 16,
  WLAN_PHY_REC_BANDS = 20, WLAN_PHY_REC_CAP = 24,
  WLAN_PHY_REC_BW_2G = 28, WLAN_PHY_REC_HT_2G = 32, WLAN_PHY_REC_VHT_2G = 36, WLAN_PHY_REC_MCS_2G = 40,
  WLAN_PHY_REC_CM_2G_A = 52, WLAN_PHY_REC_CM_2G_B = 56,
  WLAN_PHY_REC_BW_5G = 60, WLAN_PHY_REC_HT_5G = 64, WLAN_PHY_REC_VHT_5G = 68, WLAN_PHY_REC_MCS_5G = 72,
  WLAN_PHY_REC_CM_5G_A = 84, WLAN_PHY_REC_CM_5G_B = 88,
  WLAN_PHY_REC_LAST = 196, WLAN_PHY_REC_THREE = 200,
};
// Supported-mode bits of a PHY's capability entry.
enum : uint32_t { WLAN_PHY_SUPP_HT = 0x08, WLAN_PHY_SUPP_VHT = 0x10 };
// The lower MAC's hardware mode of each device hardware-mode index.
inline constexpr uint32_t WLAN_WAL_HW_MODE_OF[WAL_HW_MODES] = {0, 2, 3, 1, 4, 5};

// Band bits of the device.
enum : uint8_t { WLAN_BAND_5G = 0x1, WLAN_BAND_2G = 0x2 };

struct wlan_hw_mode {
  uint32_t mode_id;
  uint32_t phy_bitmap;
  uint8_t phy[WAL_MAX_PHYS][WLAN_PHY_RECORD_BYTES];  // wire layout, record of PHY i in place i
};

// The phy-error object of a MAC: its lower-MAC device and the modes set
// (bit 0 mode 3, bit 1 mode 4, bit 2 mode 7).
enum : uint32_t {
  WLAN_PHYERR_F_SPECTRAL_OFF = 1u << 0,
  WLAN_PHYERR_F_REPORT = 1u << 1,     // phy errors are reported to the host
  WLAN_PHYERR_F_RADAR_OFF = 1u << 2,
};
struct wlan_phyerr {
  wal_pdev* wal;
  uint32_t flags;
};
// The device's radar notification: the callback told of radar, its
// argument, a third word, and the number of users that asked for it.
struct wlan_radar_notif {
  void (*cb)(void* arg);
  void* arg;
  uint32_t word3;
  uint32_t users;
};

// The IP-accelerator offload of the device: the enabled vdevs (bit vdev & 7
// of byte vdev >> 3), the access-point offload vdev and the other offload
// vdev (255 none).
struct wlan_ipa_ofld {
  uint8_t enabled[16];
  uint8_t ap_vdev;
  uint8_t other_vdev;
};

struct wlan_pdev {
  uint8_t mac_id;
  uint8_t initialised;
  uint8_t suspend_opt;
  uint8_t up_vdevs;
  int16_t freq_lo;
  int16_t freq_hi;
  uint32_t flags;
  void* pps;
  uint32_t rc_value[2];          // two per-MAC values of the resource configuration (first MAC)
  wal_pdev* wal;
  wlan_dev* dev;
  void* mac_rec;
  void* pm_arbiter;
  void* pm_req;                  // the MAC's own requester in it (the multi-channel vote)
  void* flow_ctrl_pm_req;        // its modem flow-control requester (id 33)
  void* link_speed_req[3];       // its link-speed requesters (the first voted by pdev parameter 53)
  uint32_t value_3072;
  cmnos_timer peer_ka_timer;     // the one-second peer walk (wlan_vdev_keepalive.cpp)
  wlan_phyerr phyerr;            // radar and phy-error modes (wlan_phyerr.cpp)
};

// The resource configuration as the device keeps it (copied words and
// derived values, WMI init).
struct wlan_res_cfg {
  uint32_t host_vdevs;
  uint32_t host_peers;
  uint32_t words[0x130 / 4];     // the copied words by offset / 4
  uint32_t ast_per_peer_total;   // 0x14 x (peer rows + vdevs)
  uint32_t per_peer_b_total;     // 0x18 + 2 x vdevs x MACs
  uint32_t table_size;           // power of two above 2 x (0x5c + peer rows), at most 1024
  uint32_t keepalive_slots;      // 0x90, at most 6
  uint32_t offload_vdevs;        // O: 0xfc, or the vdev count
  uint32_t count_128;            // 0x128, 1 or 2
  uint32_t vdevs_x8;
  uint32_t peers_x5;
  uint32_t mode_byte;
};

// One slot of the host element table: the elements the host gave a vdev
// for the frame types of `frame_types` (bit n: frame-control byte 0 n << 4),
// kept in the frame builders' chunk buffer under `chunks`.
enum : uint32_t { WLAN_FRMGEN_VDEV_IE_SLOTS = 3, WLAN_FRMGEN_VDEV_IE_FREE = 255 };
struct wlan_frmgen_vdev_ie_slot {
  uint32_t vdev_id;       // WLAN_FRMGEN_VDEV_IE_FREE: free slot
  uint32_t frame_types;
  uint32_t len;
  uint32_t chunks;
};
struct buf_chunk;

// The scan's OCE summary: per MAC, which kinds of access points answered on
// the current foreign channel and which BSSIDs were heard; the channels
// where only OCE access points were found; what the last completion saw.
enum : uint32_t { WLAN_SCAN_OCE_BSSIDS = 10, WLAN_SCAN_OCE_CHANS = 192 };
struct wlan_scan_oce_rec {
  uint32_t flags;                         // bit 0 non-OCE, bit 1 OCE or FILS discovery, bit 2 low utilisation
  uint8_t oce_bssids[WLAN_SCAN_OCE_BSSIDS][6];
  uint8_t fd_bssids[WLAN_SCAN_OCE_BSSIDS][6];
  uint8_t n_oce;
  uint8_t n_fd;
  uint8_t pad[6];
};
static_assert(sizeof(wlan_scan_oce_rec) == 132, "an OCE record is 132 bytes");
// The channels where the vdev's OCE access point (BSSID) was found, as of
// `ms`: a scan on one of them needs no OCE probe deferral while the record
// is valid and younger than 300,000 ms.
struct wlan_scan_oce_chans {
  uint32_t valid;
  uint32_t ms;
  uint8_t bssid[6];
  uint8_t marks[WLAN_SCAN_OCE_CHANS / 8];  // bit per channel number
};
struct wlan_scan_oce_summary {
  wlan_scan_oce_rec rec[2];
  wlan_scan_oce_chans oce_chans;
  uint32_t last_complete_ms;
  uint32_t oce_only_ms;                    // when the probe sender last (re)started the map (0: never)
  uint8_t oce_only[WLAN_SCAN_OCE_CHANS / 8];  // bit per channel number
  uint32_t home_valid;
  uint16_t home[3];                        // the vdev's channel: frequency and two centre frequencies
};

struct wlan_dev {
  uint8_t band_cap;
  uint8_t mac_count;
  uint8_t phy_count;
  uint8_t mac_2g;
  uint8_t mac_5g;
  uint8_t mac_addr[6];
  uint8_t addr_mask[6];
  uint8_t host_mode_low;
  uint32_t wal_summary;
  void* peer_table;
  uint8_t* peer_hist;
  uint16_t peer_hist_next, peer_hist_size;
  uint16_t* wmi_glue_word;
  wal_pdev* wal_devs[WAL_MAX_MACS];
  struct wlan_scan_sch_ctxt* scan_sch;  // the scan scheduler (module init)
  pool_ctxt* notif_pool;          // 40 entries per vdev
  pool_ctxt* notif_small_pool;    // 4 entries per vdev
  wlan_vdev* vdevs[WLAN_MAX_VDEVS];
  uint32_t svc_low[WLAN_SVC_WORDS_LOW];
  uint32_t svc_ext[WLAN_SVC_WORDS_EXT];
  uint32_t svc_ext2[WLAN_SVC_WORDS_EXT];
  uint32_t vdev_count;
  uint32_t peer_rows;
  wlan_res_cfg cfg;
  uint32_t dev_flags;             // bits 0-8 from the resource configuration
  uint8_t fw_vdev_flag;           // mode word 0
  uint8_t feature_byte27;
  wal_target_caps* target_caps;
  wlan_pdev* pdev[WAL_MAX_MACS];
  uint32_t hw_mode_index;
  uint8_t* ext_svc_ready_buf;
  void* dev_block;
  void* bss_pool;
  // The supplicant's frame, auth and context operation tables (filled by its init).
  void (**suppl_ops[3])(void);
  uint8_t byte_100, byte_40;
  uint8_t max_ss_2g, max_ss_5g;
  uint32_t ht_or, vht_or, mcs_or;
  wlan_hw_mode hw_modes[WAL_HW_MODES];
  uint32_t hw_mode_zero;
  uint32_t hw_mode_count;         // k
  uint32_t hw_mode_summary[WAL_HW_MODES];  // one word per mode id
  uint32_t hw_cap_words[2];
  int32_t ant_share_id;
  uint8_t vdev_bitmap_words;
  uint8_t mac_tables[2][WAL_MAC_ADDR_TABLE_BYTES];
  uint32_t extra_mac_count;
  uint8_t extra_macs[WMI_READY_MAX_EXTRA_MACS][6];
  uint32_t host_peers;
  uint32_t self_peers;
  uint8_t* vdev_hist;
  uint16_t vdev_hist_next, vdev_hist_size;
  uint8_t vht_service;            // a PHY supports VHT
  uint8_t init_done;              // a WMI init was accepted (a second one is refused)
  wmi_dev_info wmi_info;          // the device as the WMI events describe it
  uint32_t flags;                 // bit 0: the WMI service is up (WLAN_DEV_FLAG_WMI)
  // Host element table of the frame builders and its chunk buffer.
  wlan_frmgen_vdev_ie_slot frmgen_ies[WLAN_FRMGEN_VDEV_IE_SLOTS];
  buf_chunk* frmgen_chunk;
  uint8_t frmgen_flags;           // bit 3: null frames carry 4 bytes of HT Control room
  ::offldmgr_ctx* offldmgr_ctx;   // the offload manager's context (made by _offldmgr_init)
  // Vdev bookkeeping.
  uint8_t up_vdevs;               // vdevs that are up
  uint8_t started_vdevs;          // vdevs that are started
  uint8_t nan_concurrency;        // bit 7: NAN concurrency
  uint8_t ant_state;              // 5 GHz antenna grant: 0 none, 1 requested, 2 held
  uint32_t ant_count;             // started vdevs holding the grant
  uint32_t limit_offchan_bitmap;  // vdevs with an active off-channel limit
  uint8_t chain_limit[2];         // smallest non-zero chain limits of the vdevs (parameter 117)
  pool_ctxt* chan_pool;           // channel records, one per vdev
  tovu_sem_t vdev_park_ack;       // the offload thread parked
  tovu_sem_t vdev_resume;         // the offload thread may go on
  cmnos_rmutex_t vdev_lock;       // slot state shared by the command path and the delete completion
  // Lower-MAC pdev events of the vdev module.
  uint32_t vdev_bitmap[WAL_MAX_MACS];  // per MAC: the beaconing vdevs of its last event 0x1000
  uint8_t frame_diag;             // frame-diag switch: while off, station client 24 logs received beacons
  brssi_mon_module* brssi_mon;    // the beacon-RSSI monitor (null: none configured)
  uint32_t peer_ka_cursor;        // the row the next peer walk starts at (wlan_vdev_keepalive.cpp)
  struct wlan_stats_ctx* stats_ctx;  // the statistics context (module initialisation)
  // The off-channel limit handlers (at most two).
  wlan_limit_offchan_notif limit_offchan_notif[WLAN_LIMIT_OFFCHAN_NOTIF_MAX];
  uint32_t limit_offchan_notif_count;
  // The memory-statistics timer: its state word and the expiries it counted.
  cmnos_timer memstats_timer;
  uint32_t memstats_state;
  uint32_t memstats_expiries;
  // The scan's OCE summary (wlan_scan_oce.cpp).
  wlan_scan_oce_summary scan_oce;
  // The MLME context every vdev shares (module initialisation).
  uint8_t peer_unmap_resp;        // the device answers peer unmaps (the connection engine's internal command)
  struct wlan_mlme_ctx* mlme;
  // The regulatory offload's countries (two characters each): the current
  // one, and the initial one the board data gave at start-up.
  uint8_t current_country[2];
  uint8_t initial_country[2];
  wlan_radar_notif radar_notif;   // radar notification (wlan_phyerr.cpp)
  wlan_ipa_ofld ipa_ofld;         // the IP-accelerator offload (wlan_ipa_offload_config.cpp)
  struct wlan_11d_scan_ctxt* d11_scan;  // the 11d country scan offload (wlan_11d_scan.cpp)
  // The device's TDLS words: the global TDLS pause (off-channel pause
  // reason 2 while nonzero) and the vdevs whose off-channel operation the
  // device holds (reason 8, bit n vdev n), with the notifier of the latter.
  uint32_t tdls_pause;
  uint32_t tdls_pause_vdevs;
  void (*tdls_pause_notify)(wlan_vdev* vdev, uint32_t set);
};

enum : uint32_t {
  WLAN_DEV_FLAG_WMI = 0x1,
};

extern wlan_dev* g_wlan_dev;

// Sets the service's bit in the device bitmaps; a service above 369 is fatal.
void wlan_pdev_register_wmi_service(wlan_dev* dev, uint32_t service);
// Whether the service is announced.
bool wlan_pdev_wmi_service_set(const wlan_dev* dev, uint32_t service);

// Number of vdevs on MAC `mac` whose up flag is set.
// The vdev slots a loop over `d->vdevs` visits: the device's vdev count,
// at most the table's size.
inline uint32_t wlan_dev_vdev_slots(const wlan_dev* d) {
  return d->vdev_count < WLAN_MAX_VDEVS ? d->vdev_count : (uint32_t)WLAN_MAX_VDEVS;
}
uint32_t wlan_vdev_get_active_vdev_count_per_mac(uint32_t mac);
// Registers an off-channel limit handler: an equal pair is first removed,
// a third distinct pair is a fatal assert. 0 registered.
int wlan_pdev_register_limit_offchan_notif_handler(wlan_dev* dev, wlan_limit_offchan_notif_fn fn, void* ctx);
// Removes a registered pair (the last pair moves into its place); 0 removed, -1 none found.
int wlan_pdev_unregister_limit_offchan_notif_handler(wlan_dev* dev, wlan_limit_offchan_notif_fn fn, void* ctx);
// Calls every registered off-channel limit handler with the device bitmap.
void wlan_pdev_limit_offchan_notify(wlan_dev* dev);
// The device's blob buffer (WLAN_DEV_BLOB_BYTES), where the host's 0x402f blob is kept.
enum : uint32_t { WLAN_DEV_BLOB_BYTES = 512 };
uint8_t* wlan_dev_blob_buf(void);
// Sets (1) or clears (0) vdev `vdev_id`'s bit of the device's TDLS pause
// bitmap and, on a change, tells the registered notifier; an id outside
// the bitmap is refused (logged).
void wlan_dev_set_tdls_vdev_pause(wlan_dev* dev, uint32_t vdev_id, uint32_t set);
// The device-level notifier of the bitmap (null removes it).
void wlan_dev_register_tdls_pause_notify(wlan_dev* dev, void (*fn)(wlan_vdev* vdev, uint32_t set));
// The `wlan_pdev` whose lower-MAC device is `wal` (null: none).
wlan_pdev* wlan_pdev_find_by_wal_pdev(const wal_pdev* wal);
// The width of channel `chan` in MHz by its phy mode (20 for modes 0-5, 8
// and 11, 40 for 6, 7, 9 and 12, 80 for 10 and 13, 160 for 14 and 15, else
// 0), halved by the half-rate flag (channel flags bit 0) and quartered by
// the quarter-rate flag (bit 1); with `as_code` the bandwidth code instead
// (5 MHz 5, 10 MHz 6, 40 MHz 1, 80 MHz 2, 160 MHz 3, anything else 0).
uint32_t wlan_chan_get_bandwidth(const wal_channel* chan, uint32_t as_code);
// Whether any hardware mode gives MAC `mac` a 5 GHz PHY.
bool wlan_pdev_mac_supports_5g(uint32_t mac);
// The 2.4 GHz and 5 GHz MAC indexes of hardware mode `mode` (each -1 when none).
void wlan_pdev_get_band_macs_for_hw_mode(const wlan_dev* dev, uint32_t mode, int32_t* mac_2g, int32_t* mac_5g);
// A random address from `base` and `mask` (bits set in the mask come from
// the base): the first address otherwise random, locally administered and
// not a group address unless the mask keeps those bits; the second the
// device address with two random bits flipped per byte outside the mask; the
// filter mask 0xff minus the bits in which the second differs from the
// device address, ANDed with the device's address mask.
void wlan_dev_gen_random_mac(const uint8_t base[6], const uint8_t mask[6], uint8_t addr[6], uint8_t addr2[6],
                             uint8_t filter_mask[6]);
// The low 11 bits of 32 bits from the platform's random source.
uint32_t wlan_get_random_11bit(void);
// Length of the hardware-mode transition record: 20 without started vdevs,
// else 24 + 12 per started vdev.
uint32_t wlan_pdev_hw_mode_transition_event_len(wlan_dev* dev);
// Fills the hardware-mode transition record (`len` bytes at `buf`) for the
// change from `old_mode` to `new_mode`; a missing or too small buffer is a
// fatal assert. Returns the bytes written.
uint32_t wlan_pdev_get_hw_mode_transition_event(wlan_dev* dev, uint8_t* buf, uint32_t len, uint32_t old_mode,
                                               uint32_t new_mode);
// Number of PHYs in hardware mode `mode` (0 for a mode above 5).
uint32_t wlan_dev_hw_mode_phys(const wlan_dev* dev, uint32_t mode);
// Whether the lower MAC can switch to hardware mode `mode` (its lower-MAC
// mode is 0, 2 or 3).
bool wlan_dev_hw_mode_switchable(uint32_t mode);
// Whether any hardware mode gives MAC `mac` a 2.4 GHz PHY.
bool wlan_pdev_mac_serves_2g(const wlan_dev* dev, uint32_t mac);
// The PHY record that belongs to `pdev_id` in `mode`: the one whose pdev-id
// field holds it (pdev ids go 1, 2, ... in the order of the PHYs present in
// the mode, so pdev 1 need not sit in place 0); null when none. Every reader
// that goes from a pdev id or MAC index to a PHY record goes through it.
const uint8_t* wlan_dev_pdev_phy_record(const wlan_dev* dev, uint32_t mode, uint32_t pdev_id);
// Band bits of the PHY record with `pdev_id` in `mode` (bit 0 2.4 GHz, bit 1 5 GHz; 0 when none).
uint32_t wlan_dev_phy_bands(const wlan_dev* dev, uint32_t mode, uint32_t pdev_id);
// The first (transmit) chain mask of that record for 5 GHz or 2.4 GHz; 0 when none.
uint32_t wlan_dev_pdev_tx_chainmask(const wlan_dev* dev, uint32_t mode, uint32_t pdev_id, bool five);
// The PHY record of a capability entry, and the VHT MCS map for n streams.
void wlan_dev_fill_phy_record(uint8_t* rec, const wal_phy_cap_entry& e, uint32_t mode, uint32_t pdev_id, uint32_t phy_id);
uint32_t wlan_vht_mcs_map(uint32_t n);
