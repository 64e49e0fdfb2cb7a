// Concurrency: the MAC's shared slots handed out to the vdevs on it.
//
// TSF and BSS slots follow the vdev's start and down. Access points, IBSS
// and NAN vdevs always run on TSF slot 1 (access points share it, and BSS
// slot 3); a station takes the first free TSF slot and the BSS slot of the
// same number, or, without a TSF slot, the first free of BSS slots 1 and 2.
// A vdev that takes a slot from an up station moves that station
// (`wal_reallocate_tsf`, code bits: TSF 8 take slot 1, 4 move to slot 0,
// 2 give up slot 1; BSS 0x10 give up slot 1, 0x20 move to slot 1, 0x80
// move to slot 0); a freed slot promotes a waiting station. Each move ends
// in vdev event 0x100000, on which the upper MAC moves the station's slot
// interrupts (wal_vdev_reconfig).
//
//   start  -> wal_allocate_tsf -> [a station marked] -> wal_reallocate_tsf
//   down   -> wal_free_tsf     -> [a station waiting] -> wal_reallocate_tsf
//
// Station-id slots 0 to 2 hold one address each; every further address
// (own, spoofed or random) goes to slot 3, programmed with the AND of those
// addresses and a mask of the bits in which they all agree. The shared
// receive-filter bits count their requesters.
//
// Every slot change runs inside a wake request of the MAC, is logged with
// the owner tables and recorded in the SoC's concurrency history.
#include "wal/core/obj/wal_concurrency.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/wal_local_frame.h"
#include "whal/whal_beacon.h"
#include "whal/whal_main.h"
#include "whal/whal_recv.h"
#include "whal/whal_reset.h"
#include "wlan/power/wal/wal_pm_req.h"
#include "wal/core/wal_concurrency.h"
#include "wal/core/wal_pdev_stats.h"
#include "wal/core/zn_wal_vdev.h"

CMNOS_ASSERT_FILE("wal_concurrency");

