// The dialogs of the EPS tools: the PS to EPS warning (470) and the bounding-box capture
// (575), the modeless dialog that takes the clicks on the page (ui/modeless.h).
#pragma once

// eps_dialogs_register: hands the dialogs to the EPS tools. At start-up, window thread.
void eps_dialogs_register();
