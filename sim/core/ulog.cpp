// ULog: named logs kept as readable text records (and echoed to stderr when
// WLAN_SIM_DIAG=1). Each log is a fixed ring of the last kLines records of up
// to kLineBytes - 1 characters each (a longer record is cut), allocated and
// touched when the log is created; the log's own buffer size is recorded but
// the ring is larger, so that a test sees every record of its run.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sim_internal.h"
#include "ULogFront.h"
#include "core/sim_ulog.h"

namespace {
constexpr size_t kLines = 2048;
constexpr size_t kLineBytes = 256;
}  // namespace

struct ULogStruct {
  std::string name;
  std::string header;
  uint32_t size = 0;
  std::unique_ptr<char[]> ring;  // kLines records of kLineBytes
  uint64_t next = 0;             // number of the next record
  uint64_t first = 0;            // oldest record still kept (after a clear)
  char* slot(uint64_t n) { return &ring[(n % kLines) * kLineBytes]; }
};

namespace {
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
void add(ULogStruct* log, const char* text) {
  if (to_stderr()) std::fprintf(stderr, "[ulog %s] %s\n", log->name.c_str(), text);
  std::lock_guard<std::mutex> g(g_lock);
  char* s = log->slot(log->next++);
  size_t n = strnlen(text, kLineBytes - 1);
  std::memcpy(s, text, n);
  s[n] = 0;
  if (log->next - log->first > kLines) log->first = log->next - kLines;
}

// The records of a log still kept, oldest first (under g_lock).
std::vector<std::string> lines_locked(ULogStruct* log) {
  std::vector<std::string> out;
  for (uint64_t n = log->first; n < log->next; ++n) out.emplace_back(log->slot(n));
  return out;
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
    log->ring.reset(new char[kLines * kLineBytes]);
    std::memset(log->ring.get(), 0, kLines * kLineBytes);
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
  return l ? lines_locked(l) : std::vector<std::string>{};
}

bool ulog_contains(const std::string& log, const std::string& needle) { return ulog_count(log, needle) > 0; }

int ulog_count(const std::string& log, const std::string& needle) {
  std::lock_guard<std::mutex> g(g_lock);
  ULogStruct* l = find(log);
  int n = 0;
  if (l)
    for (uint64_t i = l->first; i < l->next; ++i) n += std::strstr(l->slot(i), needle.c_str()) != nullptr;
  return n;
}

void ulog_clear() {
  std::lock_guard<std::mutex> g(g_lock);
  for (auto& [name, l] : logs()) l->first = l->next;
}

}  // namespace sim

// Every log forgotten, as before the firmware made any.
void sim::detail::ulog_reset() {
  std::lock_guard<std::mutex> g(g_lock);
  for (auto& [name, l] : logs()) delete l;
  logs().clear();
}
