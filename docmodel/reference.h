// The plain forms of the scan and the copy: every line read with psfgets straight from the
// FILE, counted data moved in 5120-byte reads. They are what the block reader must match,
// line for line, and exist for the tests and the fuzz target, which run both forms on the
// same bytes; nothing in the programs calls them.
#pragma once
#include <cstdio>

#include "docmodel/document.h"
#include "docmodel/linereader.h"

// PsfgetsLines: a line source that passes over nothing in bulk: the scanner reads and
// classifies every line itself.
class PsfgetsLines final : public PsLineSource {
public:
    // file: positioned where the PostScript begins; limit: as for PsLineReader.
    PsfgetsLines(FILE *file, PS_OFFSET limit) : file_(file), limit_(limit) {}
    size_t getline(char *buf, int n) override;
    void pass_lines(char, uint64_t *, long *) override {}
    uint64_t skip(uint64_t count) override;
    int peek() override;
    PS_OFFSET tell() const override;

private:
    FILE *file_;
    PS_OFFSET limit_;
};

// psscan_reference: psscan with every line read by PsfgetsLines.
DOCUMENT *psscan_reference(FILE *file);

// pscopyuntil_reference: pscopyuntil one psfgets line at a time.
char *pscopyuntil_reference(FILE *from, FILE *to, PS_OFFSET begin, PS_OFFSET end,
                            const char *comment);
