#ifdef __CLING__
#pragma link off all globals;
#pragma link off all classes;
#pragma link off all functions;

#pragma link C++ class TCTReflect+;
#pragma link C++ class TCTConv+;
#pragma link C++ class Elec+;
#pragma link C++ class MeasureWF+;
#pragma link C++ function sg;
#pragma link C++ class TCTScan+;
#pragma link C++ class PSTCT+;
#pragma link C++ class MultiWF+;
#pragma link C++ class PulseFeatures+;
#pragma link C++ class PulseMeter+;
#pragma link C++ class WaveTreeInfo+;

#pragma link C++ function langaufun;

// After an object of these classes is read from a ROOT file its counts are
// checked against its arrays, so that a corrupted file cannot leave an object
// that reads or writes past them.
#pragma read sourceClass="MeasureWF" targetClass="MeasureWF" version="[1-]" source="" target="" code="{ DriftKitIO::AfterRead(newObj); }"
#pragma read sourceClass="TCTConv" targetClass="TCTConv" version="[1-]" source="" target="" code="{ DriftKitIO::AfterRead(newObj); }"
#pragma read sourceClass="MultiWF" targetClass="MultiWF" version="[1-]" source="" target="" code="{ DriftKitIO::AfterRead(newObj); }"
#pragma read sourceClass="TCTScan" targetClass="TCTScan" version="[1-]" source="" target="" code="{ DriftKitIO::AfterRead(newObj); }"
#pragma read sourceClass="PSTCT" targetClass="PSTCT" version="[1-]" source="" target="" code="{ DriftKitIO::AfterRead(newObj); }"
#endif
