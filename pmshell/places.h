// The window's part in reopening documents where the user left them (view/places.h keeps
// and finds the places): it reports its scroll position and goes back to a kept one.
// Window thread.
#pragma once

// places_register: the viewer keeps places from now on, with the image window's scroll
// position. Called once the windows exist.
void places_register();
// places_page_shown: a page has come (UM_PAGE): when it is the page a place was restored
// at, the image window scrolls to where the user was.
void places_page_shown();
