// The legend of a stack of pulses as it is made at the prompt: the pad is
// painted between two typed lines, so the first object on it is the TFrame,
// which stands for the first histogram drawn. A legend from index 0 to 9 with
// step 3 has four lines, for the voltages of indices 0, 3, 6 and 9, in colours
// 1, 2, 3 and 4, placed as for that histogram itself.
#include "MeasureWF.h"
#include "TestUtil.h"

#include "TCanvas.h"
#include "TFrame.h"
#include "TH1.h"
#include "TList.h"
#include "TPaveText.h"
#include "TText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

TEST(LegendWorkedExample, FourLinesFromTheFrameOfAPaintedPad)
{
   std::vector<float> volts;
   for (int i = 0; i < 10; i++)
      volts.push_back(-20.f * (i + 1)); // negative bias
   auto m = dktest::SetOf(volts, 200, -5, 15, [](int i, double t) {
      return t < 0 ? 0.001 : -0.002 * (i + 1) * t * std::exp(-t / 2); // negative pulses on an offset
   });
   auto pad = dktest::NewPad();
   m->Draw(0, "", -5, 15);
   for (int i = 3; i <= 9; i += 3)
      m->Draw(i, "SAME");
   pad->Update(); // as the prompt paints the pad between two lines
   TObject *first = pad->GetListOfPrimitives()->At(0);
   ASSERT_TRUE(first && first->InheritsFrom(TFrame::Class()));
   std::string out = dktest::CaptureStdout([&] { m->Legend(reinterpret_cast<TH1 *>(first), 0, 9, 3); });
   EXPECT_EQ(out, "");
   ASSERT_TRUE(m->pt);
   const char *lines[] = {"U= -20  V", "U= -80  V", "U= -140  V", "U= -200  V"};
   ASSERT_EQ(m->pt->GetListOfLines()->GetSize(), 4);
   for (int k = 0; k < 4; k++) {
      const TText *t = static_cast<const TText *>(m->pt->GetListOfLines()->At(k));
      EXPECT_STREQ(t->GetTitle(), lines[k]);
      EXPECT_EQ(t->GetTextColor(), k + 1);
      EXPECT_FLOAT_EQ(t->GetTextSize(), 0.05f);
   }
   const Double_t x1 = m->pt->GetX1(), y1 = m->pt->GetY1(), x2 = m->pt->GetX2(), y2 = m->pt->GetY2();
   TH1 *drawn = dktest::OnPad<TH1>(pad.get()).at(0);
   m->Legend(drawn, 0, 9, 3);
   EXPECT_DOUBLE_EQ(m->pt->GetX1(), x1);
   EXPECT_DOUBLE_EQ(m->pt->GetY1(), y1);
   EXPECT_DOUBLE_EQ(m->pt->GetX2(), x2);
   EXPECT_DOUBLE_EQ(m->pt->GetY2(), y2);
}
