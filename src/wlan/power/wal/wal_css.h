// The WLAN core power domain as the register accessors and the lower MAC's
// attaches reach it: the register-access guard; the software-DTIM module
// (wal_sw_dtim.h), the SPM (wal_spm.h) and the MAC's power context
// (wal_wmac_pm.h) come with them.
#pragma once
#include <stdint.h>

#include "wlan/power/wal/wal_spm.h"
#include "wlan/power/wal/wal_sw_dtim.h"
#include "wlan/power/wal/wal_wmac_pm.h"

struct wal_pdev;
struct wal_pdev_event;

// True while the WLAN core's registers may be touched: the power-domain
// context does not exist yet or no wake-up of the domain has failed.
int wal_css_reg_access_allowed(void);

// The core power-domain context's mode byte and its flag word (the low
// byte differs from 3), set by pdev parameter 50.
void wal_css_set_mode(uint32_t value);