namespace {
constexpr uint8_t NONE = WAL_VDEV_NO_SLOT;
constexpr uint8_t kZeroAddr[6] = {};
// Fixed lines the concurrency checks report (crash reports and tests match them).
enum : uint32_t {
  LINE_TSF_UNSLOTTED_OWNS = 266,   // a vdev without a TSF slot still named as a slot's owner
  LINE_TSF_SLOT_UNOWNED = 268,     // a vdev's TSF slot out of range or owned by nobody
  LINE_TSF_SLOT_OWNER = 273,       // a TSF slot owned twice, or by another vdev without sharing
  LINE_BSS_UNSLOTTED_OWNS = 291,   // a vdev without a BSS slot still named as a slot's owner
  LINE_BSS_SLOT_UNOWNED = 293,     // a vdev's BSS slot out of range or owned by nobody
  LINE_BSS_SLOT_OWNER = 298,       // a BSS slot owned twice, or by another vdev that is no access point
  LINE_REALLOC_NOT_STA = 512,      // a slot move for a vdev that is no station
  LINE_REALLOC_GIVE_BSS1 = 520,    // giving up BSS slot 1 by a station not on it
  LINE_REALLOC_GIVE_BSS2 = 516,    // giving up BSS slot 2 by a station not on it
  LINE_REALLOC_TAKE_TSF1 = 554,    // taking TSF slot 1 by a station that holds a TSF slot
  LINE_REALLOC_GIVE_TSF1 = 550,    // giving up TSF slot 1 by a station not on it
  LINE_FREE_TSF_RANGE = 657,       // freeing a TSF slot number out of range
  LINE_FREE_TSF_UNOWNED = 613,     // freeing a TSF slot that nobody owns
  LINE_FREE_TSF_OWNER = 648,       // freeing an unshared TSF slot owned by another vdev
  LINE_FREE_BSS_RANGE = 707,       // freeing a BSS slot number out of range
  LINE_FREE_BSS_UNOWNED = 665,     // freeing a BSS slot that nobody owns
  LINE_FREE_BSS_OWNER = 700,       // freeing a station's BSS slot owned by another vdev
  LINE_FREE_AP_NO_HEIR = 695,      // the owning access point leaves others on the slot but none is found
  LINE_PROMOTE_BSS1 = 769,         // BSS slot 1's owner not on slot 1 when TSF slot 1 frees
  LINE_PROMOTE_TSF1 = 755,         // TSF slot 1's owner not on slot 1 when TSF slot 0 frees
  LINE_STAID_ALLOC_ARGS = 901,     // station-id allocation without the pdev or vdev
  LINE_STAID_ALLOC_NONE = 943,     // station-id allocation that ended without a slot
  LINE_STAID_FREE_ARGS = 999,      // station-id free without the pdev or vdev
  LINE_STAID_FREE_RANGE = 1005,    // a held station-id slot number out of range
  LINE_STAID_FREE_OWNER = 1021,    // freeing an unshared station-id slot owned by another vdev
  LINE_SET_MAC_ARGS = 1389,        // setting the address without the vdev, pdev or address
  LINE_SPOOF_ARGS = 1241,          // spoofing without the vdev, pdev or address
  LINE_SPOOF_SLOT_HELD = 1247,     // spoofing while a spoofed address is held on the MAC
  LINE_SPOOF_STATE = 1248,         // spoofing while the vdev is already spoofed
  LINE_RESTORE_ARGS = 1310,        // restoring without the vdev or pdev
  LINE_RESTORE_NO_SLOT = 1317,     // restoring with no spoofed slot on the MAC
  LINE_RESTORE_STATE = 1318,       // restoring a vdev that is not spoofed
  LINE_RESTORE_RANGE = 1363,       // the spoofed slot number out of range
  LINE_RESTORE_USERS = 1335,       // the slot's users disagree with its owner entry
  LINE_RESTORE_OWN_OWNER = 1345,   // the vdev's own slot owned by another vdev
  LINE_RESTORE_OTHER_USERS = 1360, // another vdev's slot with other than one user
  LINE_RESTORE_FREE_USERS = 1349,  // an unowned slot that still has users
  LINE_RANDOM_NO_PDEV = 1420,      // a random-address change without the pdev
  LINE_RANDOM_NO_ADDR = 1421,      // a random-address change without the address
  LINE_RANDOM_NO_VDEV = 1422,      // a random-address change without the vdev
};
enum : uint32_t {
  // TSF history events.
  H_ALLOC_TSF = 1, H_ALLOC_BSS = 2, H_FREE_TSF = 3, H_FREE_BSS = 4, H_REALLOC = 5, H_REALLOC_DONE = 6,
  H_ATTACH = 7, H_DETACH = 8,
  // Station-id history events.
  S_ALLOC = 1, S_ALLOC_SHARED = 2, S_FREE = 3, S_FREE_SHARED = 4, S_SPOOF = 5, S_SPOOF_SHARED = 6, S_RESTORE = 7,
  S_RESTORE_SHARED = 8, S_RANDOM_ADD = 9, S_RANDOM_DEL = 10,
  // TSF options of whalConfigTsf.
  TSF_OPT_SLOT0 = 2, TSF_OPT_SLOT1 = 3,
  PROBE_RESP_ON_MODE = 1, PROBE_RESP_ON_VALUE = 20,
};

// Each record goes to the SoC's ring (wal_pdev_stats.h): the TSF ring
// takes the event in the low byte of its argument and the code above it,
// the station-id ring the event and the slot.
void tsf_hist(uint32_t event, const wal_pdev* p, const wal_vdev* v, uint32_t code) {
  wal_tsf_history_record(g_wal_soc, p, v, event | code << 8);
}
void staid_hist(uint32_t event, const wal_pdev* p, const wal_vdev* v, uint32_t slot, const uint8_t*) {
  wal_staid_history_record(g_wal_soc, p, v, event | slot << 8);
}

// The MAC stays awake for the span of the object.
struct wake_hold {
  wal_pdev* pdev;
  const char* who;
  wake_hold(wal_pdev* p, const char* w) : pdev(p), who(w) { wal_pm_request(pdev, 2, 0, who, __LINE__, 1); }
  ~wake_hold() { wal_pm_request(pdev, 1, 0, who, __LINE__, 1); }
};

bool is_up(const wal_vdev* v) { return (v->flags & WAL_VDEV_F_UP) != 0; }
bool secondary(const wal_vdev* v) { return (v->flags & WAL_VDEV_F_SUBTYPE4) != 0; }
// Access points, IBSS and NAN vdevs all run on TSF slot 1 and share it: the
// owner entry names one of them, and passes to another when it leaves.
bool shares_tsf(const wal_vdev* v) {
  return v->type == WAL_VDEV_TYPE_AP || v->type == WAL_VDEV_TYPE_IBSS || v->type == WAL_VDEV_TYPE_NAN;
}
uint8_t id8(const wal_vdev* v) { return (uint8_t)v->vdev_id; }
uint32_t pid(const wal_pdev* p) {
  A_ASSERT(p->pdev_id < WAL_MAX_MACS);
  return p->pdev_id;
}
wal_vdev* vdev_of(const wal_pdev* p, uint8_t id) {
  return id != NONE && id < p->max_vdevs && p->vdev_by_id ? p->vdev_by_id[id] : nullptr;
}
// Every vdev of the SoC, in id order.
template <typename Fn>
void for_each_soc_vdev(Fn fn) {
  if (!g_wal_soc) return;
  for (uint32_t i = 0; i < g_wal_soc->cfg.max_vdevs; ++i)
    if (wal_vdev* v = wal_soc_get_vdev_by_id(i)) fn(v);
}

void log_slots(const char* what, const wal_pdev* p, const wal_vdev* v) {
  const wal_pdev_concurrency& c = p->conc;
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_concurrency: vdev %u tsf %u bss %u", v->vdev_id, v->tsf_id, v->hw_slot);
  WLAN_MSG(MSG_LEGACY_MED, "wal_concurrency: tsf owners 0x%x bss owners 0x%x (mac %u)",
           (uint32_t)c.tsf_slot_owner[0] | (uint32_t)c.tsf_slot_owner[1] << 8,
           (uint32_t)c.bss_slot_owner[0] | (uint32_t)c.bss_slot_owner[1] << 8 | (uint32_t)c.bss_slot_owner[2] << 16 |
               (uint32_t)c.bss_slot_owner[3] << 24,
           p->pdev_id);
  (void)what;
}

// The MAC filter word with `bits` set or cleared.
void rx_filter_bits(wal_pdev* p, uint32_t bits, bool on) {
  whal_mac_ctx* mac = p->mac_ctx;
  if (!mac || mac->mac_id >= WHAL_MAX_MACS) return;
  const uint32_t cur = g_whal_rx_cfg_shadow[mac->mac_id].rx_filter_mask;
  whalSetRxFilter(mac, on ? cur | bits : cur & ~bits);
}
// A requester-counted filter bit.
void filter_requesters(wal_pdev* p, uint16_t* word, uint32_t bit, uint32_t enable, uint32_t req) {
  if (enable) {
    if (!*word) rx_filter_bits(p, bit, true);
    *word = (uint16_t)(*word | req);
  } else {
    *word = (uint16_t)(*word & ~req);
    if (!*word) rx_filter_bits(p, bit, false);
  }
}

// The station-id slot's address: programmed, or, for slot 3, recomputed.
void program_staid(wal_pdev* p, uint32_t slot, const uint8_t* addr) {
  if (slot == WAL_STAID_SHARED) wal_pdev_update_shared_addr_filter(p);
  else whalSetStaIdAddr(p->mac_ctx, slot, addr);
}

// A station waiting for a slot, moved with `code`.
struct mark {
  wal_vdev* vdev;
  uint32_t code;
};
void mark_add(mark* m, uint32_t* n, wal_vdev* v, uint32_t code) {
  for (uint32_t i = 0; i < *n; ++i)
    if (m[i].vdev == v) {
      m[i].code |= code;
      return;
    }
  m[(*n)++] = {v, code};
}

void take_bss(wal_pdev* p, wal_vdev* v, uint32_t slot) {
  p->conc.bss_slot_owner[slot] = id8(v);
  v->hw_slot = slot;
}
void give_bss(wal_pdev* p, wal_vdev* v) {
  if (v->hw_slot < WAL_BSS_SLOTS && p->conc.bss_slot_owner[v->hw_slot] == id8(v))
    p->conc.bss_slot_owner[v->hw_slot] = NONE;
  v->hw_slot = NONE;
}
}  // namespace

