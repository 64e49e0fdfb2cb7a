// Writers of ULog records: printf-style records with `data_count` arguments,
// and plain strings.
#pragma once
#include "ULog.h"

#ifdef __cplusplus
extern "C" {
#endif

ULogResult ULogFront_RealTimePrintf(ULogHandle handle, uint32_t data_count, const char* fmt, ...);
ULogResult ULogFront_RealTimeString(ULogHandle handle, const char* str);

#ifdef __cplusplus
}
#endif
