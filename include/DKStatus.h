// dk::Status: the outcome of the last call of a DriftKit reader or analysis,
// beside its printed messages, for callers that react to it (programs, scripts,
// Python).
//
//   MeasureWF m("scan.tct", 0);
//   if (!dk::LastStatus().IsOk())
//      printf("%s failed: %s\n", dk::LastStatus().GetWhere(), dk::LastStatus().GetMessage());
//   Float_t vfd = m.GetFDV(0, 20, 50, 100, 150, 250);
//   if (!dk::LastStatus().IsOk()) ...
//
// In Python: ROOT.dk.LastStatus().IsOk(). Every public method of the library's
// classes (readers, analyses, plots, writers, setters that check their input)
// sets it when it starts: ok, until a message about bad input or a failure is
// printed (on standard output, never silenced by quiet mode); a call that goes
// on with a substitute (a range capped, a default used) is not ok either. The
// status is that of the method the user called: the calls it makes inside
// (a set read by a series, a curve an analysis draws) leave it to the outer one.
// Accessors of what an object holds (MeasureWF::GetEntries, GetVoltage,
// GetCurrent, GetT by index, GetIndex, the GetLast... results, TCTScan::GetNum,
// PSTCT::indx, the inline getters, AnnealingFit's const getters) do not reset
// it, so a count read after a read leaves the read's status; a message such an
// accessor prints still makes the status failed. A call that prints several
// messages keeps the first as GetMessage(): it is the cause, the later ones
// its consequences. The status belongs to the calling thread (messages printed
// on ROOT's worker threads under implicit multithreading set the status of
// those threads); ROOT's own messages (its error handler) are not recorded.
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

// The status of the last call of this thread.
const Status &LastStatus();

} // namespace dk

#endif
