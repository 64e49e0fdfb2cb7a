// The lower-MAC vdev: the record the SoC, the pdevs and event delivery
// reach (its id, its pdev, its link in the pdev's vdev list and its event
// handlers), and the vdev as the upper MAC reaches it: attach and detach, the
// start, up, down and stop of its hardware state, its parameters and fields,
// transmit pauses, station ids, and the per-MAC values the voltage-corner
// vote reads. The peer data-event notifiers and the frames still queued on
// a vdev's peers are the peer module's (wal_modules.h).
#pragma once
#include <stdint.h>

#include "wal/core/obj/wal_pdev_stats.h"
#include "wal/core/obj/wal_concurrency.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/zn_wal_connection_pause.h"
#include "wal/core/obj/wal_timer.h"
#include "whal/whal_beacon.h"

struct wal_peer;
struct wal_tx_de_ctxt;
struct wal_tx_flow;

// The packet-filter record (from the SoC's pool): a link, the filter id,
// the pattern word (bits 24-29 the multicast hash index) and the filter's
// eight data bytes as two words.
struct wal_vdev_pkt_filter {
  wal_vdev_pkt_filter* next;
  int8_t filter_id;
  uint32_t pattern;
  uint32_t data[2];
};
struct wal_vdev_pkt_filter_list {
  wal_vdev_pkt_filter* head;
  wal_vdev_pkt_filter* tail;
};
enum : uint32_t {
  WAL_VDEV_PKT_FILTER_LISTS = 3,
  WAL_VDEV_STATS_ACS = 5,
  WAL_VDEV_TX_AC_COUNTERS = 28,
  WAL_VDEV_RX_AC_COUNTERS = 8,
};

// The signal history of a station vdev's BSS: rings of the last ten beacon
// and data SNR samples, combined (42 bytes) and per receive chain (162 bytes).
struct wal_vdev_snr_sample {
  uint8_t valid;
  int8_t snr;
};
struct wal_vdev_snr_chain_sample {
  uint8_t valid[2];
  uint8_t pad0[2];
  int8_t snr[2];
  uint8_t pad1[2];
};
enum : uint32_t { WAL_VDEV_SNR_SLOTS = 10, WAL_VDEV_SNR_CHAINS = 2, WAL_VDEV_AVG_WINDOW_DEFAULT = 5 };
struct wal_vdev_snr_hist {
  uint8_t index[2];   // by kind: 0 beacon, 1 data
  wal_vdev_snr_sample ring[2][WAL_VDEV_SNR_SLOTS];
};
struct wal_vdev_snr_chain_hist {
  uint8_t index[2];
  wal_vdev_snr_chain_sample ring[2][WAL_VDEV_SNR_SLOTS];
};
static_assert(sizeof(wal_vdev_snr_hist) == 42, "the combined signal history is 42 bytes");
static_assert(sizeof(wal_vdev_snr_chain_hist) == 162, "the per-chain signal history is 162 bytes");
// An average filter (beacon or data): combined, then chains 0 and 1.
struct wal_vdev_avg_filter {
  int8_t avg[1 + WAL_VDEV_SNR_CHAINS];
};
struct wal_data_event_notif;

// Fields of the lower-MAC vdev record that upper-MAC vdev parameters write
// directly (the record keeps them; their meaning is the lower MAC's).
enum : uint32_t {
  WAL_VDEV_FIELD_PARAM1 = 0,      // vdev parameter 1
  WAL_VDEV_FIELD_SELFGEN_RATE,    // self-generated frame rate code (byte)
  WAL_VDEV_FIELD_CHAN_WIDTH,      // channel-width code 0 to 3
  WAL_VDEV_FIELD_RATE_CODE,       // rate code validated by rate control
  WAL_VDEV_FIELD_FLAGS,           // flag word
  WAL_VDEV_FIELD_NOT_PARAM32,     // vdev parameter 32 (value == 0)
  WAL_VDEV_FIELD_RATE_B,          // further rate-code bytes (parameters 35, 36)
  WAL_VDEV_FIELD_RATE_C,
  WAL_VDEV_FIELD_BF,              // beamforming word
  WAL_VDEV_FIELD_MODE48,          // mode byte (parameter 48)
  WAL_VDEV_FIELD_TXFAIL_THRESH,   // peer transmit-failure threshold
  WAL_VDEV_FIELD_BYTE91,
  WAL_VDEV_FIELD_PARAM128,
  WAL_VDEV_FIELD_PREV_MHZ,        // previous centre frequency
  WAL_VDEV_FIELD_MHZ,             // current centre frequency
  WAL_VDEV_FIELD_CLEARED_AT_CREATE,
  WAL_VDEV_FIELDS,
};
// Transmit completions of one category (indices 0-3 by the TID's access
// category, 4 for TIDs above 16): MPDUs of completion kinds 0-2, of kind 0
// and of kind 2, retried MPDUs, and descriptors and bytes by kind (0-2).
struct wal_vdev_tx_comp_stats {
  uint32_t mpdus;
  uint32_t mpdus_kind0;
  uint32_t mpdus_kind2;
  uint32_t retried;
  uint32_t descs[3];
  uint64_t bytes[3];
};

