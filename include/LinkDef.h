#ifdef __CLING__
#pragma link off all globals;
#pragma link off all classes;
#pragma link off all functions;

#pragma link C++ namespace dk;
#pragma link C++ class dk::Status;
#pragma link C++ function dk::LastStatus;
#pragma link C++ class TCTReflect+;
#pragma link C++ class TCTConv+;
#pragma link C++ class Elec+;
#pragma link C++ class MeasureWF+;
#pragma link C++ function sg;
#pragma link C++ class TCTScan+;
#pragma link C++ class AnnealingFit+;
#pragma link C++ class PSTCT+;
#pragma link C++ class MultiWF+;
#pragma link C++ class PulseFeatures+;
#pragma link C++ class PulseMeter+;
#pragma link C++ class WaveTreeInfo+;

#pragma link C++ function langaufun;
#pragma link C++ class LangauBins;
#pragma link C++ function LangauFunction;

// After an object of these classes is read from a ROOT file its counts are
// checked against its arrays, so that a corrupted file cannot leave an object
// that reads or writes past them.
#pragma read sourceClass="MeasureWF" targetClass="MeasureWF" version="[1-]" source="" target="" code="{ DriftKitIO::AfterRead(newObj); }"
#pragma read sourceClass="TCTConv" targetClass="TCTConv" version="[1-]" source="" target="" code="{ DriftKitIO::AfterRead(newObj); }"
// Scans of class version 1 came in two layouts. The first keeps its channel
// tables in place, as version 3 does, and is made consistent after reading (its
// value tables rebuilt, see DriftKitIO::AfterReadV1), then checked as every
// later version is.
#pragma read sourceClass="PSTCT" targetClass="PSTCT" version="[1]" source="" target="" code="{ DriftKitIO::AfterReadV1(newObj); DriftKitIO::AfterRead(newObj); }"
// Version 2 and the later layout of version 1 (one layout, of this checksum)
// stored the channel tables by pointer, which ROOT does not read into the
// tables in place: they are read as pointers and taken over.
#pragma read sourceClass="PSTCT" targetClass="PSTCT" checksum="[0x741cbe06]" source="TClonesArray* histo1; TClonesArray* histo2; TClonesArray* histo3; TClonesArray* histo4" target="histo1, histo2, histo3, histo4" code="{ DriftKitIO::AdoptTables(newObj, onfile.histo1, onfile.histo2, onfile.histo3, onfile.histo4); }"
#pragma read sourceClass="MultiWF" targetClass="MultiWF" version="[1-]" source="" target="" code="{ DriftKitIO::AfterRead(newObj); }"
#pragma read sourceClass="TCTScan" targetClass="TCTScan" version="[1-]" source="" target="" code="{ DriftKitIO::AfterRead(newObj); }"
#pragma read sourceClass="PSTCT" targetClass="PSTCT" version="[2-]" source="" target="" code="{ DriftKitIO::AfterRead(newObj); }"
#endif