void wal_concurrency_pdev_init(wal_pdev* p) {
  A_ASSERT(p);
  wal_pdev_concurrency& c = p->conc;
  c = {};
  memset(c.tsf_slot_owner, NONE, sizeof c.tsf_slot_owner);
  memset(c.bss_slot_owner, NONE, sizeof c.bss_slot_owner);
  memset(c.staid_owner, NONE, sizeof c.staid_owner);
}

// ---- attach and detach ---------------------------------------------------------------------

void wal_concurrency_vdev_attach(wal_vdev* v, wal_pdev* p) {
  A_ASSERT(v && p);
  v->tsf_id = NONE;
  v->hw_slot = NONE;
  for (uint32_t m = 0; m < WAL_MAX_MACS; ++m) v->staid_slot[m] = v->spoof_slot[m] = NONE;
  v->spoof_state = 0;
  tsf_hist(H_ATTACH, p, v, 0);
  if (!(v->flags & (WAL_VDEV_F_SUBTYPE4 | WAL_VDEV_F_ATTACH_FLAG0))) wal_concurrency_staid_alloc(p, v);
}

// A vdev detached with slots or station ids still held gives them back
// (logged): the owner tables must never name a vdev that is gone.
void wal_concurrency_vdev_detach(wal_vdev* v) {
  A_ASSERT(v && v->pdev);
  wal_pdev* p = v->pdev;
  if (v->tsf_id != NONE || v->hw_slot != NONE) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_concurrency_vdev_detach: vdev %u still holds tsf %u bss %u", v->vdev_id,
             v->tsf_id, v->hw_slot);
    wal_free_tsf(v);
  }
  wal_tsf_sanity_check(p, v);
  wal_bss_sanity_check(p, v);
  for (uint32_t m = 0; m < WAL_MAX_MACS && g_wal_soc; ++m) {
    wal_pdev* on = m < g_wal_soc->num_macs ? g_wal_soc->pdev[m] : nullptr;
    if (on && v->staid_slot[m] != NONE) wal_concurrency_staid_free(on, v);
  }
  tsf_hist(H_DETACH, p, v, 0);
}

// ---- sanity checks -------------------------------------------------------------------------

void wal_tsf_sanity_check(wal_pdev* p, wal_vdev* v) {
  uint32_t seen = 0;
  for (uint8_t o : p->conc.tsf_slot_owner) seen += o == id8(v);
  if (v->tsf_id == NONE) {
    A_ASSERT_LINE(seen == 0, LINE_TSF_UNSLOTTED_OWNS);
    return;
  }
  A_ASSERT_LINE(v->tsf_id < WAL_TSF_SLOTS && p->conc.tsf_slot_owner[v->tsf_id] != NONE, LINE_TSF_SLOT_UNOWNED);
  A_ASSERT_LINE(seen <= 1 && (shares_tsf(v) || p->conc.tsf_slot_owner[v->tsf_id] == id8(v)), LINE_TSF_SLOT_OWNER);
}

void wal_bss_sanity_check(wal_pdev* p, wal_vdev* v) {
  uint32_t seen = 0;
  for (uint8_t o : p->conc.bss_slot_owner) seen += o == id8(v);
  if (v->hw_slot == NONE) {
    A_ASSERT_LINE(seen == 0, LINE_BSS_UNSLOTTED_OWNS);
    return;
  }
  A_ASSERT_LINE(v->hw_slot < WAL_BSS_SLOTS && p->conc.bss_slot_owner[v->hw_slot] != NONE, LINE_BSS_SLOT_UNOWNED);
  A_ASSERT_LINE(seen <= 1 && (v->type == WAL_VDEV_TYPE_AP || p->conc.bss_slot_owner[v->hw_slot] == id8(v)), LINE_BSS_SLOT_OWNER);
}

