// dk::Status: the outcome of the last call of a DriftKit reader, beside its
// printed messages, for callers that react to it (programs, scripts, Python).
//
//   MeasureWF m("scan.tct", 0);
//   if (!dk::LastStatus().IsOk())
//      printf("%s failed: %s\n", dk::LastStatus().GetWhere(), dk::LastStatus().GetMessage());
//
// In Python: ROOT.dk.LastStatus().IsOk(). Each reader (the constructors and read
// methods of MeasureWF, TCTScan, MultiWF and PSTCT, and TCTConv::Load) sets it
// when it starts and records its first error message there, with the same words
// it prints on standard output. The status belongs to the calling thread.
#ifndef DRIFTKIT_DKSTATUS_H
#define DRIFTKIT_DKSTATUS_H

#include "Rtypes.h"

#include <string>

namespace dk {

class Status {
public:
   Bool_t IsOk() const { return fOk; }
   // The error message as printed, without leading blank lines and the final newline; "" when ok.
   const char *GetMessage() const { return fMessage.c_str(); }
   // The class or method that set the status, e.g. "MeasureWF" or "TCTConv::Load".
   const char *GetWhere() const { return fWhere.c_str(); }

   // Used by the library: a fresh call of `where`, and its failure.
   void Begin(const char *where);
   void Fail(const char *where, const std::string &message);

private:
   Bool_t fOk = kTRUE;
   std::string fWhere;
   std::string fMessage;
};

// The status of the last reader call of this thread.
const Status &LastStatus();

} // namespace dk

#endif