// The vdev's rate-control settings (wal_rc.cpp; defaults from
// wal_rc_init_vdev_rc_params). The mode byte and its saved copy are the
// vdev's rc_mode and rc_mode_saved, the fixed data rate its tx_fixed_rate.
struct wal_rc_vdev_mode {
  uint8_t fixed_bw;            // bandwidth index 0-3 of the fixed rate (vdev set-up)
  uint8_t power;               // transmit power put into rate records
  uint8_t tries;               // tries of the fixed rate
  uint8_t non_data_rate;       // rate code of non-data frames
  uint16_t rate_flags;         // bits 4, 10, 12 copied into rate words
  uint32_t aggr_dur_us;        // aggregation duration limit, 128-4000
  uint8_t bcast_rate;
  uint8_t mcast_rate;
  uint8_t ndpa_rate;           // self-generated NDP announcements
  uint8_t selfgen_ctrl_rate;   // self-generated control frames (one stream)
  uint32_t reserved;
  uint32_t group_bw;           // bandwidth index of group-addressed data
  uint32_t non_data_bw;        // bandwidth index of non-data frames
  uint8_t tx_flags;            // bits 2, 3, 7: the beamforming choice (vdev set-up)
  uint32_t length_threshold;   // PPDU length from which the protection rate is set
  uint32_t limit[2];           // derived by the mode setter (vdev parameter 44)
  uint32_t mode_word;          // 2 or 3: the mode setter's short limits
  uint8_t legacy_fixed;        // 1 while the fixed data rate is OFDM or CCK
  uint8_t max_bw;              // widest bandwidth index rate control may use
  uint8_t gtx_flags;           // green transmit: bit 0 finder log, bit 1 update log, bit 5 off
};

