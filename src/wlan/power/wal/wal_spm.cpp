// Steady and transient power modes (wal_spm.h).
//
// Every operation runs under the SPM's recursive mutex: the WLAN threads,
// the core power domain (under its vote lock) and the platform's event hook
// all reach it.
#include "wlan/power/wal/wal_spm.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"

CMNOS_ASSERT_FILE("wal_spm.cpp");

WLAN_BSS wal_spm_ctxt* g_wal_spm_ctxt;
WLAN_BSS const wal_spm_plat_ops* g_wal_spm_plat_ops;

void wal_spm_plat_ops_register(const wal_spm_plat_ops* ops) { g_wal_spm_plat_ops = ops; }

namespace {

constexpr uint32_t kModeWord2 = 30;
constexpr uint32_t kNoMode = 0xFFFFFFFF;
constexpr uint32_t kPlatCodeFirst = 5, kPlatCodeLast = 10, kPlatCodeBase = 8;
constexpr uint32_t kLevelModeWord = 15;
constexpr uint32_t kMaxEventWord = 0x12FFFF;
constexpr uint32_t kEventLevel[13] = {1, 11, 2, 0, 4, 5, 6, 7, 8, 9, 10, 3, 12};
constexpr uint32_t kDefaultMode = 5;
constexpr uint32_t kMaxMode = 15;
constexpr uint32_t kLatencyFlagBit = 1u << 1;
constexpr uint32_t kLpFlag = 1u << 2;
constexpr uint32_t kTimeFlag = 1u << 3;
constexpr uint32_t kModeFlags = 0xFF0000;
constexpr uint32_t kLatencyUpFlag = 0x20000;
constexpr uint32_t kUpFlags = 0x7E0;
constexpr uint32_t kLpKind = 3;

struct lock_guard {
  cmnos_rmutex_t* m;
  explicit lock_guard(cmnos_rmutex_t* l) : m(l) { cmnos_rmutex_lock(m); }
  ~lock_guard() { cmnos_rmutex_unlock(m); }
};

uint32_t pwr_request(wal_spm_ctxt* c, uint32_t mode, uint32_t request) {
  const wal_spm_plat_ops* o = g_wal_spm_plat_ops;
  if (!o || !o->request_wlan_pwr) return 0;
  const uint32_t rc = o->request_wlan_pwr(c->client, mode, request, &c->latency_vote);
  if (rc) WLAN_MSG(MSG_LEGACY_ERROR, "spm: power request %u (mode %u) failed: %u", request, mode, rc);
  return rc;
}

void history_add(wal_spm_ctxt* c, const wal_spm_rec& r) {
  wal_spm_hist_entry& e = c->hist[c->hist_idx];
  e.rec = r;
  e.cycles = c->cycle_profiling ? cmnos_get_time_us64() : 0;
  c->hist_idx = c->hist_idx + 1 >= WAL_SPM_HISTORY ? 0 : c->hist_idx + 1;
}

uint32_t send(wal_spm_ctxt* c, wal_spm_rec* r) {
  const wal_spm_plat_ops* o = g_wal_spm_plat_ops;
  history_add(c, *r);
  if (!o || !o->steady_state_update) return 0;
  return o->steady_state_update(c->client, WAL_SPM_REQ_STEADY, r->w);
}

// A steady or transient request in the active record, sent with the send
// flag set for the duration of the call.
void send_active_flagged(wal_spm_ctxt* c) {
  c->active.w[WAL_SPM_W_FLAGS] |= WAL_SPM_SEND_FLAG;
  (void)send(c, &c->active);
  c->active.w[WAL_SPM_W_FLAGS] &= ~WAL_SPM_SEND_FLAG;
}

void steady_request(wal_spm_ctxt* c, uint32_t prev, uint32_t next, uint32_t mode2, uint32_t mode1) {
  uint32_t* w = c->active.w;
  w[WAL_SPM_W_TYPE] = WAL_SPM_REQ_STEADY;
  w[WAL_SPM_W_PREV] = prev;
  w[WAL_SPM_W_NEW] = next;
  w[WAL_SPM_W_MODE2] = mode2;
  w[WAL_SPM_W_MODE1] = mode1;
  send_active_flagged(c);
}

void post_platform_event(uint32_t code) {
  cmnos_thread_ctxt* rt = cmnos_thread_started_count() ? wlan_thread_get(WLAN_THREAD_RT) : nullptr;
  if (!rt || !g_cmnos_thread_msg_handlers[WAL_SPM_MSG_PLATFORM_EVENT].kind) {
    WLAN_MSG(MSG_LEGACY_MED, "spm: platform event %u not posted (no handler)", code);
    return;
  }
  const int32_t self = cmnos_thread_self_id();
  cmnos_thread_msg_send_by_any(rt, WAL_SPM_MSG_PLATFORM_EVENT, (uint32_t)(self < 0 ? 0 : self), code, nullptr, nullptr);
}

}  // namespace

