// The one instance of the options and the outcome of a run.
#include "platform/posix/run_state.h"

RunOptions Options;
RunOutcome Outcome;