struct wal_vdev {
  uint32_t vdev_id;
  uint8_t tx_fixed_rate;       // the vdev's fixed data rate, 0xff none
  wal_pdev* pdev;
  wal_vdev* next_on_pdev;
  wal_event_list events;
  // TSF base and reference of a station without a hardware TSF.
  uint64_t tsf_base;
  uint64_t tsf_ref;
  uint32_t type;
  wal_peer* peer_head;
  wal_peer* peer_tail;
  wal_vdev_pkt_filter_list pkt_filters[WAL_VDEV_PKT_FILTER_LISTS];
  uint32_t mcast_hash_enabled;   // bit 0
  uint64_t mcast_hash;
  uint32_t flags;                // WAL_VDEV_F_*
  uint8_t mac_id;
  // Non-zero: every beacon and probe response the host asked for goes up,
  // whoever it is addressed to (0 from attach; nothing sets it yet).
  uint8_t bcn_pass;
  uint8_t chain_cfg[2];
  wal_peer* bss_peer;
  wal_peer* self_peer[2];        // by pdev id
  wal_peer* temp_peer;
  uint8_t mac_addr[6];
  void* rmc;  // reliable-multicast record (wlan/power/wal/wal_rmc.h), null without
  uint8_t rmc_byte;  // the reliable-multicast setting the upper MAC sets to 1 while it is enabled
  uint8_t bssid[6];
  uint32_t tsf_id;               // WAL_VDEV_NO_HW_TSF: none
  uint32_t hw_slot;              // BSS slot (0 or 1 for stations)
  // What the WAL power requests read of a station: its DTIM-policy byte
  // (0: hardware DTIM may be used), its power state byte (bit 6: not
  // ready for a suspended host) and its beacon record's status byte
  // (at least 128 once the BSS's beacons are tracked).
  uint8_t dtim_policy;
  uint8_t pm_state_byte;
  uint8_t pm_bcn_status;
  uint8_t indication;            // one-shot timer indication byte
  cmnos_timer oneshot_timer;
  uint32_t per_mac_word[2];
  uint8_t per_mac_byte[2];
  uint32_t aid;
  uint32_t migration_hold;       // 1 while the vdev moves to the other MAC
  uint32_t assoc_peers;
  // The hardware beacon-miss defer timer of a station.
  cmnos_timer bmiss_defer_timer;
  uint16_t bmiss_period_count;
  uint32_t bmiss_armed;
  uint32_t last_bcn_tsf32;       // TSF32 of the last beacon received
  uint32_t subtype;
  uint16_t chain_u16[4];
  uint8_t chain_bytes[4];
  // The last received MPDU's per-chain signal words and combined strength
  // (copied by the receive passes from the peer's statistics).
  uint32_t rx_chain_words[4];
  uint8_t rx_rssi_comb;
  // The BSS's beacon timing, from the last beacon of the station's own BSS
  // (receive passes): the beacon's timestamp and interval (TU) and the
  // local TSF of the vdev's slot when it was received; `updates` counts them.
  struct wal_vdev_bcn_timing {
    uint64_t bcn_tsf;
    uint64_t local_tsf;
    uint32_t updates;
    uint16_t bcn_intval;
  } bcn_timing;
  // Non-zero while the power module follows the TIM of the BSS's beacons:
  // each one sends it the DTIM state (thread message 59).
  uint32_t bcn_tim_track;
  uint8_t pdev_cfg_bytes[8];
  // Signal history and its averaging (station vdevs).
  uint8_t avg_window;            // 1 to 10
  wal_vdev_snr_hist snr_hist;
  wal_vdev_snr_chain_hist snr_chain_hist;
  wal_vdev_avg_filter avg_filter[2];
  // Per-access-category statistics: transmit and receive counters.
  uint32_t tx_ac_stats[WAL_VDEV_STATS_ACS][WAL_VDEV_TX_AC_COUNTERS];
  uint32_t rx_ac_stats[WAL_VDEV_STATS_ACS][WAL_VDEV_RX_AC_COUNTERS];
  // Data receive's per-AC counters (27 words per access category 0-4), its
  // received data MPDUs, the replay workaround of group frames (set by
  // configuration) and the largest receive block-ack window (at most 64).
  uint32_t data_rx_ac[WAL_VDEV_STATS_ACS][27];
  uint32_t rx_data_mpdus;
  uint8_t rx_replay_war;
  uint8_t rx_max_ba_win;              // block ack: the maximum receive buffer size
  // Block ack: response time-out, reserved, A-MSDU bit, maximum attempts and
  // transmit buffer size (the maximum receive buffer size is rx_max_ba_win),
  // the A-MSDU-off flag and its default, the probe-done flag.
  uint8_t ba_params[5];
  uint8_t ba_amsdu_off;
  uint8_t ba_amsdu_off_default;
  uint32_t ba_probe_done;
  // The peers' TID queue properties (peer module): the mode (1 or 2:
  // per-TID properties), the mode peer parameter 47 saved (3: none), and
  // the OR of the masks of the vdev's all-peer data-event notifiers.
  uint32_t qprop_mode;
  uint32_t qprop_saved;
  uint32_t data_event_mask;
  // Transmit pause (zn_wal_connection_pause.h) and classification rules (wal_cce.h).
  uint32_t tx_pause_bitmap;
  uint32_t tx_block_bitmap;
  struct wal_pause_pending_queue* pause_queue;
  struct wal_cce_vdev_rules* cce_rules;
  uint32_t cce_keep_rules;           // 1: the rules survive a vdev down
  // Parameters (zn_wal_vdev_param.cpp): the parameter flag byte (bits 3,
  // 4, 5, 6), the second (bit 0) and third (bits 0-2) parameter bytes, the
  // byte of parameter 43 (bit 0) and of parameter 2, the u64 parameter
  // bitmap, the u32 parameters by WAL_VDEV_P32_* and the previous value of
  // parameter 16, the bytes of parameters 35 and 38, and the rate-control
  // mode byte with its saved copy.
  uint8_t param_flags;
  uint8_t param_byte2;
  uint8_t param_byte3;
  uint8_t param_byte43;
  uint8_t param_byte_p2;
  uint64_t param_bitmap;
  uint32_t param_u32[10];
  uint32_t param16_prev;
  uint8_t param35;
  uint8_t param38;
  uint8_t rc_mode;
  uint8_t rc_mode_saved;
  wal_rc_vdev_mode rc;
  // Further statistics blocks the statistics module copies (kinds 3, 4, 5).
  uint32_t stats_block3[17];
  uint32_t stats_block4[98];
  uint32_t stats_block5[135];
  uint8_t key_search_mode;       // bits 0-1: copied into the peers' keys, programmed with the group keys
  // Contexts of the transmit modules made at attach: data engine, flow
  // record, flush state.
  uint64_t start_time_us;        // an access point of subtype 3: the time and TSF of its start
  uint64_t start_tsf;
  wal_tx_de_ctxt* tx_de;
  wal_tx_flow* tx_flow;
  void* tx_flush;
  // The station power-save record (wlan/power/wal/wal_powersave_sta.h), or null.
  struct wal_ps_sta_record* ps_sta;
  // The access point's power-save record (wlan/power/wal/wal_ps_buf.h), or null.
  struct wal_ps_ap_vdev* ps_ap;
  // Concurrency (wal_concurrency.cpp): the station-id slot and the spoofed
  // address's slot on each pdev (0 to 3, 255 none), the spoofed addresses,
  // the spoof state (0 none, 1 spoofed, 2 spoofed keeping the own slot) and
  // the averaged beacon RSSI of the BSS slot it last gave up.
  uint8_t staid_slot[2];
  uint8_t spoof_slot[2];
  uint8_t spoof_mac[2][6];
  uint8_t spoof_state;
  uint32_t saved_bcn_rssi;
  // Beacon timing (wal_swba.cpp): the beacon-ready flag, the next TBTT and
  // the stagger offset the alert gave, the last TBTT served, the beacon
  // interval and time offset of the last beacon configuration, the next
  // beacon time, beacons skipped while one was outstanding, the beacon
  // transmit power (255 none) and the beacon-RSSI configuration. A vdev
  // whose beacons the host builds waits for the host's next beacon while
  // the ready flag is 1; the host's beacon with DTIM count 0 sets the next
  // DTIM time (the vdev's TSF then plus its beacon interval). The fixed
  // management rate (255 none) is the rate code of the host's management
  // frames on an access point.
  uint8_t beacon_ready;
  uint8_t mgmt_fixed_rate;
  uint64_t next_dtim_tsf;
  uint8_t bcn_txpower;
  uint64_t next_tbtt;
  uint32_t stagger_offset;
  uint64_t last_tbtt;
  uint32_t bcn_intval;
  uint32_t bcn_time_offset;
  uint64_t next_bcn_time;
  uint32_t bcn_skipped;
  // Beacons the upper MAC built (beacon offload): sent and failed
  // completions, the channel-switch time its CSA counter announces (vdev
  // TSF), and group traffic due after the beacon with its expected time.
  uint32_t bcn_sent;
  uint32_t bcn_failed;
  uint64_t bcn_csa_switch_tsf;
  uint8_t bcn_cab_pending;
  uint64_t bcn_cab_expected_tsf;
  uint32_t brssi_cfg[3];
  // A station with a hardware TSF: the beacon timing its last beacon
  // configuration programmed (interval 0: none yet), which a reconfig
  // writes into the slot again.
  whal_sta_bcn_config sta_bcn_cfg;
  // The WAPI flag: 1 while the vdev uses WAPI keys (the WAPI key install
  // sets it). Start turns the slot's key-id search on and the MAC
  // configuration word to 1; down turns both off and clears it.
  uint32_t wapi;
  // The peer data-event notifiers (zn_wal_peer_notif.cpp): the list, its
  // recursive mutex and the count of deliveries walking it.
  wal_data_event_notif* notif_head;
  wal_data_event_notif* notif_tail;
  cmnos_rmutex_t notif_lock;
  uint8_t notif_deliveries;
  // The counters the statistics collectors read (wal_pdev_stats.h).
  wal_vdev_stats_counters stats;
  // The TDLS context of a station (wal_tdls.cpp), from attach to detach.
  struct wal_tdls_vdev_ctx* tdls;
  uint32_t tdls_teardown_word;   // the host's TDLS teardown and power-save parameter
  // The software-DTIM record of a station (wal_sw_dtim.cpp), from attach to
  // detach, and its started flag (set when the MAC's entry started the
  // vdev's beacon schedule, cleared when the MAC is awake again).
  struct wal_sw_dtim_vdev_ctx* sw_dtim;
  uint32_t sw_dtim_started;
  // The NAN deadline: the vdev's TSF on the NAN pdev plus an offset (wal_nan_mac.h).
  uint64_t nan_deadline;
  // The fields the upper MAC writes and reads by index (WAL_VDEV_FIELD_*).
  uint32_t fields[WAL_VDEV_FIELDS];
  // The crypto-mode byte of the transmit path (0: the MAC adds no security
  // overhead of its own to an MPDU sent unencrypted).
  uint8_t tx_crypto_mode;
  // The most subframes an A-MSDU of this vdev takes (0: no A-MSDU).
  uint8_t tx_amsdu_max_subframes;
  // Transmit completions (the data path's): MPDUs of TIDs 0-16 whose
  // completion was queued, the counters by category (WAL_VDEV_TX_COMP_*),
  // and the capture mode word (3: completed MPDUs are captured while the
  // pdev has a capture pool).
  uint32_t tx_comp_mpdus;
  wal_vdev_tx_comp_stats tx_comp[WAL_VDEV_STATS_ACS];
  uint32_t tx_capture_mode;
  // Transmit sequences: the sequence flag byte (bit 2 consulted by the
  // user set-up), aggregation switched off, the per-access-category
  // maximum MPDU counts (0: the per-PPDU ceiling) and retry thresholds, and
  // the bandwidth classes (bit per class) on which beamforming is enabled.
  uint8_t seq_flag_byte;
  uint8_t tx_no_aggr;
  // The two A-MPDU aggregation limit bytes (the host's HTT aggregation
  // configuration and the vdev's transmit A-MPDU size write them).
  uint8_t ampdu_limit[2];
  uint16_t ac_max_mpdus[4];
  uint8_t ac_retry_thres[4];
  uint8_t txbf_bw_mask;
  // Sequence deadlines the scheduler takes from the vdev (MAC global
  // counter, µs): the beacon deadline kept by the beacon path for its BSS
  // peer's paused TIDs, the management-frame deadline for the host's
  // management frames, and the deadline-kind flag (1 when set, else 0)
  // either carries.
  uint64_t beacon_deadline;
  uint64_t mgmt_deadline;
  uint8_t deadline_kind_flag;
  // MU-MIMO group membership (zn_wal_rx_mu.cpp): bit g of word g / 32 set
  // while the vdev is a member of group id g; the 2-bit user position of
  // group id g at bits (2g mod 32) of word g / 16.
  uint32_t mu_group_member[2];
  uint32_t mu_user_pos[4];
  // Beamforming (zn_wal_txbf.cpp): bit 0 of the flags enables it; the role
  // byte (bit 0 beamformer active, bits 0-1 any role), the signed stream
  // byte, the beamforming byte (bit 7: log a CV miss without sounding as
  // event 4), the counts of CV-user and sounding peers, the CV expiry and
  // sounding timers with their armed flags, two words set to 4 at init, the
  // receive-filter blockers (bit per blocker) and the pushed-CV counters
  // by class and stream count.
  uint32_t txbf_vflags;
  uint8_t txbf_role;
  int8_t txbf_streams;
  uint8_t txbf_byte;
  uint8_t txbf_cv_users;
  uint8_t txbf_sounding_peers;
  cmnos_timer txbf_expiry_timer;
  cmnos_timer txbf_sounding_timer;
  uint8_t txbf_expiry_armed;
  uint8_t txbf_sounding_armed;
  uint16_t txbf_words[2];
  uint16_t txbf_blockers;
  uint32_t txbf_cv_pushed[4][3];
};
static_assert(sizeof(wal_vdev::stats_block3) == 68 && sizeof(wal_vdev::stats_block4) == 392 &&
                  sizeof(wal_vdev::stats_block5) == 540,
              "the statistics blocks are 68, 392 and 540 bytes");
