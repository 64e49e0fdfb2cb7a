// ULog: named logs kept as readable text records (and echoed to stderr when
// WLAN_SIM_DIAG=1). The stand-in keeps every record for the tests instead of
// wrapping within the log's buffer size; the size is recorded.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "ULogFront.h"
#include "core/sim_ulog.h"

struct ULogStruct {
  std::string name;
  std::string header;
  uint32_t size = 0;
  std::vector<std::string> lines;
};

namespace {
constexpr size_t kMaxLines = 50000;
std::mutex g_lock;
std::map<std::string, ULogStruct*>& logs() {
  static auto* m = new std::map<std::string, ULogStruct*>();
  return *m;
}
bool to_stderr() {
  static const bool on = [] {
    const char* v = std::getenv("WLAN_SIM_DIAG");
    return v && std::strcmp(v, "1") == 0;
  }();
  return on;
}
void add(ULogStruct* log, std::string text) {
  if (to_stderr()) std::fprintf(stderr, "[ulog %s] %s\n", log->name.c_str(), text.c_str());
  std::lock_guard<std::mutex> g(g_lock);
  if (log->lines.size() >= kMaxLines) log->lines.erase(log->lines.begin());
  log->lines.push_back(std::move(text));
}
// The platform's formats use %L for 64-bit integers; the C library wants ll.
std::string host_format(const char* fmt) {
  std::string out;
  for (const char* p = fmt; *p; ++p) {
    out += *p;
    if (*p != '%') continue;
    ++p;
    while (*p && std::strchr("-+ #0123456789.", *p)) out += *p++;
    if (!*p) break;
    if (*p == 'L' && p[1] && std::strchr("diuxX", p[1])) {
      out += "ll";
      continue;
    }
    out += *p;
  }
  return out;
}
}  // namespace

extern "C" ULogResult ULogCore_LogCreate(ULogHandle* handle, const char* name, uint32_t buf_size, uint32_t, uint32_t,
                                         uint32_t) {
  if (!handle || !name || !buf_size) return ULOG_ERROR;
  std::lock_guard<std::mutex> g(g_lock);
  ULogStruct*& log = logs()[name];
  if (!log) {
    log = new ULogStruct();
    log->name = name;
    log->size = buf_size;
  }
  *handle = log;
  return ULOG_SUCCESS;
}

extern "C" ULogResult ULogCore_HeaderSet(ULogHandle handle, const char* header) {
  if (!handle || !header) return ULOG_ERROR;
  std::lock_guard<std::mutex> g(g_lock);
  handle->header = header;
  return ULOG_SUCCESS;
}

extern "C" ULogResult ULogFront_RealTimePrintf(ULogHandle handle, uint32_t, const char* fmt, ...) {
  if (!handle || !fmt) return ULOG_ERROR;
  char buf[1024];
  std::string f = host_format(fmt);
  va_list ap;
  va_start(ap, fmt);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vsnprintf(buf, sizeof buf, f.c_str(), ap);
#pragma GCC diagnostic pop
  va_end(ap);
  add(handle, buf);
  return ULOG_SUCCESS;
}

extern "C" ULogResult ULogFront_RealTimeString(ULogHandle handle, const char* str) {
  if (!handle || !str) return ULOG_ERROR;
  add(handle, str);
  return ULOG_SUCCESS;
}

namespace sim {

static ULogStruct* find(const std::string& name) {
  auto it = logs().find(name);
  return it == logs().end() ? nullptr : it->second;
}

bool ulog_exists(const std::string& log) {
  std::lock_guard<std::mutex> g(g_lock);
  return find(log) != nullptr;
}

std::string ulog_header(const std::string& log) {
  std::lock_guard<std::mutex> g(g_lock);
  ULogStruct* l = find(log);
  return l ? l->header : std::string();
}

uint32_t ulog_buffer_size(const std::string& log) {
  std::lock_guard<std::mutex> g(g_lock);
  ULogStruct* l = find(log);
  return l ? l->size : 0;
}

std::vector<std::string> ulog_lines(const std::string& log) {
  std::lock_guard<std::mutex> g(g_lock);
  ULogStruct* l = find(log);
  return l ? l->lines : std::vector<std::string>{};
}

bool ulog_contains(const std::string& log, const std::string& needle) { return ulog_count(log, needle) > 0; }

int ulog_count(const std::string& log, const std::string& needle) {
  std::lock_guard<std::mutex> g(g_lock);
  ULogStruct* l = find(log);
  int n = 0;
  if (l)
    for (auto& s : l->lines) n += s.find(needle) != std::string::npos;
  return n;
}

void ulog_clear() {
  std::lock_guard<std::mutex> g(g_lock);
  for (auto& [name, l] : logs()) l->lines.clear();
}

}  // namespace sim
