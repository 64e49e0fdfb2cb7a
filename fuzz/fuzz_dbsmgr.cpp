// Fuzz target of the DBS hardware-mode manager and DBSMGR_SM: the inputs
// the host, roaming, the scan manager, the requestors, the queued
// channel-change requests and ranging give it, in any order, interleaved
// with the steps that move DBSMGR_SM on (the schedulers' quiesce, the
// chainmask manager's and the manager's timers, in virtual time). The device
// is the two-MAC pdev device with a hardware-mode table of a single-MAC
// mode, a DBS mode and a mode of two 5 GHz MACs.
//
// Each input is a sequence of records: an op byte and four argument bytes.
// After the input DBSMGR_SM is driven to rest. Checked: no assert; every
// completion of an answer 24 runs exactly once (the latest of its kind:
// a newer deferral of the same kind takes its slot), every queued request's
// completion exactly once; at rest nothing is pending and the mode in force
// fits the desired one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_wmi_pdev_boot.h"
#include "os/cmnos_timer.h"
#include "resmgr/resmgr_api.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "resmgr/virtual_channel.h"

namespace {

resmgr_ctxt* g_rm;
resmgr_dbsmgr_ctxt* g_mgr;
uint32_t g_next_token = 1;
std::map<uint32_t, uint32_t> g_calls;      // token -> completions heard
std::map<uint32_t, uint32_t> g_expected;   // token -> 1 while it must be heard
uint32_t g_latest[DBSMGR_KINDS];           // the token in each kind's slot (0 none)

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_dbsmgr: %s\n", what);
  std::abort();
}

void completion(void* arg, const resmgr_dbsmgr_compl_rec*) { ++g_calls[(uint32_t)(uintptr_t)arg]; }
void queued_done(void* arg, uint32_t) { ++g_calls[(uint32_t)(uintptr_t)arg]; }

// A deferral of `kind` with `token`: it takes the kind's slot.
void deferred(uint32_t kind, uint32_t token) {
  if (g_latest[kind]) g_expected.erase(g_latest[kind]);
  g_latest[kind] = token;
  g_expected[token] = 1;
}

void set_phy(wlan_dev* d, uint32_t mode, uint32_t mac, uint32_t bands, uint32_t mask, uint32_t bw5) {
  wlan_hw_mode& hm = d->hw_modes[mode];
  hm.phy_bitmap |= 1u << mac;
  uint8_t* p = hm.phy[mac];
  std::memset(p, 0, WLAN_PHY_RECORD_BYTES);
  const uint32_t pdev = mac + 1;
  std::memcpy(p + WLAN_PHY_REC_PDEV, &pdev, 4);
  std::memcpy(p + WLAN_PHY_REC_BANDS, &bands, 4);
  std::memcpy(p + WLAN_PHY_REC_BW_5G, &bw5, 4);
  for (uint32_t off : {WLAN_PHY_REC_CM_2G_A, WLAN_PHY_REC_CM_2G_B, WLAN_PHY_REC_CM_5G_A, WLAN_PHY_REC_CM_5G_B})
    std::memcpy(p + off, &mask, 4);
}

bool fire(cmnos_timer& t) {
  if (!(t.flags & CMNOS_TIMER_FLAG_PREPARED) || t.next == CMNOS_TIMER_NOT_ARMED) return false;
  cmnos_timer_disarm(&t);
  t.callback(&t, t.arg);
  return true;
}
// One step of what moves DBSMGR_SM on; false when nothing did.
bool step(uint32_t pick) {
  resmgr_chmgr_ctxt* c = resmgr_get_chmgr(g_rm);
  for (uint32_t mac = 0; mac < 2; ++mac)
    if (g_rm->ocm->quiesce_mask & (1u << mac)) {
      resmgr_ocm_ocs_quiesced(g_rm->ocm, mac);
      return true;
    }
  cmnos_timer* timers[] = {&c->recompute_timer, &c->settle_timer, &c->smps_wait_timer, &g_mgr->pause_timer,
                           &g_mgr->noa_timer};
  for (uint32_t i = 0; i < 5; ++i)
    if (fire(*timers[(pick + i) % 5])) return true;
  return false;
}

void boot() {
  fuzz_wmi::boot_pdev_device();
  g_rm = resmgr_get_ctxt();
  if (!g_rm || !g_rm->dbsmgr) fail("no DBS manager");
  g_mgr = static_cast<resmgr_dbsmgr_ctxt*>(g_rm->dbsmgr);
  wlan_dev* d = g_rm->dev;
  for (wlan_hw_mode& hm : d->hw_modes) hm.phy_bitmap = 0;
  set_phy(d, 0, 0, 0x3, 0x3, 3);
  set_phy(d, 1, 0, 0x1, 0x1, 2);
  set_phy(d, 1, 1, 0x2, 0x1, 2);
  set_phy(d, 2, 0, 0x2, 0x1, 2);
  set_phy(d, 2, 1, 0x2, 0x1, 2);
  fuzz_fatal_check("boot");
}

