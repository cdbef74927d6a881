// Allocation for the document model. An index that silently lost a page or a medium would
// send the wrong bytes to the interpreter, so running out of memory here ends the program.
#pragma once
#include <cstddef>

// dm_fatal_memory: reports exhausted memory and ends the program with status -1.
[[noreturn]] void dm_fatal_memory();

// dm_calloc, dm_realloc, dm_strdup: as their C namesakes, but never return null.
void *dm_calloc(size_t count, size_t size);
void *dm_realloc(void *ptr, size_t size);
char *dm_strdup(const char *text);
