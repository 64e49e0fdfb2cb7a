// Cost of a WAL power request.
//
//   WalPm_Request  requester 4 holds MAC 0 awake and releases it again,
//                  with requester 3 holding from the MAC attach (the
//                  common case of register work on an awake MAC): both
//                  votes, the resolution and the wake event the machine
//                  handles in ACTIVE. Items: hold and release pairs.
#include "bench/bench_common.h"
#include "tests/support/wal_boot.h"
#include "wlan/power/wal/wal_pm_arbiter.h"
#include "wlan/power/wal/wal_wmac_pm.h"

namespace {

uint8_t g_addr[6] = {0x02, 0x03, 0x7f, 0x01, 0x02, 0x05};
wal_pdev** g_table;

bool boot() {
  static bool booted = false, ok = false;
  if (booted) return ok;
  booted = true;
  if (!wal_boot::os({.tag = "bench_pm", .hw_version = wal_boot::kTwoMacs, .threads = false})) return false;
  wal_pm_init();
  g_table = wal_boot::attach(wal_boot::typical_cfg(), g_addr, false);
  ok = g_table && wal_pm_mac_ctxt_of(g_table[0]);
  return ok;
}

void WalPm_Request(benchmark::State& state) {
  if (!boot()) return state.SkipWithError("no lower MAC");
  wal_pdev* pdev = g_table[0];
  for (auto _ : state) {
    wal_pm_request(pdev, WAL_PM_REQ_HOLD, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "bench", __LINE__, 1);
    wal_pm_request(pdev, WAL_PM_REQ_RELEASE, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "bench", __LINE__, 1);
  }
  state.SetItemsProcessed(state.iterations());
}
}  // namespace

WLAN_BENCHMARK(WalPm_Request);

BENCHMARK_MAIN();
