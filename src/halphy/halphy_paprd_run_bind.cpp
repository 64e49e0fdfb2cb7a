// What the PAPRD calibration run below needs of the PHY layer: the chip
// layer's database store and restores, the memory-DPD thread's busy byte
// and whether a coexistence permission callback is installed; registered
// at attach.
#include "halphy/cal/halphy_paprd_run.h"
#include "halphy/chip/kelvra_paprd_store.h"
#include "halphy/halphy_api.h"

namespace {
const halphy_paprd_run_ops kOps = {
    halphy_paprd_device_RestorePaprdTables,
    halphyPaprdRestoreEnable,
    halphyPaprdMemdpdRestore,
    halphy_paprd_device_StorePaprdTables,
    halphyPaprdStorePaprdCtrl,
    nullptr,   // loopback sequence selection: none on this chip yet
    nullptr,   // the RF chip has no register-sequence operations
    halphy_mem_dpd_busy,
    halphy_mem_dpd_schedule,
    [] { return halphy_phy_list.cal_permission_cb != nullptr; },
    halphy_paprd_device_memdpdStoreTables,
    halphy_paprd_device_memdpdStoreControlData,
    nullptr,   // the capture buffer: placed by the training capture
};
}  // namespace

void halphy_paprd_run_BindOps(void) { halphy_paprd_run_register_ops(&kOps); }