uint32_t u32(const uint8_t* a) { return a[0] | a[1] << 8 | a[2] << 16 | (uint32_t)a[3] << 24; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 5 <= size; i += 5) {
    const uint8_t op = data[i] % 10;
    const uint8_t* a = data + i + 1;
    const uint32_t tok = g_next_token++;
    switch (op) {
      case 0: resmgr_dbsmgr_set_dual_mac_config(g_rm, u32(a) & 0xf8000000u, (u32(a) << 5) & 0xf8000000u); break;
      case 1: resmgr_dbsmgr_set_dbs_enable(g_rm, a[0] & 3); break;  // its completion answers the host
      case 2:
        if (resmgr_dbsmgr_roam_dbs_request(g_rm, a[0] & 1, completion, (void*)(uintptr_t)tok) == RESMGR_DBS_PENDING)
          deferred(DBSMGR_KIND_ROAM, tok);
        break;
      case 3: {
        const uint32_t st = a[0] % 7;
        // The scan manager never asks for these while DBS is forced.
        if (g_mgr->forced_dbs && (st == 2 || st == 4 || st == 6)) break;
        if (resmgr_dbsmgr_change_scan_state(g_rm, st, completion, (void*)(uintptr_t)tok) == RESMGR_DBS_PENDING)
          deferred(DBSMGR_KIND_SCAN, tok);
        break;
      }
      case 4: resmgr_dbsmgr_set_hw_mode_requestor(g_mgr, a[0] & 1, a[1] % 40); break;
      case 5: {
        resmgr_dbsmgr_hw_mode_req q = {};
        q.value = a[0] & 1;
        q.wait_noa = a[0] >> 1 & 1;
        q.noa_start_us = cmnos_get_time_us() + a[1] * 100u;
        q.cb = queued_done;
        q.arg = (void*)(uintptr_t)tok;
        static const uint16_t chans[] = {2412, 5180, 5745, 2437};
        q.mhz = chans[a[2] & 3];
        if (resmgr_dbsmgr_queue_hw_mode_req(g_rm, &q) == RESMGR_DBS_PENDING) g_expected[tok] = 1;
        break;
      }
      case 6: resmgr_dbsmgr_rtt_band_request(g_rm, a[0] % 5, nullptr, nullptr); break;
      case 7: step(a[0]); break;
      case 8: {
        static resmgr_chan_rec chan;
        chan = {};
        chan.chan = (a[1] & 1) ? 5180 : 2412;
        chan.phy_mode = a[2] & 15;
        if (chan.chan < 3000 && (chan.phy_mode == 14 || chan.phy_mode == 15)) chan.phy_mode = 1;
        static const uint32_t codes[] = {4, 8, 22, 38, 46};
        const resmgr_dbsmgr_update_rec r = {g_rm, codes[a[0] % 5], (uintptr_t)&chan, a[3], (uint8_t)(a[0] >> 7)};
        resmgr_dbsmgr_update_scan_policy(&r);
        break;
      }
      case 9:
        resmgr_dbsmgr_select_scan_policy(g_rm, a[0] & 3, a[1] & 3, a[2], a[3] & 1);
        resmgr_dbsmgr_is_dbs_needed(g_rm, nullptr, nullptr);
        break;
    }
    fuzz_fatal_check("dbsmgr input");
  }
  for (int n = 0; step((uint32_t)n); ++n)
    if (n > 1000) fail("DBSMGR_SM does not rest");
  fuzz_fatal_check("dbsmgr drive");
  if (resmgr_dbsmgr_sm_state(g_mgr) != DBSMGR_ST_IDLE) fail("not IDLE at rest");
  if (g_mgr->pending_kinds) fail("kinds still pending at rest");
  for (const auto& [tok, n] : g_calls)
    if (n > 1) fail("a completion ran twice");
  for (const auto& [tok, one] : g_expected)
    if (g_calls[tok] != 1) fail("a deferred completion did not run");
  g_expected.clear();
  g_calls.clear();
  for (uint32_t& l : g_latest) l = 0;
  if (!dbsmgr_is_hw_mode_compatible(g_mgr, g_mgr->mode_kind, dbsmgr_arbit_hw_mode(g_mgr)))
    fail("the mode in force does not fit the desired one");
  return 0;
}
