// The core headers the window side draws on, in one place.
#pragma once
#include "docmodel/psfile.h"
#include "interp/interp.h"
#include "platform/msglog.h"
#include "interp/pdf.h"
#include "interp/render.h"
#include "settings/options.h"
#include "view/command.h"
#include "interp/display.h"
#include "view/view.h"
