// Interim definitions of the chip files, until they land: each does the least
// its callers rely on.
#include "halphy/chip/kelvra_paprd.h"

// ---- PA predistortion: the chip files that fill their own slots

// Stands in for the table store file's binding: its slots stay empty
// (skipped by the core).
void halphy_paprd_device_BindStoreOps(halphy_paprd_ops_t*, halphy_paprd_chip_ops*) {}
