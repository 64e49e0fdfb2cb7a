// Register sequences of the WLAN core power domain.
#include "wlan/power/wal/whal_css_recipe.h"

#include "hwio.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/whal_reg_write.h"
#include "os/wlan_log.h"
#include "wlan/power/wal/wal_css.h"
#include "wlan/power/wal/wal_css_sm.h"

CMNOS_ASSERT_FILE("whal_css_recipe.cpp");

namespace {
uint32_t css_rd(uint32_t off, uint32_t filler = WHAL_CSS_BLOCKED_WORD) {
  return wal_css_reg_access_allowed() ? hwio_read32(off) : filler;
}
void css_wr(uint32_t off, uint32_t v) {
  if (!wal_css_reg_access_allowed()) return;
  hwio_write32(off, v);
  if (!whal_reg_nowait) cmnos_delay_us(1);
}
// Polls `off` until (value & mask) == want; 0 on success, 3 on time-out.
uint32_t css_poll(uint32_t off, uint32_t mask, uint32_t want, uint32_t delay_us) {
  for (uint32_t i = 0; i < WHAL_CSS_POLL_COUNT; ++i) {
    if (!wal_css_reg_access_allowed()) return WHAL_CSS_POLL_TIMEOUT;
    if ((css_rd(off) & mask) == want) return 0;
    if (delay_us) cmnos_delay_us(delay_us);
  }
  return WHAL_CSS_POLL_TIMEOUT;
}
constexpr uint32_t kGdscPwrOn = 1u << 31;
constexpr uint32_t kGdscKeepMask = ~0x07000003u;
constexpr uint32_t kGdscCollapse = 1u;
constexpr uint32_t kCfgGdscDone = 1u << 15;

uint32_t whal_css_poll_power_on(uint32_t last) {
  if (css_poll(WHAL_CSS_REG_GDSCR, kGdscPwrOn, kGdscPwrOn, 10) == 0) {
    WLAN_LOG("poll TORQ_CLK_CTRL_REG_TORQ_CSS_GDSCR PWR_ON success");
    return 0;
  }
  if (last) {
    whal_css_dump_status(5, 100);
    WLAN_ERR("poll TORQ_CLK_CTRL_REG_TORQ_CSS_GDSCR PWR_ON failed");
    cmnos_delay_us(100000);
    A_ASSERT_FAIL();
  }
  return WHAL_CSS_POLL_TIMEOUT;
}

void __whal_css_power_up(void) {
  cmnos_delay_us(100);
  (void)css_poll(WHAL_CSS_REG_CSS_STATUS, 1u << 3, 1u << 3, 0);
  const uint32_t ready = css_rd(WHAL_CSS_REG_CONN_STATUS1);
  if ((ready & 0xC) != 0xC) {
    WLAN_ERR("WHAL-CSS: connectivity not ready 0x%x", ready);
    cmnos_delay_us(100000);
    A_ASSERT_FAIL();
  }
  css_wr(WHAL_CSS_REG_CLK_SWITCH, (css_rd(WHAL_CSS_REG_CLK_SWITCH) & 0x0E010002) | 0x20000);
  css_wr(WHAL_CSS_REG_GDSCR, css_rd(WHAL_CSS_REG_GDSCR) & kGdscKeepMask);
  if (whal_css_poll_power_on(0) != 0) {
    WLAN_ERR("TORQ_CLK_CTRL_REG_TORQ_CSS_CFG_GDSCR GDSC_POWER_UP_COMPLETE %x", css_rd(WHAL_CSS_REG_CFG_GDSCR));
    // Collapse once more and power up again.
    css_wr(WHAL_CSS_REG_GDSCR, (css_rd(WHAL_CSS_REG_GDSCR) & ~0x07000001u) | kGdscCollapse);
    cmnos_delay_us(200);
    if (css_poll(WHAL_CSS_REG_CFG_GDSCR, kCfgGdscDone, kCfgGdscDone, 10) != 0) {
      whal_css_dump_status(5, 100);
      WLAN_ERR("poll TORQ_CLK_CTRL_REG_TORQ_CSS_GDSCR GDSC_POWER_DOWN_COMPLETE FAILED");
    }
    css_wr(WHAL_CSS_REG_GDSCR, css_rd(WHAL_CSS_REG_GDSCR) & ~0x07000001u);
    (void)whal_css_poll_power_on(1);
  }
  css_wr(WHAL_CSS_REG_UP_DONE, 1);
}

// Clock switch away from (op 0) or back to (op 1) the domain's clock.
uint32_t whal_css_clock_switch(uint32_t op) {
  if (op == 0) {
    css_wr(WHAL_CSS_REG_CLK_SWITCH, (css_rd(WHAL_CSS_REG_CLK_SWITCH) & 0x0E020002) | 0x10000);
    if (css_poll(WHAL_CSS_REG_CLK_SWITCH, 1u << 26, 1u << 26, 0) == 0 &&
        css_poll(WHAL_CSS_REG_CLK_SWITCH, 1u << 27, 1u << 27, 10) == 0) {
      cmnos_delay_us(50);
      return 0;
    }
    WLAN_ERR("WHAL-CSS: clock switch not acknowledged");
    (void)whal_css_clock_switch(1);
    return WHAL_CSS_POLL_TIMEOUT;
  }
  css_wr(WHAL_CSS_REG_CLK_SWITCH, (css_rd(WHAL_CSS_REG_CLK_SWITCH) & 0x0E010002) | 0x20000);
  (void)css_poll(WHAL_CSS_REG_CLK_SWITCH, 1u << 27, 0, 0);
  (void)css_poll(WHAL_CSS_REG_CLK_SWITCH, 1u << 26, 0, 0);
  return 0;
}

uint32_t __whal_css_power_off(void) {
  if (whal_css_clock_switch(0) == 0) {
    css_wr(WHAL_CSS_REG_GDSCR, (css_rd(WHAL_CSS_REG_GDSCR) & kGdscKeepMask) | kGdscCollapse);
    return 0;
  }
  css_wr(WHAL_CSS_REG_UP_DONE, 1);
  return WHAL_CSS_POWER_OFF_REFUSED;
}
}  // namespace

