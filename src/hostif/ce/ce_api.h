// Copy-engine rings: installation of the copy-engine operation table.
#pragma once

// Fills the copy-engine operation table used by the HIF layer.
void ce_module_install(void);
