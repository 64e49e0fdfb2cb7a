// Time sources of the OS layer: the platform's tick counter (19.2 MHz) read
// through the system timer device. Every read returns 0 while there is no
// timer device (before cmnos_timer_init, or when the platform has none).
#pragma once
#include <stdint.h>

uint64_t cmnos_timetick_raw(void);               // raw tick count
uint32_t cmnos_timetick_get_time(uint32_t unit_us);  // 1: microseconds, otherwise milliseconds
uint32_t cmnos_get_time_ms(void);
uint32_t cmnos_get_time_us(void);
uint64_t cmnos_get_time_us64(void);
uint64_t cmnos_us_to_ticks(uint64_t us);         // us * 19 200 000 / 1 000 000
void cmnos_delay_us(uint32_t us);