// ---- TSF and BSS slots ---------------------------------------------------------------------

int wal_allocate_tsf(wal_vdev* v) {
  A_ASSERT(v && v->pdev);
  wal_pdev* p = v->pdev;
  wal_pdev_concurrency& c = p->conc;
  if (v->tsf_id != NONE || v->hw_slot != NONE) {
    // A vdev started again (the upper MAC's up starts it each time) keeps its slots.
    WLAN_MSG(MSG_LEGACY_MED, "wal_allocate_tsf: vdev %u keeps tsf %u bss %u", v->vdev_id, v->tsf_id, v->hw_slot);
    return 0;
  }
  if (v->type == WAL_VDEV_TYPE_STA && secondary(v)) {
    // A secondary station shares the slots of an up primary one; without
    // one it cannot start.
    bool primary = false;
    for (wal_vdev* o = p->vdev_head; o; o = o->next_on_pdev)
      primary |= o != v && o->type == WAL_VDEV_TYPE_STA && is_up(o) && !secondary(o);
    if (!primary) {
      WLAN_MSG(MSG_LEGACY_ERROR, "wal_allocate_tsf: vdev %u refused: secondary station without an up primary",
               v->vdev_id);
      return -1;
    }
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_allocate_tsf: secondary station vdev %u takes no slot", v->vdev_id);
    return 0;
  }
  wake_hold hold(p, "wal_allocate_tsf");
  mark marks[2];
  uint32_t nmarks = 0;
  // TSF slot.
  if (v->type == WAL_VDEV_TYPE_AP || v->type == WAL_VDEV_TYPE_IBSS || v->type == WAL_VDEV_TYPE_NAN) {
    wal_vdev* o = vdev_of(p, c.tsf_slot_owner[1]);
    if (o && o != v && is_up(o) && o->type == WAL_VDEV_TYPE_STA) mark_add(marks, &nmarks, o, WAL_REALLOC_TSF_GIVE1);
    whalConfigTsf(p->mac_ctx, TSF_OPT_SLOT1, v->type == WAL_VDEV_TYPE_IBSS ? 2 : 0);
    c.tsf_slot_owner[1] = id8(v);
    v->tsf_id = 1;
  } else if (v->type == WAL_VDEV_TYPE_STA) {
    for (uint32_t s = 0; s < WAL_TSF_SLOTS; ++s) {
      if (c.tsf_slot_owner[s] != NONE) continue;
      c.tsf_slot_owner[s] = id8(v);
      v->tsf_id = s;
      whalConfigTsf(p->mac_ctx, s == 0 ? TSF_OPT_SLOT0 : TSF_OPT_SLOT1, 1);
      break;
    }
  }
  wal_tsf_sanity_check(p, v);
  // BSS slot.
  if (v->type == WAL_VDEV_TYPE_AP) {
    take_bss(p, v, WAL_BSS_SLOTS - 1);
    ++c.ap_count;
  } else if (v->type == WAL_VDEV_TYPE_STA || v->type == WAL_VDEV_TYPE_IBSS || v->type == WAL_VDEV_TYPE_NAN) {
    if (v->tsf_id == 0) {
      take_bss(p, v, 0);
    } else if (v->tsf_id == 1) {
      wal_vdev* o = vdev_of(p, c.bss_slot_owner[1]);
      if (o && o != v && o->type == WAL_VDEV_TYPE_STA) mark_add(marks, &nmarks, o, WAL_REALLOC_BSS_GIVE1);
      take_bss(p, v, 1);
    } else {
      for (uint32_t s = 1; s <= 2; ++s)
        if (c.bss_slot_owner[s] == NONE) {
          take_bss(p, v, s);
          break;
        }
    }
  }
  wal_bss_sanity_check(p, v);
  log_slots("allocate", p, v);
  tsf_hist(H_ALLOC_TSF, p, v, 0);
  for (uint32_t i = 0; i < nmarks; ++i) wal_reallocate_tsf(marks[i].vdev, marks[i].code);
  return 0;
}