// The SoC's packet-filter pool is made with records of sizeof(wal_vdev_pkt_filter).
static_assert(sizeof(wal_vdev_pkt_filter::data) == 8, "a packet filter keeps eight data bytes");
// Slots of wal_vdev::param_u32 for the u32 parameters.
enum : uint32_t {
  WAL_VDEV_P32_3 = 0, WAL_VDEV_P32_13, WAL_VDEV_P32_16, WAL_VDEV_P32_17, WAL_VDEV_P32_21, WAL_VDEV_P32_22,
  WAL_VDEV_P32_49, WAL_VDEV_P32_50, WAL_VDEV_P32_51, WAL_VDEV_P32_52,
};

// Flag-word bits of the vdev record.
enum : uint32_t {
  WAL_VDEV_F_UP = 1u << 0,
  WAL_VDEV_F_ATTACH7 = 1u << 7,
  WAL_VDEV_F_STARTED = 1u << 8,
  WAL_VDEV_F_SUBTYPE4 = 1u << 14,
  WAL_VDEV_F_OWN_ADDR_A = 1u << 14,   // the peers are reached through the vdev's own address
  WAL_VDEV_F_OWN_ADDR_B = 1u << 15,
  WAL_VDEV_F_AP_IBSS = 1u << 21,
  WAL_VDEV_F_ATTACH_FLAG0 = 1u << 26,  // the vdev takes no own station id at attach
  WAL_VDEV_F_STAID = 1u << 27,         // the vdev holds a station id (wal_vdev_staid_alloc)
  WAL_VDEV_F_BCN_BIT2 = 1u << 2,       // set by a beacon sent with flag bit 1
  WAL_VDEV_NO_SLOT = 255,
  WAL_VDEV_NO_HW_TSF = 255,
  WAL_VDEV_NO_FIXED_RATE = 0xff,
};

