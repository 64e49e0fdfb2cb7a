// The transmit descriptor manager: the host descriptor budget as a tree of
// bins. The root holds every host descriptor; below it one bin per vdev slot
// (a third of the budget each) and a reserve for discarded frames; below
// each vdev bin its bin set: the four access categories, the host-flow bin,
// the general bin and the group-queue bin. Video-over-wireless bins of
// single video TIDs hang from the root. The enqueue charges one leaf bin and
// every ancestor per descriptor (a few in advance, the precharge), the
// completion credits them back one at a time; the manager also counts the
// active TIDs per access category and tells a vdev when its host flow must
// pause.
//
// The bin functions (tx_hcm_*) are zn_wal_tx_hcm.cpp, the context, the tree
// and the slots (tx_dm_*) zn_wal_tx_dm.cpp, the charge with its flow-pause
// event (tx_cong_ctrl_*) tx_cong_ctrl.cpp. No lock: charges and activations
// run on the enqueue's thread, credits and deactivations on the completion
// thread of the same pdev, slot assignment on the flow-control thread.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"

struct wal_pdev;
struct wal_soc;
struct wal_vdev;
struct wal_peer_tid;

enum : uint32_t {
  TX_HCM_BINS = 27,              // bin 0 means none; 1-26 are usable
  TX_HCM_PRECHARGE_MAX = 10,
  TX_HCM_CHARGE_NO_CHECK = 0x1,  // charge flag: one descriptor without any check
  TX_DM_SETS = 3,                // vdev slots, one bin set each
  TX_DM_SET_NONE = 0xff,         // a set index meaning "no set" (charges of the reserve bin)
  TX_DM_SLOT_FREE = 0xff,
  TX_DM_WATCHES = 4,
  TX_DM_VOW_BINS_MAX = 8,
  TX_DM_MIN_TOTAL = 880,
  TX_DM_RESERVE_DESCS = 128,
  TX_DM_AC_LIMIT = 1200,
  TX_DM_HOST_FLOW_DESCS = 640,
  TX_DM_GROUP_DESCS = 256,
  TX_DM_ACS = 4,
  TX_DM_SETTLE_US = 100000,      // state 2 returns to 0 after 100 ms
  TX_DM_FLOW_PAUSE_AT = 150,     // host-flow bin usage that pauses the vdev's flow
  TX_DM_MAX_PDEVS = 2,
};

// Bin kinds; kinds 0-3 are also the positions of the access-category bins
// in a set.
enum : uint32_t {
  TX_DM_KIND_BE = 0, TX_DM_KIND_BK = 1, TX_DM_KIND_VI = 2, TX_DM_KIND_VO = 3,
  TX_DM_KIND_HOST_FLOW = 4, TX_DM_KIND_GENERAL = 5, TX_DM_KIND_GROUP = 6, TX_DM_KIND_STRUCT = 7,
  TX_DM_SET_BINS = 7,
};

// States of the access-category activity.
enum : uint8_t { TX_DM_STATE_ONE_AC = 0, TX_DM_STATE_MANY_AC = 1, TX_DM_STATE_SETTLING = 2 };

// Watch-list ids.
enum : uint8_t { TX_DM_WATCH_VI = 1, TX_DM_WATCH_VOW = 2 };

// The vdev event of the host flow: its kind byte (pause or resume) is the
// first payload byte, as a vdev event's payload starts at data word 3.
enum : uint32_t {
  WAL_VDEV_EVT_TX_FLOW = 0x4000000, TX_DM_FLOW_EVT_KIND_WORD = 3, TX_DM_FLOW_EVT_PAUSE = 1, TX_DM_FLOW_EVT_RESUME = 2,
};

// A bin (the `tx_hcm` bin record).
struct tx_hcm_bin {
  uint16_t used;            // descriptors charged, the precharged ones included
  uint16_t limit;           // hard limit, enforced for the host-flow and group-queue bins
  uint16_t thresh;          // the bin's own allowance (dynamic for kinds 0-3)
  uint16_t pbb_thr;         // the last borrowing threshold computed for the bin
  uint32_t kind;            // TX_DM_KIND_*
  uint8_t parent;           // parent bin (0 for the root); the next free bin while free
  uint8_t index;
  uint8_t precharged;       // charged in advance, not yet used
  uint32_t fail_count;      // enqueues refused for this bin
  uint32_t exhausted_count; // borrows refused
  wal_vdev* owner;          // host-flow bin: the vdev told of pause and resume
  uint32_t link_peak;
  uint32_t link_count;
};

// The descriptor-manager context (one per firmware).
struct tx_dm_ctx {
  tx_hcm_bin* bins;         // TX_HCM_BINS records
  uint8_t watch_count;
  uint8_t root;             // the root as kept by the bin functions
  uint8_t free_head;
  uint8_t precharge_max;
  uint8_t watch_id[TX_DM_WATCHES];
  uint16_t watch_val[TX_DM_WATCHES];
  uint16_t total;           // host descriptors given to tx_dm_init
  uint16_t active_total;
  uint16_t active_ac[TX_DM_ACS];  // BE, BK, VI, VO
  uint8_t vow_bins;
  uint8_t sets[TX_DM_SETS][TX_DM_SET_BINS];
  uint8_t root_bin;
  uint8_t vdev_bin[TX_DM_SETS];
  uint8_t reserve_bin;
  uint8_t vdev_slot[TX_DM_SETS];  // the vdev id owning each set, TX_DM_SLOT_FREE when free
  cmnos_timer settle_timer;
  uint8_t state;            // TX_DM_STATE_*
  uint8_t slots_used;
  uint8_t slot_refs[TX_DM_SETS];
  // The video-over-wireless descriptor count of each pdev (by pdev id; 0:
  // the pdev's video TIDs get no bins of their own).
  uint16_t vow_descs[TX_DM_MAX_PDEVS];
};