uint32_t wal_spm_level_platform_code(uint32_t level) {
  return level >= kPlatCodeFirst && level <= kPlatCodeLast ? level + kPlatCodeBase : 0;
}
uint32_t wal_spm_level_mode1(uint32_t level) {
  return level >= kPlatCodeFirst && level <= kPlatCodeLast ? kLevelModeWord : kNoMode;
}

void _wal_spm_init(uint32_t num_macs) {
  A_ASSERT(g_wal_spm_ctxt == nullptr);
  auto* c = (wal_spm_ctxt*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wal_spm_ctxt));
  A_ASSERT(c != nullptr);
  memset((void*)c, 0, sizeof *c);
  cmnos_rmutex_init(&c->lock);
  c->mac_count = num_macs;
  c->latency_vote = 1;
  c->default_mode = kDefaultMode;
  for (uint32_t i = 0; i < WAL_SPM_MACS; ++i) c->mac_mode[i] = kDefaultMode;
  const wal_spm_plat_ops* o = g_wal_spm_plat_ops;
  uint32_t def[WAL_SPM_DEFAULT_WORDS] = {};
  if (o && o->default_words) o->default_words(def);
  // Words 1, 2 and 4 to 9 of the sleep record.
  c->sleep.w[WAL_SPM_W_MPPS] = def[0];
  c->sleep.w[WAL_SPM_W_CPP] = def[1];
  for (uint32_t i = 0; i < 6; ++i) c->sleep.w[WAL_SPM_W_DDR_AB + i] = def[2 + i];
  if (o && o->client) c->client = o->client();
  g_wal_spm_ctxt = c;
  if (o && o->set_event_hook) o->set_event_hook(wal_spm_deliver_event);
  (void)pwr_request(c, 1, 0);
}

void _wal_spm_update_latency(uint32_t value) {
  wal_spm_ctxt* c = g_wal_spm_ctxt;
  if (!c) return;
  lock_guard g(&c->lock);
  (void)pwr_request(c, value, WAL_SPM_PWR_LATENCY);
}

void wal_spm_vbatt_update(uint32_t millivolts) {
  wal_spm_ctxt* c = g_wal_spm_ctxt;
  if (!c) return;
  lock_guard g(&c->lock);
  c->vbatt_mv = millivolts;
  if (!c->core_down) (void)pwr_request(c, c->default_mode, WAL_SPM_PWR_UP);
}

void wal_spm_apply(wal_spm_ctxt* c) {
  if (!c) return;
  lock_guard g(&c->lock);
  if (!c->core_down) {
    (void)send(c, &c->active);
    return;
  }
  const uint32_t* s = c->sleep.w;
  const uint32_t* a = c->active.w;
  const bool w1 = s[1] != a[1], w2 = s[2] != a[2];
  uint32_t flags = 0;
  if (w1) flags |= 0x60;
  if (w2) flags |= 0xA0;
  if (s[4] != a[4] || s[5] != a[5]) flags |= 0x100;
  if (s[6] != a[6] || s[7] != a[7]) flags |= 0x200;
  if (s[8] != a[8] || s[9] != a[9]) flags |= 0x400;
  if (!flags) return;
  c->sleep.w[WAL_SPM_W_FLAGS] = flags;
  (void)send(c, &c->sleep);
}

