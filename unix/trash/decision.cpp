// One entry's decision, and its revisions, from facts alone.
#include "unix/trash/decision.h"

#include <errno.h>
#include <string.h>

#include "unix/say/i18n.h"

const char kIsMount[] = N_("it is a mount point");
const char kHoldsMount[] = N_("it holds a mount point");
const char kIsTrash[] = N_("it is a trash folder");
const char kHoldsTrash[] = N_("it holds a trash folder");
const char kHoldsSource[] = N_("it holds the source of a bind mount");
const char kNotListed[] = N_("it is no longer the folder that was listed");
const char kNotWritable[] =
    N_("it cannot be written to, so nothing in it can leave it");

namespace {

Decision Decided(Action action, const std::string& reason = "") {
    Decision decision;
    decision.action = action;
    decision.reason = reason;
    return decision;
}

// `decision` refused as a move, said with "cannot move".
Decision Refused(Decision decision) {
    decision.refused = 1;
    return decision;
}

}  // namespace

Decision Decide(const EntryFacts& facts) {
    if (!facts.staysAt.empty()) return Decided(kStay, facts.staysAt);
    // Nothing was looked at where nothing could keep it: a plain entry of
    // a folder whose mounts are known.
    if (!facts.looked) return Decided(kMove);
    if (facts.lookError == ENOENT) return Decided(kGone);
    if (facts.lookError) {
        return Decided(kStay, Format(_("cannot look at it: %s"),
                                     strerror(facts.lookError)));
    }
    if (facts.isMountPoint) return Decided(kStay, _(kIsMount));
    if (facts.isTrash) return Decided(kKeep, _(kIsTrash));
    if (!facts.isFolder) {
        if (facts.mountUnknown) {
            return Decided(kStay,
                           _("cannot tell whether it is a mount point: "
                             "neither the mount table nor statx can be read"));
        }
        return Decided(kMove);
    }
    if (!facts.ofVolume.empty()) return Decided(kKeep, facts.ofVolume);
    const std::string why =
        facts.holdsTrash ? std::string(_(kHoldsTrash)) : facts.staysBelow;
    if (why.empty() && !facts.mountSearchFailed.empty()) {
        return Decided(kStay, facts.mountSearchFailed);
    }
    if (why.empty()) {
        // A folder moves to another folder only when it can be written to
        // (its ".." changes), and then so could its entries: one that
        // cannot stays whole, said before the question, so that -n tells
        // what -y will do.
        return facts.notWritable ? Decided(kStay, _(kNotWritable))
                                 : Decided(kMove);
    }
    if (facts.tooDeep) return TooDeep(Decided(kSplit, why));
    return Decided(kSplit, why);
}

Decision TooDeep(const Decision& split) {
    Decision stay = split;
    stay.action = kStay;
    stay.fails = 0;
    // TRANSLATORS: %s is why it stays, as "it holds a mount point".
    stay.reason = Format(_("%s, too deep down"), split.reason.c_str());
    return stay;
}

Decision Revise(const Decision& decision, const Event& event) {
    Decision revised = decision;
    switch (event.met) {
        case Met::kNotEntered:
        case Met::kNotReentered:
            revised.action = kStay;
            revised.reason =
                Format(_("%s: nothing in it moves"), event.why.c_str());
            if (event.met == Met::kNotReentered) revised.reported = 0;
            return revised;
        case Met::kNotListed:
            revised.action = kStay;
            revised.reason = event.why;
            return revised;
        case Met::kMovedAway:
            revised.action = kStay;
            revised.reason =
                _("it moved while the request ran: nothing in it moves");
            return revised;
        case Met::kMovedAwayLate:
            revised.action = kStay;
            revised.reason = _("it moved while the request ran");
            return revised;
        case Met::kNotLookedAt:
            revised.action = kStay;
            revised.reason =
                Format(_("cannot look at it: %s"), strerror(event.error));
            return revised;
        case Met::kMountFound:
            revised.action = event.staysAt.empty() ? kSplit : kStay;
            revised.reason =
                event.staysAt.empty() ? event.staysBelow : event.staysAt;
            return revised;
        case Met::kMovedBack:
            revised.action = kSplit;
            revised.reason = _("it holds a mount point, made as it was moved");
            return revised;
        case Met::kNoTrash:
            return Refused(Decided(kStay, event.why));
        case Met::kNotBelowTop:
            return Refused(Decided(
                kStay, Format(_("it is not below its volume's top folder '%s'"),
                              event.why.c_str())));
        case Met::kRenameFailed:
            break;
    }
    // Gone since it was listed: another run took it, or its owner.
    if (event.error == ENOENT) return Decided(kGone);
    if (!event.isFolder || !IsSplitError(event.error)) {
        return Refused(Decided(kStay, event.why));
    }
    // A folder that cannot be written cannot give up what it holds
    // either: it stays whole, said once.
    if ((event.error == EACCES || event.error == EPERM) && event.notWritable) {
        return Refused(Decided(
            kStay, Format(_("%s; it cannot be written to, so nothing in it "
                            "can leave it"),
                          event.why.c_str())));
    }
    // The folder itself stays, whatever of it goes one level down.
    Decision split = Refused(Decided(kSplit, event.why));
    split.fails = 1;
    return split;
}

int IsSplitError(int error) {
    return error == EXDEV || error == EACCES || error == EPERM ||
           error == EBUSY || error == EINVAL;
}
