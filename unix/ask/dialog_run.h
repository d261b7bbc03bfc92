// The dialogs around one run on a folder when binit was started with
// --dialog: the progress dialog while the request runs, and after it the
// warning that lists what stayed and why. The driver makes one for each
// folder; without --dialog, or with no graphical session, it does nothing.
#ifndef BINIT_UNIX_ASK_DIALOG_RUN_H
#define BINIT_UNIX_ASK_DIALOG_RUN_H

#include <stddef.h>

#include <memory>
#include <string>

class ProgressDialog;
struct EmptyCounts;

class DialogRun {
  public:
    // Starts the run's report (report.h) over, with a progress dialog for
    // `folder`, the full path the question names, when there are dialogs.
    // Closing that dialog stops the request as SIGINT does.
    DialogRun(int dialogAsked, const std::string& folder);
    ~DialogRun();
    DialogRun(const DialogRun&) = delete;
    DialogRun& operator=(const DialogRun&) = delete;

    // Takes the progress dialog away; call it when the request has ended.
    void EndRequest();

    // Makes the dialog after an emptying say how to undo it, when
    // anything went: the file manager's action and the command.
    void TellHowToUndo() { tellsUndo_ = 1; }

    // The dialog after the request, naming the folder as the question did
    // (its full path): after a stop by SIGINT (the progress dialog closed,
    // or Ctrl-C) how many entries went and how many are still in place;
    // when the folder could no longer be emptied, why; when something
    // stayed, a warning with the first lines said about it (or that
    // nothing went); and, on its own or in either, each trash that file
    // managers do not show or that is cleared with its mount, with how to
    // restore from it. With TellHowToUndo, when anything went, each of
    // those ends with how to undo the emptying, and where none is shown a
    // note says how many entries went and that. `ok` is what the request
    // returned.
    void Finish(int ok, const EmptyCounts& counts);

  private:
    int dialogs_ = 0;
    int dialogAsked_ = 0;
    int tellsUndo_ = 0;
    std::string shown_;  // the folder's full path
    std::unique_ptr<ProgressDialog> progress_;
};

#endif  // BINIT_UNIX_ASK_DIALOG_RUN_H