void wal_spm_apply_vote(const uint32_t vote[8], uint32_t w01, uint32_t changed) {
  wal_spm_ctxt* c = g_wal_spm_ctxt;
  if (!c) return;
  lock_guard g(&c->lock);
  uint32_t* w = c->active.w;
  w[WAL_SPM_W_FLAGS] = changed;
  w[WAL_SPM_W_MPPS] = vote[0];
  w[WAL_SPM_W_CPP] = vote[1];
  w[WAL_SPM_W_PRODUCT] = w01;
  for (uint32_t i = 0; i < 6; ++i) w[WAL_SPM_W_DDR_AB + i] = vote[2 + i];
  wal_spm_apply(c);
}

void _wal_spm_steady_state_notify(uint32_t mac_id, uint32_t event) {
  wal_spm_ctxt* c = g_wal_spm_ctxt;
  if (!c) return;
  A_ASSERT(event < 13 && event != 3);
  if (mac_id >= WAL_SPM_MACS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "spm: steady state of mac %u refused", mac_id);
    return;
  }
  lock_guard g(&c->lock);
  const uint8_t level = (uint8_t)kEventLevel[event];
  if (c->steady[mac_id] == level) return;
  c->steady[mac_id] = level;
  uint8_t max = 0;
  for (uint32_t i = 0; i < WAL_SPM_MACS; ++i)
    if (c->steady[i] > max) max = c->steady[i];
  if (max == c->steady_level) return;
  WLAN_MSG(MSG_LEGACY_MED, "spm: steady level %u -> %u", c->steady_level, max);
  const uint32_t prev = c->steady_level;
  c->steady_level = max;
  steady_request(c, prev, max, kModeWord2, wal_spm_level_mode1(max));
}

void _wal_spm_css_notify(uint32_t down, uint32_t host_suspended) {
  wal_spm_ctxt* c = g_wal_spm_ctxt;
  if (!c) return;
  lock_guard g(&c->lock);
  (void)host_suspended;  // the wake-on-WLAN null-frame windows restart with the offloads
  const uint32_t L = c->steady_level;
  c->active.w[WAL_SPM_W_RESULT] = 0;
  if (down)
    steady_request(c, L, 1, kModeWord2, kNoMode);
  else
    steady_request(c, 1, L, kModeWord2, wal_spm_level_mode1(L));
  c->change_flags &= ~kLatencyUpFlag;
  if (down) {
    c->core_down = 1;
    (void)pwr_request(c, c->default_mode, WAL_SPM_PWR_DOWN);
    wal_spm_apply(c);
  } else {
    c->active.w[WAL_SPM_W_FLAGS] |= kUpFlags;
    c->core_down = 0;
    wal_spm_apply(c);
    (void)pwr_request(c, c->default_mode, WAL_SPM_PWR_UP);
  }
}

uint32_t _wal_spm_transient_state_req(const wal_spm_transient_req* req) {
  wal_spm_ctxt* c = g_wal_spm_ctxt;
  if (!c || !req) return WAL_SPM_REFUSED;
  lock_guard g(&c->lock);
  if (req->start > 1 || (req->start == 1 && c->transient != 0 && c->transient != req->scenario) ||
      (req->start == 0 && c->transient != req->scenario)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "spm: transient request %u of scenario %u refused (active %u)", req->start,
             req->scenario, c->transient);
    return WAL_SPM_REFUSED;
  }
  if (req->start) c->transient = req->scenario;
  uint32_t* w = c->active.w;
  w[WAL_SPM_W_TYPE] = req->start ? WAL_SPM_REQ_TRANSIENT_START : WAL_SPM_REQ_TRANSIENT_STOP;
  w[WAL_SPM_W_PREV] = req->scenario;
  w[WAL_SPM_W_NEW] = 0;
  w[WAL_SPM_W_MODE2] = req->word;
  w[WAL_SPM_W_REQ_PTR] = (uint32_t)(uintptr_t)req->ptr;
  if (c->cycle_profiling) {
    const uint64_t cyc = cmnos_get_time_us64();
    w[WAL_SPM_W_CYCLES_LO] = (uint32_t)cyc;
    w[WAL_SPM_W_CYCLES_HI] = (uint32_t)(cyc >> 32);
  }
  w[WAL_SPM_W_RESULT] = 0;
  send_active_flagged(c);
  if (!req->start) c->transient = 0;
  return w[WAL_SPM_W_RESULT];
}

