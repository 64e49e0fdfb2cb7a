// Calibration database: the per-chain temperature fields of the header of
// the host-shared database, as the board-data components and the noise
// floor programming read them.
#include <string.h>

#include "halphy/cal/halphy_cal.h"
#include "os/cmnos_time.h"

namespace {
// Header fields, one per chain (chain c at the offset plus c times the width).
constexpr uint32_t kCaldbCurTempOff = 36;     // i16 curTemp
constexpr uint32_t kCaldbTempOffsetOff = 48;  // i8 tempOffset
constexpr uint32_t kCaldbTempStampOff = 28;  // u32 tempStampUs
constexpr uint32_t kCaldbChains = 2;
}  // namespace

int16_t halphy_caldb_GetChainTempDelta(uint32_t chain) {
  const uint8_t* db = static_cast<const uint8_t*>(halphy_caldb_mem);
  // No database shared yet, or no such chain: no temperature difference.
  if (!db || chain >= kCaldbChains) return 0;
  int16_t cur;
  int8_t offset;
  memcpy(&cur, db + kCaldbCurTempOff + chain * sizeof cur, sizeof cur);
  memcpy(&offset, db + kCaldbTempOffsetOff + chain * sizeof offset, sizeof offset);
  return (int16_t)(cur - offset);
}

void halphy_caldb_StampTime(uint32_t chain) {
  uint8_t* db = static_cast<uint8_t*>(halphy_caldb_mem);
  if (!db || chain >= kCaldbChains) return;
  const uint32_t now = cmnos_get_time_us();
  memcpy(db + kCaldbTempStampOff + chain * sizeof now, &now, sizeof now);
}
