// HTT target service: the data-path protocol on HTC services 0x300-0x302.
#pragma once
#include <stdint.h>

// Creates the HTT service context and registers its HTC services.
void htt_tgt_hif_svc_init(void);
// Sets up the HTT control and data paths at WMI init (option byte of the device).
void mac_core_init_htt_tgt_ctrl_data_init(uint8_t option);
