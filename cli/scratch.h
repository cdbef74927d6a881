// pevcli's scratch files: every scratch file of the run (the decompressed copy of a gzip
// document, text and job files, the interpreter's own) goes into one private directory,
// which is removed when pevcli ends, also when it is ended by SIGINT, SIGTERM or SIGHUP;
// so are the hidden files of outputs not yet complete (platform/outfile.h), whose targets
// keep their old contents.
#pragma once

// scratch_begin: makes the private directory inside the usual scratch directory (TEMP,
// else TMPDIR, else /tmp), points TEMP and TMPDIR at it for this process and what it
// starts, and installs the removal at exit and on the three signals (a signal that was
// ignored when pevcli started stays ignored). SIGXFSZ is ignored, so that a file size limit
// is a write error with its reason. Call it once, before any scratch file is
// made and before any thread starts. Without a writable scratch directory TEMP and TMPDIR
// stay as they are.
void scratch_begin();

// scratch_end: removes the private directory with everything in it now (also run at exit).
void scratch_end();
