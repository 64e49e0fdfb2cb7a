// Section markers for the firmware's global state.
//
// Every global of firmware code is a trivially copyable object placed with
// WLAN_DATA (initialised) or WLAN_BSS (zero-initialised). The two sections
// are what the platform keeps a pristine copy of at start-up and what the WLAN
// teardown restores, so that the WLAN stack restarts without restarting the
// process. Constant tables need no marker.
//
// WLAN_PERSIST marks the platform's persistent area (the platform context and
// its hooks, the memory-region tables, the progress words): zero at process
// start and left alone by the teardown, so it keeps its values across a
// restart of the WLAN stack.
#pragma once

#define WLAN_DATA __attribute__((section("wlan_data"), used))
#define WLAN_BSS __attribute__((section("wlan_bss"), used))
#define WLAN_PERSIST __attribute__((section("wlan_persist"), used))

// Bounds of the sections, provided by the linker (weak: a program without
// firmware globals has none of them).
extern "C" {
extern char __start_wlan_data[] __attribute__((weak));
extern char __stop_wlan_data[] __attribute__((weak));
extern char __start_wlan_bss[] __attribute__((weak));
extern char __stop_wlan_bss[] __attribute__((weak));
extern char __start_wlan_persist[] __attribute__((weak));
extern char __stop_wlan_persist[] __attribute__((weak));
}