bool wal_spm_transient_state_req(uint32_t state, uint32_t start, uint32_t duration, uint32_t, uint32_t* answer) {
  // Without the platform's vote records the platform votes itself.
  const wal_spm_plat_ops* o = g_wal_spm_plat_ops;
  if (!g_wal_spm_ctxt || !answer || !o || !o->steady_state_update || !o->takes_transient) return false;
  const wal_spm_transient_req req = {0, duration, nullptr, (uint8_t)start, (uint8_t)state};
  const uint32_t r = _wal_spm_transient_state_req(&req);
  *answer = r == WAL_SPM_REFUSED ? 0 : r;
  return true;
}

void wal_spm_deliver_event(uint32_t word) {
  wal_spm_ctxt* c = g_wal_spm_ctxt;
  if (!c) return;
  const uint32_t code = word & 0xffff, value = word >> 16;
  WLAN_MSG(MSG_LEGACY_MED, "spm: platform event 0x%x", word);
  A_ASSERT(word <= kMaxEventWord && value != 0);
  lock_guard g(&c->lock);
  const uint32_t L = c->steady_level;
  if (code == 2) {
    post_platform_event(2);
    if (value == wal_spm_level_platform_code(L)) steady_request(c, value, L, kModeWord2, wal_spm_level_mode1(L));
  } else if (code == 1 && value >= kPlatCodeFirst && value <= kPlatCodeLast && value == L) {
    post_platform_event(1);
    steady_request(c, L, wal_spm_level_platform_code(L), kNoMode, kNoMode);
  }
}

void wal_spm_notify_pdevs(uint32_t state) {
  wal_soc* soc = g_wal_soc;
  if (!soc) return;
  for (uint32_t i = 0; i < WAL_SOC_MAX_PDEVS; ++i) {
    if (!soc->pdev[i]) continue;
    wal_pdev_event ev{};
    ev.data[0] = WAL_SPM_PDEV_EVENT;
    ev.data[1] = state == 1;
    zn_wal_phy_dev_deliver_event(soc->pdev[i], &ev, WAL_SPM_PDEV_EVENT);
  }
}

uint32_t wal_spm_mac_merge(uint32_t mac_slot, const wal_spm_mac_update* u) {
  wal_spm_ctxt* c = g_wal_spm_ctxt;
  if (!c || !u) return 0;
  if (mac_slot < 1 || mac_slot > WAL_SPM_MACS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "spm: merge for mac slot %u refused", mac_slot);
    return 0;
  }
  const uint32_t m = mac_slot - 1;
  lock_guard g(&c->lock);
  uint32_t flags = 0;
  if (u->has_latency) {
    if (u->latency < 1 || u->latency > 3) {
      WLAN_MSG(MSG_LEGACY_MED, "spm: latency class %u not merged", u->latency);
    } else {
      c->mac[m].latency_class = u->latency;
      uint32_t v = 1;
      for (const wal_spm_mac_rec& r : c->mac)
        if (r.latency_class > v) v = r.latency_class;
      if (v != c->latency_vote) {
        c->latency_vote = v;
        flags |= kLatencyFlagBit | (1u << mac_slot);
      }
    }
  }
  if (u->has_mode) {
    if (u->mode < 1 || u->mode > 5) {
      WLAN_MSG(MSG_LEGACY_MED, "spm: mode index %u not merged", u->mode);
    } else {
      c->mac_mode[m] = u->mode;
      uint32_t v = kMaxMode;
      for (uint32_t i = 0; i < WAL_SPM_MACS; ++i)
        if (c->mac_mode[i] < v) v = c->mac_mode[i];
      if (v != c->default_mode) {
        c->default_mode = v;
        flags |= kModeFlags;
      }
    }
  }
  if (u->has_time) {
    c->mac[m].time = u->time;
    if (u->time != c->time) {
      c->time = u->time;
      flags |= kTimeFlag;
    }
  }
  if (u->has_kind && u->kind) {
    c->mac[m].lp_option = u->kind;
    if (c->kind != kLpKind) {
      c->kind = kLpKind;
      flags |= kLpFlag;
    }
  }
  if (!flags) return 0;
  c->change_flags |= flags;
  const uint32_t rc = pwr_request(c, c->default_mode, WAL_SPM_PWR_LATENCY);
  c->change_flags = 0;
  return rc;
}
