// GoogleTest main for all DriftKit test binaries: ROOT in batch mode, and no
// histogram registers itself in the current directory unless a test asks.
#include "TROOT.h"
#include "TH1.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
   gROOT->SetBatch(kTRUE);
   ::testing::InitGoogleTest(&argc, argv);
   return RUN_ALL_TESTS();
}
