// The lower-MAC pdev sequences (zn_wal_phy_dev.cpp, zn_wal_phy_dev_fips.cpp)
// over the records of wal/core/obj/wal_phy_dev.h and wal_pdev_cfg.h; with
// the pdev configuration setters and readers the folder's interim defines
// for now.
#pragma once
#include <stdint.h>

#include "wal/core/obj/wal_pdev_cfg.h"
#include "wal/core/obj/wal_phy_dev.h"

// Lower-MAC parameters (wal_set_pdev_param, wal_phy_dev_set_param), the
// reset request, suspend and resume: zn_wal_phy_dev_param.h and
// zn_wal_phy_dev_suspend.h.
// The second parameter setter (selector 0 or 1).
int wal_pdev_set_param_sel(wal_pdev* pdev, uint32_t selector, uint32_t value);
// The PHY setter (selector 0, 1 or 2).
int wal_pdev_phy_set(wal_pdev* pdev, uint32_t selector, uint32_t value);
void wal_pdev_set_flag(wal_pdev* pdev, uint32_t flag, uint32_t value);
// The first of the two transmit limits (the second is parameter 46).
void wal_pdev_set_limit(wal_pdev* pdev, uint32_t value);
// The AES engine of the cipher self-test: 0 on success each. `engine` 0
// encrypts, 1 decrypts; `key_len` is 16 or 32 (the command path refuses any
// other length a host sends).
int wal_fips_select_aes_engine(wal_pdev* pdev, uint32_t engine, uint32_t key_len, const uint8_t* key);
int wal_fips_write_data(wal_pdev* pdev, const uint8_t* block16);
int wal_fips_start_test(wal_pdev* pdev);
int wal_fips_read_data(wal_pdev* pdev, uint8_t* block16);
// Ten counters of the device.
void wal_pdev_get_counters(wal_pdev* pdev, uint32_t* words10);
// Three device time counters; the second is the running time up to now.
void wal_soc_get_time_counters(uint32_t* words3);
void wal_dev_attach(wal_pdev** slot, const wal_pdev_attach_param* param, const wal_attach_cfg* cfg);
void* wal_phy_dev_mem_alloc(uint32_t size);
void wal_vdev_attach_notify(wal_vdev* vdev);
