// Interim definitions of the HTT target service, until it lands.
#include "hostif/htt/htt_api.h"

// Stands in for the HTT service start: no HTT services yet.
void htt_tgt_hif_svc_init(void) {}
// Stands in for the HTT control and data path set-up: nothing to set up yet.
void mac_core_init_htt_tgt_ctrl_data_init(uint8_t) {}
