// Everything the gui and e2e tests use from the harness.
#pragma once

#include "display/compositor_session.h"
#include "display/kwin_session.h"
#include "display/observer.h"
#include "display/program.h"
#include "display/stand_in_player.h"
#include "display/wayland_observer.h"
#include "display/wayland_session.h"
#include "display/x_session.h"
#include "display/x_window.h"
#include "support/main_loop.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"
