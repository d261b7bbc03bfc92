// The signals that stop a request after the entry in hand.
#ifndef BINIT_UNIX_TRASH_STOP_SIGNALS_H
#define BINIT_UNIX_TRASH_STOP_SIGNALS_H

// Whether a stop was asked for by a signal since BeginStopSignals, and
// which: 0 for none.
int StopRequested();

// Catches SIGINT, SIGTERM and SIGHUP for the request, remembering what was
// there; EndStopSignals puts that back. A signal that was ignored when the
// request began (nohup) stays ignored. The calls nest: within an outer
// pair, an inner one neither forgets a stop already asked for nor puts
// the signals back, so that a command of several runs catches them in
// between too.
void BeginStopSignals();
void EndStopSignals();

#endif  // BINIT_UNIX_TRASH_STOP_SIGNALS_H
