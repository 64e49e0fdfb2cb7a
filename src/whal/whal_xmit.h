// The transmit side of the MAC hardware abstraction: the twelve hardware
// transmit queues of a MAC and the per-MAC transmit state, the decoding of
// the transmit status TLVs into whal_tx_status, the PPDU descriptors that
// the transmit path builds for the hardware, the transmit power table, the
// adaptive contention step, the transmit abort and the LDPC extra-symbol
// decision. Misuse (a queue above 11, a bad type or descriptor kind, an
// impossible status) is a fatal assert naming the operation.
#pragma once

#include "whal/whal_regs.h"
#include <stddef.h>
#include <stdint.h>

struct whal_mac_ctx;
struct whal_rate_table_t;

enum : uint32_t {
  WHAL_TX_QUEUES = 12,
  WHAL_TX_RATE_ENTRIES = 51,         // hardware rate table entries (snapshot)
  WHAL_TX_POWER_GROUPS = 17,
  WHAL_TX_CHAIN_CFG_WORDS = 6,
  WHAL_TX_CHAIN_NONE = 255,          // tpc_chain_field_override: none
  WHAL_TX_AIFS_INTERVAL = 100000,    // adaptive contention: global-count interval between steps
  // Queue types.
  WHAL_TXQ_TYPE_FREE = 0,
  WHAL_TXQ_TYPE_DATA = 1,
  WHAL_TXQ_TYPE_BEACON = 2,
  WHAL_TXQ_TYPE_MAX = 9,
  WHAL_TX_QUEUES_IDLE = 0xfff,
  // Status decoding.
  WHAL_TX_STATUS_DECODED = 15,       // whalProcTxDesc: a 0x86 status was decoded
  WHAL_TX_TLV_MPDU_STATUS = 0x86,
  WHAL_TX_TLV_PPDU_END = 0x7b,
  WHAL_TX_RESULT_ACKED = 0,
  WHAL_TX_RESULT_FAILED = 1,
  WHAL_TX_RESULT_END_ONLY = 2,
  WHAL_TX_RESULT_OTHER = 4,
  WHAL_TX_RESULT_NO_STATUS = 16,
  WHAL_TX_RESULT_FLUSHED = 32,
};

// One hardware transmit queue (the 44-byte record of whalGetTxQueueProps).
struct whal_txq {
  uint32_t type;          // 0 free, 1 to 9
  uint32_t param_a;
  uint32_t flags;         // bit 0: AIFS from the slot register
  uint32_t caller_word[2];
  uint32_t aifsn;         // 0 to 255; all ones gives 2
  uint32_t cw_min;        // 0 to 1023; all ones gives 15
  uint32_t cw_max;        // 0 to 1023; all ones gives 1023
  uint16_t short_retry;   // 1 to 15; 0 gives 10
  uint16_t long_retry;
  uint32_t caller_word2;
  uint8_t desc_slot;      // next slot in the hardware-scheduler descriptor ring
  uint8_t ext_slot;       // next slot in the extension ring
};
static_assert(sizeof(whal_txq) == 44, "the queue record is 44 bytes");

// The adaptive contention record of a queue: the AIFS slot count climbs by
// one per due completion up to `max` and restarts at `restart`.
struct whal_tx_adapt {
  uint8_t enabled;
  uint8_t count;
  uint8_t restart;
  uint8_t max;
  uint64_t due;
};

