// The charge window of an event, [mint, maxt] ns of the event histogram (-1111:
// open at that end), checked once per call before a walk sums it event by event.
#ifndef DRIFTKIT_CHARGEWINDOW_H
#define DRIFTKIT_CHARGEWINDOW_H

#include "Say.h"

#include <cmath>

namespace dkmulti {

// False, with a message naming `where`, for a window that is reversed or not finite.
inline bool ChargeWindowOk(float mint, float maxt, const char *where)
{
   const bool open = mint == -1111 || maxt == -1111;
   if (std::isfinite(mint) && std::isfinite(maxt) && (open || mint <= maxt))
      return true;
   dksay::Error(where, "the time window %g ... %g ns is reversed or not finite; no charge", mint, maxt);
   return false;
}

} // namespace dkmulti

#endif
