// The WAL's rate-control glue: the rate settings of vdevs, peers and pdevs
// (fixed, group, non-data and self-generated rates, the aggregation
// duration, chain masks, dynamic bandwidth, CCK use) and the small
// questions the rate query and the PPDU builder ask about them.
#pragma once
#include <stdint.h>

struct halphy_phy_handle;

struct wal_pdev;
struct wal_vdev;
struct wal_peer;

enum : uint32_t {
  WAL_RC_RATE_NONE = 0xff,            // no fixed rate: rate control chooses
  WAL_RC_MODE_DEFAULT = 0x29,         // vdev parameter 44's default
  WAL_RC_MODE_EXTRA = 0x21,           // the mode with the derived limits
  WAL_RC_AGGR_DUR_MIN = 128,          // microseconds
  WAL_RC_AGGR_DUR_MAX = 4000,
  WAL_RC_LENGTH_THRESHOLD = 0x100000,
  WAL_RC_BW_MODE_DYN = 4,             // global bandwidth mode: dynamic bandwidth on
  WAL_RC_BW_MODE_STATIC = 5,          // off (the default)
  WAL_RC_DBG_SWITCHES = 5,            // power-debug sub-command 1's switch words
  WAL_RC_EVT_CHAINMASK = 0x2000,      // pdev event of a chain-mask update
  WAL_RC_MAX_CHAINMASK = 3,           // two transmit chains
  WAL_RC_MAX_BW = 3,                  // 160 MHz
};

// Global bandwidth mode byte (4 dynamic bandwidth, 5 not; 1-3 test modes of
// the fixed-rate query) and the power-debug switch words and bytes.
extern uint8_t g_wal_rc_bw_mode;
extern uint32_t g_wal_rc_dbg_switch[WAL_RC_DBG_SWITCHES];
extern uint8_t g_wal_rc_dbg_byte[2];

// ---- vdev settings ----
// The defaults of the vdev's rate-control fields (vdev attach).
void wal_rc_init_vdev_rc_params(wal_vdev* vdev);
// Vdev parameter 44: the mode byte, and the two limit words it derives.
void wal_rc_vdev_set_mode(wal_vdev* vdev, uint8_t mode);
// The vdev's fixed data rate; 0, or -1 when the code is refused (three or
// four streams, or an MCS field of 10 or more). 0xff returns to rate control.
int wal_rc_set_vdev_fixed_rate(wal_vdev* vdev, uint8_t code);
void wal_rc_set_vdev_bcast_rate(wal_vdev* vdev, uint8_t code);
void wal_rc_set_vdev_mcast_rate(wal_vdev* vdev, uint8_t code);
void wal_rc_set_vdev_non_data_rate(wal_vdev* vdev, uint8_t code);
// The self-generated control rate: one stream only; 0, or -1 refused.
int wal_rc_set_vdev_selfgen_ctrl_rc(wal_vdev* vdev, uint8_t code);
// The aggregation duration limit: 128 to 4000 microseconds, else ignored.
void wal_rc_limit_vdev_aggr_dur(wal_vdev* vdev, uint32_t us);

// ---- peer settings ----
// The peer's rate for frames other than data (0xff: the vdev's).
void wal_rc_peer_set_non_data_rc(wal_peer* peer, uint8_t rate);
// The highest VHT MCS of (stream index 0-1, bandwidth 0-3) not faster than
// `kbps`; 10 when MCS 0 already is; 255 for bad arguments.
uint32_t wal_rc_get_mcs_for_rate(const wal_peer* peer, uint32_t nss_idx, uint32_t bw, uint32_t kbps);

// ---- pdev settings ----
// Stores the chain mask of (s + 1)-stream rates from byte s of `masks` for
// each selector bit s; a mask above 3 is refused (logged, kept as it was).
// Returns the masks refused.
uint32_t wal_rc_set_pdev_chainmask(wal_pdev* pdev, uint32_t selector, uint32_t masks);
// Transmit chains for a rate code (its low byte; `streams` as the caller
// has it): the CCK or OFDM override when set, else the mask of the code's
// stream count (0 for three or four streams).
uint32_t wal_rc_get_pdev_tx_chainmask_4_rc(wal_pdev* pdev, uint32_t code, uint32_t streams);
uint32_t wal_rc_get_tx_chainmask(wal_pdev* pdev, uint32_t streams, uint32_t code);
// Streams a bandwidth index supports: 1 at 160 MHz, else 2.
uint32_t wal_rc_get_num_spatial_stream_supported_by_bandwidth(uint32_t bw);
// The board's transmit power of rate-table row `rix` of `rate_table` (null:
// the MAC's) for `flags` (bits 0-3 the chain mask, 5-6 the bandwidth).
int32_t wal_rc_get_rate_tpc(halphy_phy_handle* phy, const void* rate_table, uint32_t rix, uint32_t flags);
// The PHY's extra power allowance for sending on both chains (`flag` 1
// unless the pdev's PHY mode is a 5 GHz one); none registered gives 0.
using wal_rc_two_chain_allowance_fn = int32_t (*)(wal_pdev* pdev, uint32_t flag);
void wal_rc_register_two_chain_allowance(wal_rc_two_chain_allowance_fn fn);
// The transmit chain mask of rate code `code` at bandwidth index `bw` when
// rate control chooses the chains: the pdev's mask of the code's stream
// count, except that a one-stream rate with a mask wider than 2 takes the
// one of masks 1, 2 and 3 with the highest power (ties: the earlier);
// 0 for more than two streams.
uint32_t RATE_get_pdev_tx_chainmask(wal_pdev* pdev, uint32_t code, uint32_t bw);
// Chain masks from the PHY (pdev attach), and after a change of both.
void wal_rc_pdev_init_chainmask(wal_pdev* pdev);
void wal_rc_pdev_update_chainmask(wal_pdev* pdev, uint32_t tx_mask, uint32_t rx_mask);
// Dynamic bandwidth of the pdev: 1 on, 0 off.
void wal_rc_enable_dyn_bw(wal_pdev* pdev, uint32_t enable);
// CCK allowed (1) or not (0) for requester 0 or 1, with its legacy-rate
// mask; CCK stays disallowed while any requester disallows it.
void wal_rc_pdev_enable_disable_cck_allowed(wal_pdev* pdev, uint32_t allowed, uint32_t legacy_mask,
                                            uint32_t requester);

// ---- power debug ----
// {u32, sub-command, argument, value}.
struct wal_rc_power_debug {
  uint32_t word0;
  uint32_t sub;
  uint32_t arg;
  uint32_t value;
};
static_assert(sizeof(wal_rc_power_debug) == 16, "the power-debug command is four words");
// The pdev-parameter setter the WAL core registers (sub-commands 2-4).
using wal_rc_pdev_param_fn = void (*)(wal_pdev* pdev, uint32_t id, uint32_t value);
void wal_rc_register_pdev_param_op(wal_rc_pdev_param_fn fn);
// 0 done, -1 refused (a switch number above 4, a pdev that does not exist).
int wal_rc_power_debug_cmd(const wal_rc_power_debug* cmd);

// Exchanges the peer's active rate schedule with saved schedule `index`.
void wal_rc_swap_rate_sched(wal_peer* peer, uint32_t index);
// Writes the peer's active rate schedule.
struct rc_sched;
void wal_rc_set_rate_sched(wal_peer* peer, const rc_sched* sched);
