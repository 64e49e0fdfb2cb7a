// Low-power utilities of the MAC hardware abstraction: the register poll.
//
// A poll reads the register once, then every 100 us until the masked value
// matches, at most `max_polls` more times. A poll made while register access
// is blocked (the WLAN core power domain is down) counts without reading. A
// time-out is reported by a debug-log record and a diag message with the
// address, the wanted value and the caller's tag, and ends in an assert when
// the caller asks for it.
#include "whal/whal_api.h"

#include "os/cmnos_assert.h"
#include "os/wlan_dbglog.h"
#include "os/whal_reg_write.h"
#include "os/wlan_log.h"
#include "tovu.h"

CMNOS_ASSERT_FILE("lputils");

namespace {
constexpr uint32_t LPUTILS_POLL_STEP_US = 100;
constexpr uint32_t LPUTILS_POLL_FATAL_LINE = 427;
}  // namespace

int lputils_hwio_poll_reg(uint32_t offset, uint32_t mask, uint32_t value, uint32_t max_polls, uint32_t tag,
                          uint32_t fatal) {
  uint32_t v = whal_reg_read_offset(offset);
  uint32_t polls = 0;
  while ((v & mask) != value) {
    if (polls == max_polls) {
      ++polls;
      break;
    }
    tovu_busywait(LPUTILS_POLL_STEP_US);
    ++polls;
    if (whal_reg_access_allowed()) v = whal_reg_read_offset(offset);
  }
  if (polls <= max_polls) return 0;
  wlan_log_write(LPUTILS_DBGLOG_ID_POLL_TIMEOUT, wlan_log_ctl(LPUTILS_DBGLOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 3), offset,
                 value, tag);
  WLAN_MSG(MSG_LEGACY_ERROR, "lputils_hwio_poll_reg: 0x%x never read 0x%x (tag %u)", offset, value, tag);
  if (fatal) cmnos_assert(cmnos_assert_file_, __func__, LPUTILS_POLL_FATAL_LINE);
  return -1;
}
