// ULog: the platform's lightweight named logs. A log is created once by name
// with a buffer size; writers add records through ULogFront.h.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ULogStruct* ULogHandle;
typedef int32_t ULogResult;
enum { ULOG_SUCCESS = 0, ULOG_ERROR = -1 };

enum { ULOG_MEMORY_LOCAL = 1 };
enum { ULOG_LOCK_NONE = 0, ULOG_LOCK_OS = 1 };
enum { ULOG_INTERFACE_RAW = 0, ULOG_INTERFACE_REALTIME = 1 };

// Creates the log `name` (or returns the existing log of that name) with a
// buffer of `buf_size` bytes. Returns ULOG_SUCCESS or ULOG_ERROR.
ULogResult ULogCore_LogCreate(ULogHandle* handle, const char* name, uint32_t buf_size, uint32_t mem_type,
                              uint32_t lock_type, uint32_t interface_type);
// Sets the log's header text (for example its content type).
ULogResult ULogCore_HeaderSet(ULogHandle handle, const char* header);

#ifdef __cplusplus
}
#endif
