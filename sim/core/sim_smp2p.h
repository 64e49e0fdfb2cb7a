// Test control of the SMP2P stand-in: the values written to each entry and
// failure injection per call.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class Smp2pOp { UserInit, Create, Write };
void smp2p_fail(Smp2pOp op, bool fails);
bool smp2p_user_open();
bool smp2p_entry_exists(const std::string& name);
std::vector<uint32_t> smp2p_values(const std::string& name);

}  // namespace sim
