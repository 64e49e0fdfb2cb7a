// The WLAN core power domain as the register accessors and the lower MAC's
// attaches reach it: the register-access guard, the power-management
// arbiter and the per-pdev power set-up.
#pragma once
#include <stdint.h>

struct wal_pdev;
struct wal_pdev_event;

// True while the WLAN core's registers may be touched: the power-domain
// context does not exist yet or no wake-up of the domain has failed.
int wal_css_reg_access_allowed(void);

// SoC-level power contexts.
void _wal_spm_init(uint32_t num_macs);
void* wal_sw_dtim_module_init(const void* cfg);
// Per-pdev power set-up of the pdev attach: the arbiter's context and
// request, the core power-domain lock, the DCVS state, the wake-up
// notifications and the software-DTIM instance.
void wal_pm_pdev_attach(wal_pdev* pdev, uint32_t mac_id);
void* wal_dcvs_pdev_attach(wal_pdev* pdev, uint32_t mac_id);
void wal_wdcvs_timer_start(wal_pdev* pdev);
void wal_wdcvs_reevaluate(wal_pdev* pdev);
void* wal_sw_dtim_pdev_attach(wal_pdev* pdev);
// The software-DTIM record of a vdev (station vdevs) and its release.
struct wal_vdev;
void wal_sw_dtim_vdev_attach(wal_vdev* vdev);
void wal_sw_dtim_vdev_detach(wal_vdev* vdev);
// The MAC's hardware beacon statistics of the average beacon miss: the
// beacon count and the 256-bit history (eight words; null: not copied) read
// with statistics index `index`; the two configuration bytes and the
// history programmed.
void _wal_avg_bmiss_get_bcn_stats(wal_pdev* pdev, uint32_t* count, uint32_t hist[8], uint32_t index);
void _wal_avg_bmiss_set_bcn_stats(wal_pdev* pdev, uint8_t a, uint8_t b, const uint32_t hist[8]);
// Handlers of logical MAC interrupt bits (results: 13 keep, 24 re-pend, other clear).
uint32_t _wal_avg_bmiss_int_handler(wal_pdev* pdev);
uint32_t _wal_tbtt_thres_int_handler(wal_pdev* pdev);
uint32_t wal_pm_intr_handler(wal_pdev* pdev);
uint32_t wal_pm_wdog_intr_hdlr(wal_pdev* pdev);

// The core power-domain context's mode byte and its flag word (the low
// byte differs from 3), set by pdev parameter 50.
void wal_css_set_mode(uint32_t value);

// Clock/voltage votes of a client (client 19: a PHY-generated frame send).
enum : uint32_t { WAL_WDCVS_CLIENT_PHY_FRAME = 19 };
void wal_wdcvs_client_acquire(uint32_t client);
void wal_wdcvs_client_release(uint32_t client);
