// Everything the gui and e2e tests use from the harness.
#pragma once

#include "support/main_loop.h"
#include "support/process.h"
#include "support/program.h"
#include "support/stand_in_player.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/x_session.h"
#include "support/x_window.h"