// Lower-MAC vdev types (the upper MAC maps its own types onto these).
enum : uint32_t {
  WAL_VDEV_TYPE_AP = 0, WAL_VDEV_TYPE_STA = 1, WAL_VDEV_TYPE_IBSS = 2, WAL_VDEV_TYPE_MONITOR = 3,
  WAL_VDEV_TYPE_NAN = 4, WAL_VDEV_TYPE_NDI = 6,
};

// Lower-MAC flag-word bits written by vdev parameters.
enum : uint32_t {
  WAL_VDEV_FLAG_P30 = 1u << 4, WAL_VDEV_FLAG_P29 = 1u << 10, WAL_VDEV_FLAG_P28 = 1u << 12,
  WAL_VDEV_FLAG_P43 = 0x28,
};
// Data events of the peer notifiers the vdev code registers (wal_modules.h).
enum : uint32_t { WAL_DATA_EV_QUEUES_DRAINED = 0x4, WAL_DATA_EV_TXFAIL = 0x800000 };

// Gives a detached vdev's record back to its pdev's pool (its locks destroyed).
void zn_wal_vdev_free_record(wal_vdev* vdev);
// Vdev events the BSS-slot interrupts, the beacon relay and the timers raise.
enum : uint32_t {
  WAL_VDEV_EV_SLOT_8 = 0x8, WAL_VDEV_EV_SLOT_10 = 0x10, WAL_VDEV_EV_BEACON = 0x100,
  WAL_VDEV_EV_SLOT_400 = 0x400, WAL_VDEV_EV_SLOT_1000 = 0x1000, WAL_VDEV_EV_SLOT_2000 = 0x2000,
  WAL_VDEV_EV_ONESHOT = 0x80000, WAL_VDEV_EV_REALLOCATE = 0x100000,
  WAL_VDEV_INTR_BEACON_RELAY = 0x200000,   // MAC interrupt of the beacon relay (non-station vdevs)
  WAL_VDEV_BMISS_GUARD_US = 20480,         // beacon-miss defer: the time after the last beacon it allows
};
// One row of the BSS-slot interrupt table: the MAC interrupt bit of slot 0
// and of slot 1, and the vdev event it raises (0: the beacon-miss defer).
struct wal_vdev_slot_intr {
  uint32_t slot_bit[2];
  uint32_t event;
};
enum : uint32_t { WAL_VDEV_SLOT_INTRS = 6, WAL_VDEV_SLOT_INTR_ALL_STA = 5 };
extern const wal_vdev_slot_intr wal_vdev_slot_intr_table[WAL_VDEV_SLOT_INTRS];
// Sum of counter `idx` (1 to 28 transmit, direction 0; 1 to 8 receive,
// direction 1) over the five AC records of every vdev of the pdev (u32
// wrap-around); 0 for a null pdev or one without vdev slots. An index
// outside its range, 0 included, asserts.
uint32_t wal_vdev_per_ac_stats_sum(wal_pdev* pdev, uint32_t idx, uint32_t dir);
// Frames still pending on a vdev's peers, from the first peer of its list
// (null: 0): the second pending counts (cnt8) or the queued counts of every
// active TID, summed over the list; the last only over the peers of `pdev`.
uint32_t wal_vdev_peers_sum_cnt8(wal_peer* first);
uint32_t wal_vdev_peers_sum_queued(wal_peer* first);
uint32_t wal_vdev_peers_pending_cnt8_on_pdev(wal_peer* first, wal_pdev* pdev);
// Statistics reset by flag bits (WAL_VDEV_STATS_RESET_*); the context word
// is not read; a null request or vdev is logged and ignored.
struct wal_vdev_stats_reset_req {
  wal_vdev* vdev;
  uint32_t flags;
};
enum : uint32_t { WAL_VDEV_STATS_RESET_BLOCKS = 0x10, WAL_VDEV_STATS_RESET_AC = 0x40, WAL_VDEV_STATS_RESET_AC_20 = 0x80 };
// Packet filters (records of the SoC's 16-byte pool, added by the offload
// manager): one filter of list 0-2 or all of them back to the pool, the
// multicast hash bits a multicast-address filter held cleared. Refusals
// (null vdev, list above 2, empty list, unknown id) are logged.
enum : uint32_t {
  WAL_VDEV_PKT_FILTER_KIND_MASK = 0xf0e000, WAL_VDEV_PKT_FILTER_MCAST = 0x102000,
  WAL_VDEV_PKT_FILTER_HASH_SHIFT = 24, WAL_VDEV_PKT_FILTER_HASH_BITS = 0x3f,
  WAL_VDEV_EV_PRE_MIGRATE = 0x400000,
};
// A field of the record (WAL_VDEV_FIELD_*).
void wal_vdev_field_set(wal_vdev* vdev, uint32_t field, uint32_t value);
uint32_t wal_vdev_field_get(const wal_vdev* vdev, uint32_t field);

// ---- radio and traffic configuration the upper MAC writes ----
// Per-vdev values the lower MAC reads when it queues, aggregates and
// admits traffic.
struct wal_vdev_cfg {
  uint8_t acm[4];           // admission control mandatory, by access category
  uint32_t rx_aggr_size;    // receive A-MPDU size
  uint8_t amsdu[2];         // A-MSDU size (both directions)
  uint8_t ac_amsdu[4];      // per-category A-MSDU size
  uint8_t ac_ampdu[4];      // per-category A-MPDU limit
  uint32_t ac_limit[2][4];  // per-category aggregation limits by direction, lower-MAC category order
  uint32_t features;        // feature word (bit 2: values A and B, bit 3: value C)
  uint32_t feat_a, feat_b, feat_ab_next;
  uint32_t feat_c, feat_c_next;
  uint32_t filter_state;    // receive filter state (1: the host's filter is on)
};

// Lower-MAC vdev event of a hardware beacon miss.
enum : uint32_t { WAL_VDEV_EV_HW_BMISS = 32 };
enum : uint32_t { WAL_VDEV_EV_MIGRATED = 0x800000 };
