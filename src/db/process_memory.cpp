/*
 * Asks glibc's malloc, process-wide, for higher mmap and trim thresholds.
 */
#include "db/process_memory.hpp"

#include <malloc.h>

void keep_freed_memory_for_reuse()
{
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}
