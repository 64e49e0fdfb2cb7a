// The RF companion chip's kind, for the off-channel scheduler's any-channel
// rule and the scans' full-duration visits.
#include "coex/wal/wal_coex_api.h"
#include "coex/whal/whal_coex.h"

bool wal_coex_is_rf_chip_kind(uint32_t kind) {
  if (kind == WAL_COEX_RF_CHIP_ANY) return true;
  if (kind == WAL_COEX_RF_CHIP_4007) return whal_coex_rf_chip_is_dorvana();
  return false;
}
