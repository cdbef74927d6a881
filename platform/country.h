// The user's country, from the locale, as a telephone country code (1 US, 44 GB, 49 DE...).
#pragma once

// pev_country_code: the territory of the first of LC_ALL, LC_MESSAGES and LANG that is
// set ("de_DE.UTF-8" gives 49); a territory without a code of ours gives -1; 0 when no
// territory is named (the query fails).
int pev_country_code();
