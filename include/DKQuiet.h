// Quiet mode of DriftKit: one switch for every class of the library, for batch
// jobs over many files. With quiet mode on, the readers and analyses print no
// progress lines, no echo of the file headers and no results on standard output
// (the results stay available as numbers from the objects and their getters);
// error messages are always printed, and methods called to print (Info,
// PrintVoltages, PrintInfo, ...) still print. Quiet mode is off at start.
#ifndef DRIFTKIT_DKQUIET_H
#define DRIFTKIT_DKQUIET_H

#include "Rtypes.h"

void DKSetQuiet(Bool_t quiet = kTRUE); // kTRUE: no progress, header echo or results on standard output
Bool_t DKIsQuiet();                     // kTRUE while quiet mode is on

#endif
