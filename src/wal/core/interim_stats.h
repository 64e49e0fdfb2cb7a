// Interim declarations of the pdev statistics collectors the statistics
// module reads (interim_stats.cpp), until they land.
#pragma once
#include <stdint.h>

// The bin counters of both MACs (bin = MAC x 90 + set x 45 + bin), from
// bin `first_bin` on, into `out` while more than 3 bytes of `size` remain;
// the bytes written.
uint32_t wal_pdev_stats_copy_bin_counters(void* bins, uint32_t* out, uint32_t size, uint32_t first_bin);
// What the interim counters read: bin i counts interim_wal_bin_counters[i].
extern uint32_t interim_wal_bin_counters[180];