void wal_reallocate_tsf(wal_vdev* v, uint32_t code) {
  A_ASSERT(v && v->pdev);
  A_ASSERT_LINE(v->type == WAL_VDEV_TYPE_STA, LINE_REALLOC_NOT_STA);
  wal_pdev* p = v->pdev;
  wal_pdev_concurrency& c = p->conc;
  wake_hold hold(p, "wal_reallocate_tsf");
  tsf_hist(H_REALLOC | code << 8, p, v, code);
  const uint32_t bss = code & 0xf0, variant = (code >> WAL_REALLOC_VARIANT_SHIFT) & 3, tsf = code & 0xf;
  // BSS slot.
  if (variant == 0) {
    if (bss & WAL_REALLOC_BSS_GIVE1) {
      A_ASSERT_LINE(v->hw_slot == 1, LINE_REALLOC_GIVE_BSS1);
      wal_pdev_set_allbcn_filter_mode(p, 1, 0);
      give_bss(p, v);
    }
    if (bss & (WAL_REALLOC_BSS_TO1 | WAL_REALLOC_BSS_TO0)) {
      const uint32_t old = v->hw_slot;
      if (old < WAL_BSS_SLOTS) {
        wal_pdev_set_allbcn_filter_mode(p, old, 0);
        v->saved_bcn_rssi = whalGetAvgBeaconRssi(p->mac_ctx, old);
        give_bss(p, v);
      }
      take_bss(p, v, (bss & WAL_REALLOC_BSS_TO1) ? 1 : 0);
    }
  } else if (variant == 1 && !bss) {
    A_ASSERT_LINE(v->hw_slot == 2, LINE_REALLOC_GIVE_BSS2);
    give_bss(p, v);
  }
  // TSF slot.
  if (tsf & WAL_REALLOC_TSF_TAKE1) {
    A_ASSERT_LINE(v->tsf_id == NONE, LINE_REALLOC_TAKE_TSF1);
    c.tsf_slot_owner[1] = id8(v);
    v->tsf_id = 1;
    whalConfigTsf(p->mac_ctx, TSF_OPT_SLOT1, 1);
  }
  if (tsf & WAL_REALLOC_TSF_TO0) {
    if (v->tsf_id < WAL_TSF_SLOTS && c.tsf_slot_owner[v->tsf_id] == id8(v)) c.tsf_slot_owner[v->tsf_id] = NONE;
    c.tsf_slot_owner[0] = id8(v);
    v->tsf_id = 0;
    whalConfigTsf(p->mac_ctx, TSF_OPT_SLOT0, 1);
  }
  if (tsf & WAL_REALLOC_TSF_GIVE1) {
    // The new owner has already taken the slot's entry.
    A_ASSERT_LINE(v->tsf_id == 1, LINE_REALLOC_GIVE_TSF1);
    v->tsf_id = NONE;
  }
  // Log the new slots and check TSF and BSS consistency.
  log_slots("reallocate", p, v);
  wal_tsf_sanity_check(p, v);
  wal_bss_sanity_check(p, v);
  tsf_hist(H_REALLOC_DONE, p, v, code);
  wal_vdev_reallocate_notify(v, code);
}

void wal_free_tsf(wal_vdev* v) {
  A_ASSERT(v && v->pdev);
  if (v->tsf_id == NONE && v->hw_slot == NONE) return;
  wal_pdev* p = v->pdev;
  wal_pdev_concurrency& c = p->conc;
  wake_hold hold(p, "wal_free_tsf");
  uint32_t freed = NONE;
  // TSF slot.
  if (v->tsf_id != NONE) {
    const uint32_t s = v->tsf_id;
    A_ASSERT_LINE(s < WAL_TSF_SLOTS, LINE_FREE_TSF_RANGE);
    A_ASSERT_LINE(c.tsf_slot_owner[s] != NONE, LINE_FREE_TSF_UNOWNED);
    if (shares_tsf(v)) {
      if (c.tsf_slot_owner[s] == id8(v)) {
        wal_vdev* heir = nullptr;
        for (wal_vdev* o = p->vdev_head; o && !heir; o = o->next_on_pdev)
          if (o != v && shares_tsf(o) && o->tsf_id == s) heir = o;
        c.tsf_slot_owner[s] = heir ? id8(heir) : NONE;
        if (!heir) freed = s;
      }
    } else {
      A_ASSERT_LINE(c.tsf_slot_owner[s] == id8(v), LINE_FREE_TSF_OWNER);
      c.tsf_slot_owner[s] = NONE;
      freed = s;
    }
    v->tsf_id = NONE;
    tsf_hist(H_FREE_TSF, p, v, s);
  }
  // BSS slot.
  if (v->hw_slot != NONE) {
    const uint32_t s = v->hw_slot;
    A_ASSERT_LINE(s < WAL_BSS_SLOTS, LINE_FREE_BSS_RANGE);
    A_ASSERT_LINE(c.bss_slot_owner[s] != NONE, LINE_FREE_BSS_UNOWNED);
    if (v->type != WAL_VDEV_TYPE_AP) {
      A_ASSERT_LINE(c.bss_slot_owner[s] == id8(v), LINE_FREE_BSS_OWNER);
      c.bss_slot_owner[s] = NONE;
    } else {
      if (c.bss_slot_owner[s] == id8(v)) {
        wal_vdev* heir = nullptr;
        if (c.ap_count > 1)
          for (wal_vdev* o = p->vdev_head; o && !heir; o = o->next_on_pdev)
            if (o != v && o->type == WAL_VDEV_TYPE_AP && o->hw_slot == s) heir = o;
        A_ASSERT_LINE(c.ap_count <= 1 || heir, LINE_FREE_AP_NO_HEIR);
        c.bss_slot_owner[s] = heir ? id8(heir) : NONE;
      }
      if (c.ap_count) --c.ap_count;
    }
    v->hw_slot = NONE;
    tsf_hist(H_FREE_BSS, p, v, s);
  }
  // Promotion of a station waiting for the freed slot.
  if (shares_tsf(v)) {
    if (freed == 1) {
      wal_vdev* o = vdev_of(p, c.bss_slot_owner[1]);
      if (o) {
        A_ASSERT_LINE(o->hw_slot == 1, LINE_PROMOTE_BSS1);
        if (o->type == WAL_VDEV_TYPE_STA && o->tsf_id == NONE) wal_reallocate_tsf(o, WAL_REALLOC_TSF_TAKE1);
      }
    }
  } else {
    wal_vdev* pick = nullptr;
    for (wal_vdev* o = p->vdev_head; o; o = o->next_on_pdev) {
      if (o == v || o->type != WAL_VDEV_TYPE_STA || !is_up(o) || secondary(o) || o->tsf_id != NONE) continue;
      if (o->hw_slot == NONE) {
        pick = o;
        break;
      }
      pick = o;
    }
    if (pick) {
      const uint32_t code = freed == 0   ? (WAL_REALLOC_TSF_TO0 | WAL_REALLOC_BSS_TO0)
                            : freed == 1 ? (WAL_REALLOC_TSF_TAKE1 | WAL_REALLOC_BSS_TO1)
                                         : 0u;
      wal_reallocate_tsf(pick, code);
    } else if (freed == 0) {
      // The station on TSF slot 1 moves to slot 0 (an access point there keeps it).
      if (wal_vdev* o = vdev_of(p, c.tsf_slot_owner[1])) {
        A_ASSERT_LINE(o->tsf_id == 1, LINE_PROMOTE_TSF1);
        if (o->type == WAL_VDEV_TYPE_STA) wal_reallocate_tsf(o, WAL_REALLOC_TSF_TO0 | WAL_REALLOC_BSS_TO0);
      }
    }
  }
  log_slots("free", p, v);
}