// The per-MAC transmit state.
enum : uint32_t { WHAL_TX_BAND_POWER_ENTRIES = 12 };
struct whal_tx_state {
  whal_txq txq[WHAL_TX_QUEUES];
  uint16_t rate_ind;                  // 1 half rate, 2 quarter rate, 0 full
  uint32_t pifs;                      // SIFS + slot, copied by every queue reset
  uint32_t rt_snap[WHAL_TX_RATE_ENTRIES][3];
  uint8_t txbf_tpc_enable;
  uint16_t txbf_tpc_flags;
  uint8_t txbf_rate_code;             // rate code of group 10 (0xC0 until recorded)
  uint16_t txbf_chain;
  uint16_t rate_chain_mask[WHAL_TX_RATE_ENTRIES];
  uint16_t rate_chain_field[WHAL_TX_RATE_ENTRIES];
  uint16_t rate_power[WHAL_TX_RATE_ENTRIES];
  whal_tx_adapt adapt[WHAL_TX_QUEUES];
  uint16_t tpc_chain_cfg[WHAL_TX_CHAIN_CFG_WORDS];  // chain mask per preamble class, entry 4 the 1/2-chain choice
  const whal_rate_table_t* rate_table;
  uint16_t tpc_chain_field_override;  // 255: none
  uint32_t cw_adapt;
  uint16_t alloc_mask;
  uint16_t free_mask;
  uint8_t band_2g;
  uint8_t band;
  uint8_t single_chain;               // 0xff: none
  uint64_t time_offset;               // subtracted from a PPDU's start time (flag word 0 bit 29)
  // Hardware-scheduler descriptor ring (152-byte slots) and extension ring (104-byte slots).
  uint8_t* desc_ring;
  uint8_t* ext_ring;
  uint8_t desc_slots_per_queue;
  uint8_t ext_slots_per_queue;
  uint32_t hwsched_dual_count;        // PPDUs linked with both flags of word d
  // Command memory of the transmit path (whalXmitAllocCmemDesc, at the
  // transmit attach): its configuration half-word, the count of 1248-byte
  // descriptor blocks, and the two blocks.
  uint16_t cmem_cfg;
  uint16_t cmem_desc_count;
  uint8_t* cmem_base;
  uint8_t* cmem_descs;
  // The self-generated frames' power table (whalSetTxPowerTableBand): the
  // band last selected, the two stored sets of 12 entries (by band), the
  // copy kept for rate group 10; and the ranging chain mask the ranging
  // code records (whal_rtt_frame_prepare_chm checks its request against it).
  uint8_t power_table_band;
  uint16_t band_power_set[2][WHAL_TX_BAND_POWER_ENTRIES];
  uint16_t group10_power[WHAL_TX_BAND_POWER_ENTRIES];
  uint8_t rtt_chainmask;
};
extern whal_tx_state g_whal_tx_state[2];
whal_tx_state* whal_tx_state_of(const whal_mac_ctx* mac);

// ---- transmit queues ------------------------------------------------------------
void whal_tx_state_init(void);
uint32_t whalAllocateTxQueue(whal_mac_ctx* mac, uint32_t type);
void whalSetTxQueueProps(whal_mac_ctx* mac, uint32_t i, const whal_txq* props);
void whalGetTxQueueProps(whal_mac_ctx* mac, uint32_t i, whal_txq* out);
void whalResetTxQueue(whal_mac_ctx* mac, uint32_t i);
void whalSetBackoffCounters(uint32_t mac_regs, uint32_t count, uint32_t i);
uint32_t whalGetTxQueueCurCw(uint32_t mac_regs, uint32_t i);
// `channel` is the 20-byte channel record (phy mode word at byte 8, flag
// byte at byte 12); flags bit 0 a cold reset; cause bit 0 re-reads the
// hardware rate table.
enum : uint32_t { WHAL_CHAN_PHY_MODE_OFFSET = 8, WHAL_CHAN_FLAGS_OFFSET = 12, WHAL_CHAN_5G_MODES = 0xc751 };
void whalApplyChannelTxParams(whal_mac_ctx* mac, uint32_t flags, const void* channel, uint32_t cause);
void whalSetTxSeqCtrlFlag(uint32_t mac_regs, uint32_t on);
void whalReadTxpcuBuffer(uint32_t mac_regs, uint32_t n, uint8_t* out);
void whalSetTxPowerLimitforBand(whal_mac_ctx* mac, uint32_t band, uint32_t limit);
void whalUpdateTxBfChainCfg(whal_mac_ctx* mac, uint32_t chains, uint32_t flags);
// The ranging self-generated frames' powers (rate groups 11 to 16) for
// `chain_mask`, which also goes to the chain fields of entries 27 to 49.
void whalUpdateRttSelfgenTpc(whal_mac_ctx* mac, uint32_t chain_mask);
void whalWriteRateTableEntries(whal_mac_ctx* mac, uint32_t first, uint32_t last);
// Records `band` (0 or 1; others are taken as 1), copies the band's stored
// set of 12 power entries into the active entries from 27 on and into the
// copy of rate group 10, and writes entries 27 to 50 back to the hardware.
void whalSetTxPowerTableBand(whal_mac_ctx* mac, uint32_t band);

