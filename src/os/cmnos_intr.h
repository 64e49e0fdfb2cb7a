// Interrupts and DSR binding of the OS layer.
#pragma once
#include <stdint.h>

enum : uint32_t { CMNOS_INTR_LINES = 36 };

// Interrupt infrastructure and the common handler on the platform's lines
// (platform initialisation).
void cmnos_intr_init(void);
// Attaches (unregister 0) or detaches (unregister 1) the common handler of a line.
void cmnos_isr_attach(uint32_t line, uint32_t unregister, void* context);
