// The message log as the document model sees it. The log itself lives with the interpreter
// driver; declaring the two entries here lets this library build and be tested on its own,
// and the program's final link supplies them.
#pragma once

void gs_addmess(const char *str);
void gs_addmess_count(const char *str, int count);
