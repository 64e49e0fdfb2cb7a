// Test control of the DCVS driver stand-in.
#pragma once
#include <cstdint>
#include <vector>

namespace sim {
struct DcvsBoost {
  uint32_t handle, duration_ms, boost0, boost1;
};
std::vector<DcvsBoost> dcvs_boosts();
// Return code of the next boost requests (0: success).
void dcvs_set_result(int rc);
// Return code of the next client opens (0: success, the handle is given).
void dcvs_set_open_result(int rc);
// Clients opened so far.
uint32_t dcvs_opens();
}  // namespace sim