uint32_t whal_css_power_ctrl(uint32_t op) {
  WLAN_LOG("WHAL-CSS: power ctrl op %u", op);
  if (op == 1) {
    __whal_css_power_up();
    return 0;
  }
  return __whal_css_power_off();
}

void whal_css_wakeup_irq_clear(uint32_t mask) {
  if (mask == 0) return;
  uint32_t status = 0;
  whal_css_get_wakeup_irq_status(&status);
  css_wr(WHAL_CSS_REG_WAKEUP_CLEAR, status & mask & 0x3FF);
}
void whal_css_wakeup_irq_ack(uint32_t value) {
  if (value == 0) return;
  css_wr(WHAL_CSS_REG_WAKEUP_ACK, value & WHAL_CSS_WAKEUP_ALL);
}
void whal_css_get_wakeup_irq_status(uint32_t* out) {
  *out = css_rd(WHAL_CSS_REG_WAKEUP_STATUS, WHAL_CSS_BLOCKED_WAKEUP_STATUS) & WHAL_CSS_WAKEUP_ALL;
}
uint32_t whal_css_busy(void) { return css_rd(WHAL_CSS_REG_BUSY, WHAL_CSS_BLOCKED_BUSY) & 1u; }
uint32_t whal_css_ctrl_read(void) { return css_rd(WHAL_CSS_REG_CTRL); }
void whal_css_ctrl_write(uint32_t value) { css_wr(WHAL_CSS_REG_CTRL, value); }

uint32_t whal_css_dump_status(uint32_t count, uint32_t delay_us) {
  const uint32_t n = count < 5 ? count : 5;
  if (n <= 1) return 0;
  for (uint32_t r = 0; r + 1 < n; ++r) {
    uint32_t st = 0;
    whal_css_get_wakeup_irq_status(&st);
    WLAN_LOG("WHAL-CSS: state 0x%x status 0x%x wakeup 0x%x busy %u", css_rd(WHAL_CSS_REG_CONN_STATE),
             css_rd(WHAL_CSS_REG_CONN_STATUS1), st, whal_css_busy());
    cmnos_delay_us(delay_us);
  }
  return n - 1;
}
