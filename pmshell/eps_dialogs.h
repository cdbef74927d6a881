// The dialogs of the EPS tools: the PS to EPS warning (470) and the bounding-box capture
// (575), a modeless dialog that takes the clicks on the page.
#pragma once

// eps_dialogs_register: hands the dialogs to the EPS tools. At start-up, window thread.
void eps_dialogs_register();

// modeless_page_click: what the image window does with a first-button click while a
// modeless dialog is open: the dialog takes it (command 577) and 1 is returned; 0 when
// there is no such dialog.
int modeless_page_click();
