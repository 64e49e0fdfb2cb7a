// The SoC attach and its pools (zn_wal_soc_dev.cpp), over the records of
// wal/core/obj/wal_soc_dev.h and wal_soc.h; with the antenna sharing client
// and the capability queries the folder's interim defines for now.
#pragma once
#include <stdint.h>

#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_soc_dev.h"

// The lower-MAC object's counter that the interval statistics read.
uint32_t wal_pdev_perf_counter(wal_pdev* pdev);
// Whether the hardware runs two plain stations at once.
int wal_soc_sta_sta_supported(void);
// Creates the SoC and everything below it; stores the address of its pdev
// array through `out_pdev_table`. Returns 0, or 2 when the host's counts
// need more memory than the arena has left or a pool could not be made
// (nothing is attached then; the caller refuses the configuration).
uint32_t wal_soc_attach(wal_pdev*** out_pdev_table, const wal_pdev_attach_param* pdev_params,
                        const wal_attach_cfg* cfg);
// The bytes of arena-3 memory an attach with `cfg` and `num_macs` MACs
// takes for its host-sized pools, or UINT64_MAX for counts no arena holds.
uint64_t wal_soc_attach_bytes(const wal_attach_cfg* cfg, uint32_t num_macs);
void* wal_soc_mem_alloc(uint32_t size);
pool_ctxt* wal_soc_pool_init(uint32_t size, uint32_t count, uint32_t flags);
pool_ctxt* wal_soc_rx_pool_init(uint32_t size, uint32_t count);
uint32_t wal_soc_register_data_rx_handler(void* arg);
void* wal_soc_get_rx_reorder_pool(void);
void wal_soc_init_rx_reoder_pool(wal_soc* soc, const wal_attach_cfg* cfg);
