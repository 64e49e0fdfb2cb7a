// Interim core power-domain mode of pdev parameter 50, until the power
// domain's context lands: the byte and the word are kept.
#include "os/wlan_data.h"
#include "wlan/power/wal/wal_css.h"

WLAN_BSS uint8_t interim_wal_css_mode;
WLAN_BSS uint32_t interim_wal_css_mode_flag;

// Stands in for the core power-domain mode: kept.
void wal_css_set_mode(uint32_t value) {
  interim_wal_css_mode = (uint8_t)value;
  interim_wal_css_mode_flag = (value & 0xff) != 3;
}
