// Interim definitions of the interrupt layer that the platform calls, until
// it lands.
#include "os/cmnos_intr.h"
#include "os/wlan_data.h"

WLAN_BSS uint32_t interim_intr_init_calls;
WLAN_BSS uint32_t interim_isr_detach_calls;

// Stands in for the interrupt infrastructure set-up (controller attach, common handler on the lines).
void cmnos_intr_init(void) { ++interim_intr_init_calls; }
// Stands in for attaching or detaching one line's common handler.
void cmnos_isr_attach(uint32_t line, uint32_t unregister, void*) {
  if (line < CMNOS_INTR_LINES && unregister) ++interim_isr_detach_calls;
}
