// Checks of objects that ROOT's I/O gives back (internal header): a damaged file
// can stream counts that do not fit the arrays they describe, and the analyses
// index the arrays by those counts.
#ifndef DRIFTKIT_WAVECHECK_H
#define DRIFTKIT_WAVECHECK_H

#include "TH1.h"
#include "TObjArray.h"

#include <set>
#include <string>

namespace dkcheck {

// Why the one-dimensional waveform h cannot be used (its axis, its cells, its
// errors or its fill buffer disagree), or an empty text when it is sound.
std::string WaveFault(const TH1 *h);

// Lets go of (takes out without deleting) what h's list of functions holds that
// is not a fit function of h's own: a damaged file can make an entry refer to
// another object read in the same go (the waveform's set, another waveform, a
// function of another waveform), which h would delete a second time. `seen`
// holds the objects met so far in the read object; true when something was let go.
bool KeepOwnFunctions(TH1 *h, std::set<const void *> &seen);

// Whether the numbering of a is sound: from 0, no more entries than room.
inline bool SoundNumbering(const TObjArray *a)
{
   return a->LowerBound() == 0 && a->GetEntriesFast() <= a->GetSize();
}

// Whether p points into the object [obj, obj + size): a pointer read back from a
// damaged file may refer to the object itself or to one of its members.
inline bool Inside(const void *p, const void *obj, size_t size)
{
   const char *c = static_cast<const char *>(p), *o = static_cast<const char *>(obj);
   return c >= o && c < o + size;
}

} // namespace dkcheck

#endif