// ---- station ids ---------------------------------------------------------------------------

int wal_concurrency_staid_alloc(wal_pdev* p, wal_vdev* v) {
  A_ASSERT_LINE(p && v, LINE_STAID_ALLOC_ARGS);
  const uint32_t m = pid(p);
  if (v->staid_slot[m] != NONE) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_concurrency_staid_alloc: vdev %u already holds slot %u on mac %u", v->vdev_id,
             v->staid_slot[m], m);
    return -1;
  }
  wake_hold hold(p, "wal_concurrency_staid_alloc");
  wal_pdev_concurrency& c = p->conc;
  for (uint32_t s = 0; s < WAL_STAID_SHARED; ++s) {
    if (c.staid_owner[s] != NONE) continue;
    c.staid_owner[s] = id8(v);
    v->staid_slot[m] = (uint8_t)s;
    whalSetStaIdAddr(p->mac_ctx, s, v->mac_addr);
    break;
  }
  if (v->staid_slot[m] == NONE) {
    v->staid_slot[m] = WAL_STAID_SHARED;
    c.staid_owner[WAL_STAID_SHARED] = id8(v);
    wal_pdev_update_shared_addr_filter(p);
  }
  A_ASSERT_LINE(v->staid_slot[m] != NONE, LINE_STAID_ALLOC_NONE);
  staid_hist(v->staid_slot[m] == WAL_STAID_SHARED ? S_ALLOC_SHARED : S_ALLOC, p, v, v->staid_slot[m], v->mac_addr);
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_concurrency_staid_alloc: vdev %u slot %u mac %u", v->vdev_id, v->staid_slot[m], m);
  return 0;
}

void wal_concurrency_staid_free(wal_pdev* p, wal_vdev* v) {
  A_ASSERT_LINE(p && v, LINE_STAID_FREE_ARGS);
  const uint32_t m = pid(p);
  const uint32_t s = v->staid_slot[m];
  if (s == NONE) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_concurrency_staid_free: vdev %u holds no slot on mac %u", v->vdev_id, m);
    return;
  }
  A_ASSERT_LINE(s < WAL_STAID_SLOTS, LINE_STAID_FREE_RANGE);
  wake_hold hold(p, "wal_concurrency_staid_free");
  wal_pdev_concurrency& c = p->conc;
  v->staid_slot[m] = NONE;
  if (s == WAL_STAID_SHARED) {
    uint8_t last = NONE;
    for_each_soc_vdev([&](wal_vdev* o) {
      if (o != v && o->staid_slot[m] == WAL_STAID_SHARED) last = id8(o);
    });
    c.staid_owner[WAL_STAID_SHARED] = last;
    wal_pdev_update_shared_addr_filter(p);
  } else {
    A_ASSERT_LINE(c.staid_owner[s] == id8(v), LINE_STAID_FREE_OWNER);
    c.staid_owner[s] = NONE;
    whalSetStaIdAddr(p->mac_ctx, s, kZeroAddr);
  }
  staid_hist(s == WAL_STAID_SHARED ? S_FREE_SHARED : S_FREE, p, v, s, v->mac_addr);
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_concurrency_staid_free: vdev %u slot %u mac %u", v->vdev_id, s, m);
}

// The upper MAC's station-id calls: the concurrency module's, with bit 27
// of the vdev's flags following the allocation.
int wal_vdev_staid_alloc(wal_pdev* p, wal_vdev* v) {
  if (!p || !v) return -1;
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_vdev_staid_alloc: vdev %u pdev %u", v->vdev_id, p->pdev_id);
  const int rc = wal_concurrency_staid_alloc(p, v);
  if (rc == 0) v->flags |= WAL_VDEV_F_STAID;
  return rc;
}
void wal_vdev_staid_free(wal_pdev* p, wal_vdev* v) {
  if (!p || !v) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_vdev_staid_free: vdev %u pdev %u", v->vdev_id, p->pdev_id);
  wal_concurrency_staid_free(p, v);
  v->flags &= ~WAL_VDEV_F_STAID;
}

