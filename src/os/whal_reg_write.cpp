// Register-write helpers (see whal_reg_write.h). Registers are reached only
// through the register-window primitives.
#include "os/whal_reg_write.h"

#include "hwio.h"
#include "os/wlan_data.h"
#include "tovu.h"

WLAN_BSS uint8_t whal_reg_nowait;
WLAN_BSS uint32_t wlan_hwio_base;
WLAN_BSS const whal_reg_pd_ops* g_whal_reg_pd_ops;

namespace {

// Every kind's delay routine waits the same microsecond; the kind only tells
// the caller's sequence apart.
void whal_reg_settle(uint32_t kind) {
  (void)kind;
  if (!whal_reg_nowait) tovu_busywait(WHAL_REG_SETTLE_US);
}

}  // namespace

void whal_reg_pd_register(const whal_reg_pd_ops* ops) { g_whal_reg_pd_ops = ops; }

uint32_t whal_reg_write_addr(uint32_t value, uintptr_t address) {
  if (!whal_reg_access_allowed()) return 0;
  hwio_abs_write32(address, value);
  whal_reg_settle(WHAL_REG_KIND_PLAIN);
  return 1;
}

namespace {

// A write with a power-domain guard to ask or a settle time to wait.
__attribute__((noinline)) void whal_reg_write_guarded(uint32_t offset, uint32_t value, uint32_t kind) {
  if (!whal_reg_access_allowed()) return;
  hwio_write32(offset, value);
  whal_reg_settle(kind);
}

}  // namespace

// The register tables write hundreds of words per reset: without a guard
// registered and with the no-wait flag set, a write is the window store
// alone (no call made, so no registers to save).
void whal_reg_write(uint32_t first, uint32_t second, uint32_t kind) {
  const bool value_first = (kind == WHAL_REG_KIND_ALT_RF_PWR_CTRL || kind == WHAL_REG_KIND_ALT_RF_CONFIG);
  const uint32_t offset = value_first ? second : first;
  const uint32_t value = value_first ? first : second;
  if (__builtin_expect(g_whal_reg_pd_ops != nullptr || !whal_reg_nowait, 0)) {
    whal_reg_write_guarded(offset, value, kind);
    return;
  }
  hwio_write32(offset, value);
}

uint32_t whal_reg_read_rf_retry(uint32_t offset) {
  uint32_t v = hwio_read32(offset);
  for (uint32_t reads = 1; v == WHAL_REG_RF_BUSY && reads < WHAL_REG_RF_READS_MAX; ++reads) v = hwio_read32(offset);
  return v;
}

uint32_t whal_reg_read_offset(uint32_t offset) {
  if (!whal_reg_access_allowed()) return WHAL_REG_BLOCKED_READ;
  return whal_reg_read(offset);
}
