// What binit writes on standard error and standard output.
#ifndef BINIT_UNIX_SAY_SAY_H
#define BINIT_UNIX_SAY_SAY_H

#include <string>

// Writes `text` to standard error whole, retrying short writes; a closed
// or broken standard error is ignored, and never stops the program: the
// first call has SIGPIPE ignored for the rest of the run.
void Say(const std::string& text);

// The same on standard output; the first write that fails is kept for
// EndStandardOutput.
void SayOut(const std::string& text);

// The exit status once standard output is closed: `status`, or 1 after
// "binit: write error: REASON" on standard error when a write to it or its
// close failed, as coreutils report it. A reader that went away (EPIPE)
// ends the program by SIGPIPE instead, silently, as it would have ended a
// program that does not ignore it.
int EndStandardOutput(int status);

#endif  // BINIT_UNIX_SAY_SAY_H
