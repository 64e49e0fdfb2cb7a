// HIF layer over the copy engines: installation of its operation table.
#pragma once

// Fills the HIF operation table (the platform's bus type must be 9).
void hif_module_install(void);
