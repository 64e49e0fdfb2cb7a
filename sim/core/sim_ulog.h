// Test control of the ULog stand-in: every record of every log, as text.
#pragma once
#include <string>
#include <vector>

namespace sim {

bool ulog_exists(const std::string& log);
std::string ulog_header(const std::string& log);
uint32_t ulog_buffer_size(const std::string& log);
std::vector<std::string> ulog_lines(const std::string& log);
// True when a record of the log contains `needle`.
bool ulog_contains(const std::string& log, const std::string& needle);
// Number of records of the log that contain `needle`.
int ulog_count(const std::string& log, const std::string& needle);
void ulog_clear();

}  // namespace sim
