// The per-MAC clock and register bring-up before each MAC's lower-MAC
// attach, and the settle timer the lower MAC arms once at its SoC attach.
//
// Bring-up: under transient power state 6 (MAC clock bring-up), MAC 0
// releases the MAC clock gates and the MAC reset, then waits until the
// power manager of each MAC reports a state (at most 10,000,000 reads per
// status word); MAC 1 shares the controls MAC 0 released and only takes the
// transient state. The settle timer's expiry only sets a flag that the core
// power-domain state machine reads.
#include "platform/plat_mac_clk.h"

#include "hwio.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/whal_reg_write.h"
#include "plat_timer.h"
#include "platform/plat_log.h"
#include "platform/plat_soc.h"
#include "wlan/power/wal/wal_css_sm.h"

CMNOS_ASSERT_FILE("plat_mac_clk.cpp");

WLAN_BSS timer_type plat_settle_timer;
WLAN_BSS volatile uint32_t plat_settle_timer_expired;
WLAN_BSS uint32_t plat_settle_timer_arms;

namespace {
enum : uint32_t {
  PLAT_TRANSIENT_MAC_CLK = 6,
  PLAT_MAC_CLK_GATE0 = 0x80180,     // MAC 0 clock gates: 0 releases them
  PLAT_MAC_CLK_GATE1 = 0x8019c,     // MAC 1 clock gates
  PLAT_MAC_RESET_CTRL = 0x80184,    // MAC block reset: 0 releases it
  PLAT_PMM_STATUS0 = 0x2f0814,
  PLAT_PMM_STATUS1 = 0x2f0844,
  PLAT_PMM_STATE_MASK = 0x7fff,
  PLAT_PMM_POLL_MAX = 10000000,
};

bool plat_pmm_poll(uint32_t offset) {
  for (uint32_t i = 0; i < PLAT_PMM_POLL_MAX; ++i)
    if (whal_reg_read_offset(offset) & PLAT_PMM_STATE_MASK) return true;
  return false;
}

// The settle time is over: the core power domain may go down from now on.
void plat_settle_timer_fn(timer_cb_data_type) {
  plat_settle_timer_expired = 1;
  wal_css_sleep_enable_set();
}
}  // namespace

void plat_mac_clk_bringup(uint32_t mac) {
  A_ASSERT(mac < 2);
  platform_transient_state_req(PLAT_TRANSIENT_MAC_CLK, 1, mac);
  if (mac == 0) {
    whal_reg_write(PLAT_MAC_CLK_GATE0, 0, WHAL_REG_KIND_PLAIN);
    whal_reg_write(PLAT_MAC_CLK_GATE1, 0, WHAL_REG_KIND_PLAIN);
    whal_reg_write(PLAT_MAC_RESET_CTRL, 0, WHAL_REG_KIND_PLAIN);
    const uint32_t status[] = {PLAT_PMM_STATUS0, PLAT_PMM_STATUS1};
    for (uint32_t off : status)
      if (!plat_pmm_poll(off)) PLAT_ERR("plat_mac_clk_bringup: power manager 0x%x reports no state", off);
  }
  platform_transient_state_req(PLAT_TRANSIENT_MAC_CLK, 0, mac);
}

void plat_settle_timer_arm(uint64_t us) {
  if (plat_settle_timer.magic == 0)
    timer_def_osal(&plat_settle_timer, &timer_non_defer_group, TIMER_FUNC1_CB_TYPE, (void*)plat_settle_timer_fn, 0);
  plat_settle_timer_expired = 0;
  ++plat_settle_timer_arms;
  timer_set_64(&plat_settle_timer, us, 0, T_USEC);
}