void wal_vdev_set_mac_addr(wal_vdev* v, wal_pdev* p, const uint8_t addr[6]) {
  A_ASSERT_LINE(v && p && addr, LINE_SET_MAC_ARGS);
  const uint32_t s = v->staid_slot[pid(p)];
  if (s == NONE) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_vdev_set_mac_addr: vdev %u holds no station id", v->vdev_id);
    return;
  }
  wake_hold hold(p, "wal_vdev_set_mac_addr");
  memcpy(v->mac_addr, addr, 6);
  program_staid(p, s, v->mac_addr);
}

void wal_vdev_set_spoofed_mac_addr(wal_vdev* v, wal_pdev* p, const uint8_t addr[6], uint32_t keep) {
  A_ASSERT_LINE(v && p && addr, LINE_SPOOF_ARGS);
  const uint32_t m = pid(p);
  A_ASSERT_LINE(v->spoof_slot[m] == NONE, LINE_SPOOF_SLOT_HELD);
  A_ASSERT_LINE(v->spoof_state == 0, LINE_SPOOF_STATE);
  wake_hold hold(p, "wal_vdev_set_spoofed_mac_addr");
  const wal_pdev_concurrency& c = p->conc;
  uint32_t slot = WAL_STAID_SHARED;
  if (keep && v->staid_slot[m] != NONE) {
    slot = v->staid_slot[m];
  } else {
    for (uint32_t s = 0; s < WAL_STAID_SHARED; ++s)
      if (c.staid_owner[s] == NONE) {
        slot = s;
        break;
      }
  }
  v->spoof_slot[m] = (uint8_t)slot;
  memcpy(v->spoof_mac[m], addr, 6);
  program_staid(p, slot, addr);
  v->spoof_state = keep ? 2 : 1;
  staid_hist(slot == WAL_STAID_SHARED ? S_SPOOF_SHARED : S_SPOOF, p, v, slot, addr);
}

void wal_vdev_restore_mac(wal_vdev* v, wal_pdev* p) {
  A_ASSERT_LINE(v && p, LINE_RESTORE_ARGS);
  const uint32_t m = pid(p);
  const uint32_t slot = v->spoof_slot[m];
  A_ASSERT_LINE(slot != NONE, LINE_RESTORE_NO_SLOT);
  A_ASSERT_LINE(v->spoof_state != 0, LINE_RESTORE_STATE);
  A_ASSERT_LINE(slot < WAL_STAID_SLOTS, LINE_RESTORE_RANGE);
  wake_hold hold(p, "wal_vdev_restore_mac");
  v->spoof_slot[m] = NONE;
  if (slot == WAL_STAID_SHARED) {
    wal_pdev_update_shared_addr_filter(p);
  } else {
    const uint8_t owner = p->conc.staid_owner[slot];
    uint32_t users = 0;
    for_each_soc_vdev([&](wal_vdev* o) { users += o->staid_slot[m] == slot; });
    A_ASSERT_LINE(users == (owner != NONE ? 1u : 0u), LINE_RESTORE_USERS);
    if (v->staid_slot[m] == slot) {
      A_ASSERT_LINE(owner == id8(v), LINE_RESTORE_OWN_OWNER);
      whalSetStaIdAddr(p->mac_ctx, slot, v->mac_addr);
    } else if (owner != NONE) {
      // Another vdev's own slot: its address was never replaced in the table.
      A_ASSERT_LINE(users == 1, LINE_RESTORE_OTHER_USERS);
    } else {
      A_ASSERT_LINE(users == 0, LINE_RESTORE_FREE_USERS);
      whalSetStaIdAddr(p->mac_ctx, slot, kZeroAddr);
    }
  }
  v->spoof_state = 0;
  staid_hist(slot == WAL_STAID_SHARED ? S_RESTORE_SHARED : S_RESTORE, p, v, slot, v->spoof_mac[m]);
}

int wal_pdev_add_random_mac_addr(wal_pdev* p, const uint8_t addr[6], wal_vdev* v) {
  A_ASSERT_LINE(p, LINE_RANDOM_NO_PDEV);
  A_ASSERT_LINE(addr, LINE_RANDOM_NO_ADDR);
  A_ASSERT_LINE(v, LINE_RANDOM_NO_VDEV);
  wake_hold hold(p, "wal_pdev_add_random_mac_addr");
  wal_pdev_concurrency& c = p->conc;
  for (uint32_t i = 0; i < WAL_RANDOM_MACS; ++i) {
    if (c.random_valid & (1u << i)) continue;
    memcpy(c.random_mac[i], addr, 6);
    c.random_valid = (uint8_t)(c.random_valid | 1u << i);
    wal_pdev_update_shared_addr_filter(p);
    staid_hist(S_RANDOM_ADD, p, v, i, addr);
    return 0;
  }
  WLAN_MSG(MSG_LEGACY_ERROR, "wal_pdev_add_random_mac_addr: vdev %u: table full on mac %u", v->vdev_id, p->pdev_id);
  return WAL_RANDOM_MAC_FULL;
}

