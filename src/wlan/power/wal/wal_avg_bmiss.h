// Average beacon miss of a station MAC: the hardware beacon statistics read
// and programmed for the beacon-miss offload, and the switch between the low
// mode (beacon-miss interrupt) and the high mode (TBTT-threshold interrupt,
// the miss rate evaluated again at each until it falls).
#pragma once
#include <stdint.h>

struct wal_pdev;

enum : uint32_t {
  WAL_AVG_BMISS_LOW = 0,
  WAL_AVG_BMISS_HIGH = 1,
  WAL_AVG_BMISS_INTR = 0x100,           // the MAC's beacon-miss interrupt
  WAL_AVG_BMISS_TBTT_INTR = 0x4000000,  // the MAC's TBTT-threshold interrupt
  WAL_AVG_BMISS_VDEV_EVENT = 0x200000,  // payload words 3 and 4: beacon and miss counts
  WAL_AVG_BMISS_NOT_SUPPORTED = 3,
  WAL_AVG_BMISS_HIST_WORDS = 8,
  WAL_AVG_BMISS_DEFAULT_SHIFT = 4,
};

// Per-MAC context (by pdev id).
struct wal_avg_bmiss_ctx {
  uint32_t mode;
  uint32_t shift;   // k of the miss-rate limit 100 >> (4 - k); set by the beacon-miss offload
  uint32_t hist[WAL_AVG_BMISS_HIST_WORDS];
};
// The context of a pdev's MAC (null for a pdev id above 1).
wal_avg_bmiss_ctx* wal_avg_bmiss_ctx_of(wal_pdev* pdev);

// Reads the statistics: the beacon count, and the history when `hist` is given.
// `index` names the reading in the log. Nothing is stored when the read fails.
void _wal_avg_bmiss_get_bcn_stats(wal_pdev* pdev, uint32_t* count, uint32_t hist[8], uint32_t index);
// Programs the two configuration bytes and the history (error 3 logged when the
// MAC has no beacon statistics).
void _wal_avg_bmiss_set_bcn_stats(wal_pdev* pdev, uint8_t a, uint8_t b, const uint32_t hist[8]);
// Consecutive missed beacons counted from the newest (0 to 32; 0 when the read fails).
uint32_t wal_avg_bmiss_consecutive_misses(wal_pdev* pdev);
// Handlers of MAC interrupts 0x100 and 0x4000000 (the bit is cleared).
uint32_t _wal_avg_bmiss_int_handler(wal_pdev* pdev);
uint32_t _wal_tbtt_thres_int_handler(wal_pdev* pdev);