// ---- transmit status ------------------------------------------------------------
// The software transmit status of one PPDU user (a packed record; offsets
// as the data path reads them).
struct __attribute__((packed)) whal_tx_status {
  uint64_t tx_time;
  uint8_t pad8[2];
  uint16_t start_seq;
  uint8_t rate_code;
  uint8_t entry_bits;
  uint8_t result;
  uint8_t status_byte;
  uint8_t fail_count;
  uint8_t filter_count;
  uint8_t pad18;
  uint8_t status_count;
  uint16_t rate_flags;
  uint8_t flags;
  uint8_t byte23;
  uint8_t mpdu_count;
  uint8_t failed_mpdus;
  uint8_t extra_flags;
  uint8_t pad27;
  uint64_t fail_bitmap;
  uint64_t sent_bitmap;
  uint8_t pad44[4];
  uint64_t ba_words;
  uint8_t pad56[8];
  uint64_t end_time;
  uint64_t end_word;
  uint16_t tx_power;
  uint16_t tx_chain;
  uint8_t pad84[20];
  uint32_t end_bits;
  uint32_t end_low;
  uint32_t end_code;
  uint32_t end_reason;
  uint8_t pad120[4];
  uint32_t status_hi;
  uint32_t count_a;
  uint32_t count_b;
  uint32_t prot_kind;
  uint8_t pad140[12];
  uint32_t status_word;
  uint8_t pad156[4];
  uint32_t status_code;
};
static_assert(offsetof(whal_tx_status, start_seq) == 10 && offsetof(whal_tx_status, status_count) == 19 &&
                  offsetof(whal_tx_status, fail_bitmap) == 28 && offsetof(whal_tx_status, sent_bitmap) == 36 &&
                  offsetof(whal_tx_status, ba_words) == 48 && offsetof(whal_tx_status, tx_power) == 80 &&
                  offsetof(whal_tx_status, end_bits) == 104 && offsetof(whal_tx_status, status_hi) == 124 &&
                  offsetof(whal_tx_status, status_word) == 152 && offsetof(whal_tx_status, status_code) == 160,
              "transmit status fields at their offsets");

struct whal_ppdu_desc;
// `status` points at a status TLV header (or is null); returns 15 when a
// 0x86 status was decoded into `out`, else 0.
uint32_t whalProcTxDesc(whal_mac_ctx* mac, whal_ppdu_desc* desc, const uint8_t* status, whal_tx_status* out,
                        uint32_t user);
void whalCalcBitmapFailures(whal_ppdu_desc* desc, const uint8_t* status, whal_tx_status* out, uint32_t* count_out,
                            uint32_t* fail_out, uint32_t user);
void whalFillTxStatusFromDesc(whal_ppdu_desc* desc, const uint8_t* status, whal_tx_status* out, uint32_t user);

// ---- PPDU descriptors -----------------------------------------------------------
enum : uint32_t {
  WHAL_PPDU_DESC_CMD_OFFSET = 8,     // the hardware-scheduler command after the two leading words
  WHAL_PPDU_TLV_OFFSET = 128,
  WHAL_PPDU_KIND_PDG = 0,
  WHAL_PPDU_KIND_STD = 1,
  WHAL_PPDU_USERS = 3,
  WHAL_PPDU_TLV_BYTES_PDG = 556,
  WHAL_PPDU_TLV_BYTES_STD = 632,
  WHAL_PPDU_USER_BLOCK_BYTES = 100,
  WHAL_PPDU_MPDU_MAX = 64,
  WHAL_PPDU_SECTION_BYTES = 152,
  WHAL_PPDU_EXT_BYTES = 104,
  WHAL_PPDU_QUEUE_OWN_SLOT = 255,
  WHAL_PPDU_SW_AREA_OFFSET = 68,
  WHAL_PPDU_SW_AREA_BYTES = 56,
  WHAL_TLV_CLASS_AC = 0xac,
  WHAL_TLV_CLASS_AD = 0xad,
};
// A PPDU descriptor: the header, then the TLV area at byte 128 (a hardware
// format: little-endian words) followed by user 0's block.
struct whal_ppdu_desc {
  uint32_t caller_word;
  uint8_t kind;
  uint8_t inited;
  uint8_t std_layout;
  uint8_t mode;
  uint32_t cmd[13];
  struct {
    uint8_t user_count;
    uint8_t user_status_flags;
  } user[WHAL_PPDU_USERS];
  uint8_t slot_idx;
  uint8_t pad;
  // Software area: the data path's words about the PPDU (the command tag,
  // then what its packet-info record carries); the hardware never reads it.
  uint8_t sw_area[WHAL_PPDU_SW_AREA_BYTES];
  uint8_t pad2[WHAL_PPDU_TLV_OFFSET - WHAL_PPDU_SW_AREA_OFFSET - WHAL_PPDU_SW_AREA_BYTES];
  uint8_t tlv[WHAL_PPDU_TLV_BYTES_STD + WHAL_PPDU_USER_BLOCK_BYTES];
};
static_assert(offsetof(whal_ppdu_desc, cmd) == WHAL_PPDU_DESC_CMD_OFFSET &&
                  offsetof(whal_ppdu_desc, sw_area) == WHAL_PPDU_SW_AREA_OFFSET &&
                  offsetof(whal_ppdu_desc, tlv) == WHAL_PPDU_TLV_OFFSET,
              "descriptor header and TLV area at their places");

// Parameters of whalFillPpduSetupTlv.
struct whal_ppdu_setup_params {
  uint16_t prot_duration;
  uint64_t start_time;
  uint32_t value;            // command word 5 with flag word 1 bits 11-14
  uint8_t w6_field;          // 0x85 payload word 6 bits 16-18 (flag word 1 bit 21)
  uint8_t w6_low;            // 0x85 payload word 6 bits 1-3
  uint8_t w7_flag;           // 0x85 payload word 7 bit 31
  uint32_t std_words[4];     // kind 1: 0x5a payload words 5 to 8
};