// The context, null before tx_cong_ctrl_attach.
extern tx_dm_ctx* g_tx_dm_ctx;

// ---- bins (zn_wal_tx_hcm.cpp) ----------------------------------------------------------
// The 27 bin records from RAM arena 3, bins 1-26 on the free list, no root,
// precharge_max 10.
void tx_hcm_init(tx_dm_ctx* ctx);
// Takes the head of the free list into *out (0 and nothing else when the
// list is empty) and fills it; a bin without parent becomes the root (a
// second root asserts) and clears the watch list.
void tx_hcm_bin_alloc(tx_dm_ctx* ctx, uint16_t thresh, uint16_t limit, uint32_t kind, uint8_t parent, uint8_t* out);
// Gives back the bin's precharged descriptors along its chain and frees it;
// a bin that still holds descriptors asserts.
void tx_hcm_bin_free(tx_dm_ctx* ctx, uint8_t index);
// Room for descriptors at the bin, borrowing from its ancestors within the
// borrowing thresholds; 0 when none.
uint16_t tx_hcm_can_alloc_desc(tx_dm_ctx* ctx, uint8_t bin, uint32_t set);
// The borrowing threshold of access category `kind` (0-3, else asserts) in set `set`.
uint16_t tx_hcm_get_pbb_thr(tx_dm_ctx* ctx, uint32_t kind, uint32_t set);
// Charges one descriptor (and perhaps a precharge) to the bin and its
// ancestors: 1 when charged, 0 when refused.
uint32_t tx_hcm_charge_desc(tx_dm_ctx* ctx, uint8_t bin, uint32_t flags, uint32_t set);
// Credits one completed descriptor to the bin it was charged to and its
// ancestors (bin 0: nothing was charged).
void tx_hcm_credit_desc(tx_dm_ctx* ctx, uint8_t bin);
// Credits `n` completed descriptors of one bin: the same outcome, counters
// and log lines as `n` single credits, with one walk of the chain when no
// host-flow bin of it drains on the way.
void tx_hcm_credit_descs(tx_dm_ctx* ctx, uint8_t bin, uint32_t n);
// Updates or appends a watch-list entry.
void tx_hcm_set_watch(tx_dm_ctx* ctx, uint8_t id, uint16_t value);

// ---- the manager (zn_wal_tx_dm.cpp) --------------------------------------------------
// Builds the tree of the context (g_tx_dm_ctx) for `total` host descriptors
// (at least 880, else asserts). Run once by the SoC transmit set-up, after
// tx_cong_ctrl_attach.
void tx_dm_init(wal_soc* soc, uint16_t total);
// Counts a TID whose descriptor-idle bit is set as active (asserts when it is not).
void tx_dm_tid_active(wal_pdev* pdev, wal_peer_tid* tid);
// Counts a TID 0-16 whose last descriptor completed as idle again.
void tx_dm_tid_deactive(wal_pdev* pdev, wal_peer_tid* tid);
// The video-over-wireless descriptor count of the pdev, and a bin of its
// own for a new video TID: the bin, or 0 when the pdev has no such count or
// eight bins exist.
void tx_dm_set_vow_desc_count(wal_pdev* pdev, uint16_t count);
uint8_t tx_dm_vow_bin_alloc(wal_pdev* pdev);
// Frees a video TID's bin.
void tx_dm_vow_bin_dealloc(wal_pdev* pdev, uint8_t bin);
// Gives the vdev the lowest free bin set (none free: logged, the vdev has
// no set and its host frames are discarded); and takes it back.
void tx_dm_assign_hcm_vdev_id(uint8_t vdev_id);
void tx_dm_release_hcm_vdev_id(uint8_t vdev_id);
// The set the vdev id owns, or TX_DM_SET_NONE.
uint32_t tx_dm_vdev_set(uint8_t vdev_id);
// Prepares the settle timer of a new context.
void tx_dm_settle_timer_init(tx_dm_ctx* ctx);

// ---- congestion control (tx_cong_ctrl.cpp) ---------------------------------------------
// Allocates the context of the WAL context from RAM arena 3 with its bins,
// the slots free, and stores it in g_tx_dm_ctx.
void tx_cong_ctrl_attach(wal_soc* soc);
// tx_hcm_charge_desc, and the host flow's pause event when the charge makes
// a set's host-flow bin reach 150.
uint32_t tx_cong_ctrl_bin_exhausted(tx_dm_ctx* ctx, uint8_t bin, uint32_t flags, uint32_t set);
// The charge of a descriptor whose frame is discarded instead of queued:
// the reserve bin goes into its word 3 and takes one descriptor without any
// check, so that the descriptor's completion credit balances. Returns the
// charge (a refusal asserts).
struct wal_tx_desc;
uint32_t tx_cong_ctrl_discard_desc(tx_dm_ctx* ctx, wal_tx_desc* desc);
