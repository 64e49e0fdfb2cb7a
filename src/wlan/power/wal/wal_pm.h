// Lower-MAC power management set-up.
#pragma once

// Low-power utilities, the core power-domain state machine, the
// power-management arbiter context and the power thread-message handlers;
// run before the WLAN threads exist.
void wal_pm_init(void);
