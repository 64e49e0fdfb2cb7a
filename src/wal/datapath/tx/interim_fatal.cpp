// Interim definition of the MSDU bank set-up of the transmit path.
#include "os/wlan_data.h"
#include "wal/datapath/tx/interim_fatal.h"
#include "wal/datapath/tx/wal_tx_api.h"

WLAN_BSS uint32_t interim_wal_tx_msdu_banks;

// Stands in for the MSDU bank set-up: counted.
void wal_tx_config_msdu_bank(wal_pdev*) { ++interim_wal_tx_msdu_banks; }