// The descriptor rings of a MAC (transmit path attach): 152-byte slots and
// 104-byte extension slots, `desc_slots` and `ext_slots` per queue.
void whal_tx_desc_rings_set(whal_mac_ctx* mac, uint8_t* desc_ring, uint8_t desc_slots, uint8_t* ext_ring,
                            uint8_t ext_slots);
// TLV offset of `tag` in the area of descriptor kind `kind` (0 for none).
uint32_t whal_ppdu_tlv_offset(uint32_t kind, uint32_t tag);
uint8_t* whal_ppdu_user_block(whal_ppdu_desc* desc);

void whalResetPpduDesc(whal_ppdu_desc* desc, uint32_t kind, uint32_t mode);
void whalResetSwPdgPpduDesc(whal_ppdu_desc* desc, uint32_t kind);
void whalSetupPpduDesc(whal_ppdu_desc* desc, uint32_t user, uint32_t bits, uint32_t clear);
void whalInitSwPpduDesc(whal_ppdu_desc* desc, uint32_t kind);
void whalSetPpduUserTlvFields(whal_ppdu_desc* desc, uint32_t start_seq, uint32_t w1, uint32_t w2,
                              const uint32_t block4[4], const uint32_t block8[8], uint32_t user);
void whalFillPpduSetupTlv(uint32_t mac_id, whal_ppdu_desc* desc, const uint32_t flags[3],
                          const whal_ppdu_setup_params* params);
void whalPpduAdjustMpduInfoArray(whal_ppdu_desc* desc, uint32_t kind, uint32_t user, uint32_t n);
void whalUpdatePpduHwschedDesc(whal_mac_ctx* mac, whal_ppdu_desc* desc, const uint32_t rate_words[6],
                               uint8_t* section, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                               uint32_t user, uint32_t f, uint32_t g, uint32_t len, uint32_t queue);
void whalUpdatePpduHwschedSuExt(whal_mac_ctx* mac, whal_ppdu_desc* desc, uint32_t kind, uint32_t queue);
// What the rate series reads of the transmit path's per-PPDU rate record and
// series record, in their order (per user 0 and 1, per rate entry 0 to 3).
struct whal_rate_series_rp {
  uint16_t rc_flags[2][4];   // bits 0-3 chain mask, 4, 8 whitelist_rts, 9, 10, 11 legacy, 12
  uint8_t rate_rix[2][4];
  int8_t fixed_power[2][4];  // negative: bits 0-6 the power
  const void* prot_frame;
  uint16_t prot_req;         // bits 1, 3 and 4
  uint16_t prot_len;
  uint8_t cmd_count[2];
  uint8_t avail_mask[2];
  uint8_t rate_nibble;
  uint8_t prot_rix;
  int8_t cck_short;
  int8_t dur_exp;
  uint8_t dur_hi;
};
struct whal_rate_series_sp {
  uint32_t frame_kind;
  uint8_t f_seq;
  uint8_t ppdu_rts_th;
  uint32_t user_word;        // 20 bits
};
// Set: every rate series logs its choices.
extern uint8_t whal_pdg_rate_series_debug;
void whalSetupPdgRateSeries(whal_mac_ctx* mac, whal_ppdu_desc* desc, const uint32_t flags[3], uint32_t user,
                            const whal_rate_series_rp* rp, const whal_rate_table_t* rt, const whal_rate_series_sp* sp,
                            uint32_t tlv_user, uint32_t a, uint32_t select, uint32_t caller_mask);
void whalUpdatePMMode(whal_mac_ctx* mac, whal_ppdu_desc* desc, uint32_t user, uint32_t pm, uint32_t more);

// ---- power table, adaptive contention, abort, LDPC -------------------------------
void whalSetTxPowerTable(whal_mac_ctx* mac, const uint16_t* chain_policy, uint32_t first, uint32_t last,
                         uint32_t apply);
void whalRefreshTxPowerTable(whal_mac_ctx* mac);
void whalAdaptAifsStep(whal_mac_ctx* mac, uint32_t queue, uint64_t time);
uint32_t whalAbortTx(whal_mac_ctx* mac, uint32_t timeout_us);
void whal_ldpc_codeword_params(uint32_t n_pld, uint32_t n_avbits, uint32_t num, uint32_t den, uint8_t* extra);

// Debug-log ids of this module.
enum : uint32_t {
  WHAL_XMIT_DBGLOG_MODULE = 19,
  WHAL_DBGLOG_ABORT_REQ = 44648,
  WHAL_DBGLOG_ABORT_STATE = 44640,
  WHAL_DBGLOG_TLV_READY = 44672,
  WHAL_DBGLOG_END_REASON = 44680,
};
