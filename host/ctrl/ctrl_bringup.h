// The host driver's bring-up over the control service, as far as the
// firmware takes it today: connect, indication registration, then either
// the host capability with the memory request and response, or the
// remote-region path, and the capability query. Each request, response and
// indication is printed as one line.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ctrl/wlfw_client.h"

namespace host::ctrl {

struct BringupOptions {
  uint32_t instance = 0;
  uint32_t client_id = 0x484F5354;   // "HOST"
  bool remote_region = false;        // the remote-region path instead of the memory request
  uint32_t region_size = 0x400000;   // remote-region size
  bool cal_download_ind = true;      // false: the registration leaves indication 0x28 off
};

struct BringupResult {
  bool ok = false;
  std::string failure;               // the step that failed
  std::vector<std::string> lines;    // every printed line
  CapInfo cap;
};

// Runs the bring-up against the firmware's service (which must be registered:
// sim::xri_wait_service(0x45, instance)). Host memory for the firmware comes
// from the memory stand-in. `print` gets each line as it happens (may be null).
BringupResult ctrl_bringup_run(const BringupOptions& opt, const std::function<void(const std::string&)>& print);

// The same steps on a client the caller holds (for tests that continue after it).
BringupResult ctrl_bringup_steps(WlfwClient& client, const BringupOptions& opt);

}  // namespace host::ctrl