int wal_pdev_del_random_mac_addr(wal_pdev* p, const uint8_t addr[6], wal_vdev* v) {
  A_ASSERT_LINE(p, LINE_RANDOM_NO_PDEV);
  A_ASSERT_LINE(addr, LINE_RANDOM_NO_ADDR);
  A_ASSERT_LINE(v, LINE_RANDOM_NO_VDEV);
  wake_hold hold(p, "wal_pdev_del_random_mac_addr");
  wal_pdev_concurrency& c = p->conc;
  for (uint32_t i = 0; i < WAL_RANDOM_MACS; ++i) {
    if (!(c.random_valid & (1u << i)) || memcmp(c.random_mac[i], addr, 6) != 0) continue;
    memset(c.random_mac[i], 0, 6);
    c.random_valid = (uint8_t)(c.random_valid & ~(1u << i));
    wal_pdev_update_shared_addr_filter(p);
    staid_hist(S_RANDOM_DEL, p, v, i, addr);
    return 0;
  }
  WLAN_MSG(MSG_LEGACY_ERROR, "wal_pdev_del_random_mac_addr: vdev %u: address not held on mac %u", v->vdev_id,
           p->pdev_id);
  return WAL_RANDOM_MAC_NOT_FOUND;
}

void wal_pdev_update_shared_addr_filter(wal_pdev* p) {
  const uint32_t m = pid(p);
  wal_pdev_concurrency& c = p->conc;
  // Every address that uses slot 3 on this pdev.
  auto each_addr = [&](auto fn) {
    for_each_soc_vdev([&](wal_vdev* v) {
      if (v->staid_slot[m] == WAL_STAID_SHARED) fn(v->mac_addr);
      if (v->spoof_slot[m] == WAL_STAID_SHARED) fn(v->spoof_mac[m]);
    });
    for (uint32_t i = 0; i < WAL_RANDOM_MACS; ++i)
      if (c.random_valid & (1u << i)) fn(c.random_mac[i]);
  };
  uint8_t base[6], mask[6];
  memset(base, 0xff, 6);
  memset(mask, 0xff, 6);
  uint32_t n = 0;
  each_addr([&](const uint8_t* a) {
    for (uint32_t i = 0; i < 6; ++i) base[i] &= a[i];
    ++n;
  });
  if (n) {
    each_addr([&](const uint8_t* a) {
      for (uint32_t i = 0; i < 6; ++i) mask[i] = (uint8_t)(mask[i] & ~(a[i] ^ base[i]));
    });
  } else {
    memset(base, 0, 6);
  }
  whalSetStaIdAddr(p->mac_ctx, WAL_STAID_SHARED, base);
  whalSetMacAddress(p->mac_ctx, mask);
  memcpy(c.shared_addr, base, 6);
  memcpy(c.shared_mask, mask, 6);
}

// ---- shared receive filters ----------------------------------------------------------------

void wal_set_allbcn_filter(wal_pdev* p, uint32_t enable, uint32_t requesters) {
  A_ASSERT(p);
  wake_hold hold(p, "wal_set_allbcn_filter");
  filter_requesters(p, &p->conc.allbcn_req, WAL_RXF_ALL_BEACONS, enable, requesters);
  WLAN_MSG(MSG_LEGACY_MED, "wal_set_allbcn_filter: mac %u requesters 0x%x", p->pdev_id, p->conc.allbcn_req);
}
// The requester argument comes before the switch, as the scan and the
// management path pass them.
void wal_set_probe_req_filter(wal_pdev* p, uint32_t requesters, uint32_t enable) {
  A_ASSERT(p);
  wake_hold hold(p, "wal_set_probe_req_filter");
  filter_requesters(p, &p->conc.probe_req_req, WAL_RXF_PROBE_REQ, enable, requesters);
  WLAN_MSG(MSG_LEGACY_MED, "wal_set_probe_req_filter: mac %u requesters 0x%x", p->pdev_id, p->conc.probe_req_req);
}
void wal_set_public_action_frame_filter(wal_pdev* p, uint32_t enable) {
  A_ASSERT(p);
  wake_hold hold(p, "wal_set_public_action_frame_filter");
  filter_requesters(p, &p->conc.public_action_req, WAL_RXF_PUBLIC_ACTION, enable, WAL_FILTER_REQ_OWN);
}
void wal_set_probe_resp_filter(wal_pdev* p, uint32_t enable) {
  A_ASSERT(p);
  wake_hold hold(p, "wal_set_probe_resp_filter");
  uint16_t& w = p->conc.probe_resp_req;
  if (enable) {
    if (!w) whalSetProbeRespFilter(p->mac_ctx, PROBE_RESP_ON_MODE, PROBE_RESP_ON_VALUE);
    w = (uint16_t)(w | WAL_FILTER_REQ_OWN);
  } else {
    w = (uint16_t)(w & ~WAL_FILTER_REQ_OWN);
    if (!w) whalSetProbeRespFilter(p->mac_ctx, 0, 0);
  }
}
void wal_pdev_set_allbcn_filter_mode(wal_pdev* p, uint32_t slot, uint32_t enable) {
  A_ASSERT(p);
  if (slot == 0) rx_filter_bits(p, WAL_RXF_BEACON_SLOT0, enable != 0);
  else if (slot == 1) rx_filter_bits(p, WAL_RXF_BEACON_SLOT1, enable != 0);
  else wal_set_allbcn_filter(p, enable, WAL_FILTER_REQ_BSS_SLOT);
}

// The beacon-tracking (BSS) slot the vdev holds, 255 while it holds none.
uint32_t wal_vdev_get_beacon_slot(const wal_vdev* vdev) { return vdev ? vdev->hw_slot : NONE; }
