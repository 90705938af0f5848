// A multi-event record analysed from its tree with RDataFrame: the pulse-height
// spectrum, the mean pulse per bias voltage and the CFD time resolution, checked
// against the record's own event walk (the same histograms); the spectrum again
// from the same table written as an RNTuple (WriteNTuple: the same columns).
//   ./run root -b -q examples/rdataframe.C     (writes rdf_data/, multi.root, rdataframe_C.png here)
// The record is simulated first: 2 channels of 1000 samples (0.1 ns), 50 events
// at -100 V and 50 at -200 V, negative pulses of 40 and 80 mV (Landau spread),
// arrival jitter 0.2 ns, noise 1 mV, baseline 2 mV.
// ROOT::EnableImplicitMT() before the RDataFrame runs it on all cores with the
// same histograms.

TString Driftsim()
{
   TString sim = gSystem->Getenv("DK_DRIFTSIM");
   if (sim.IsNull())
      sim = TString(gSystem->DirName(__FILE__)) + "/../build/bin/driftsim";
   return sim;
}

const Float_t kWeight = 10;              // spectrum of 10 x height [V]
const Int_t kBins = 180;                 // 0 ... 600 mV
const Float_t kTlo = 0.05, kThi = 20.05; // window of the pulse maximum [ns] (bin centres)

struct Results {
   TH1F *spectrum;
   std::vector<std::vector<double>> means; // mean pulse per voltage index [V]
   TH1D *cfd;                              // 50 % constant-fraction times [ns]
};

TH1D *CFDHisto(const char *name)
{
   TH1D *h = new TH1D(name, "CFD 50 % time;t [ns];events", 200, -2, 2);
   h->SetDirectory(nullptr);
   return h;
}

// The record's own event walk with GetNextEvent: heights in the window as PHSpecter
// takes them, sums per voltage as GetWF averages, CFD times by PulseMeter.
Results WalkReference(MultiWF &m, Int_t jlo, Int_t jhi, Double_t t0, Double_t dt)
{
   const Int_t n = m.GetPoints(), nu = m.GetNU(), per = m.GetEvents() / nu;
   Results r{new TH1F("walk", "walk", kBins, 0, 6), std::vector<std::vector<double>>(nu, std::vector<double>(n, 0.)),
             CFDHisto("walkcfd")};
   r.spectrum->SetDirectory(nullptr);
   std::vector<int> count(nu, 0);
   PulseMeter meter;
   std::vector<Float_t> y(n);
   m.Rewind(2); // event 1 loaded
   for (Int_t k = 1; k <= m.GetEvents(); k++) {
      if (k > 1)
         m.GetNextEvent();
      const Float_t *c = m.chis->GetArray() + 1; // -signal (Weight -1)
      Float_t v = -1e6;
      for (Int_t j = jlo; j <= jhi; j++)
         v = std::max(v, c[j]);
      r.spectrum->Fill(v * kWeight);
      const Int_t i = std::min((k - 1) / per, nu - 1);
      for (Int_t j = 0; j < n; j++) {
         y[j] = -c[j];
         r.means[i][j] += y[j];
      }
      count[i]++;
      const PulseFeatures f = meter.Measure(n, y.data(), t0, dt);
      if (f.CFDTime[1] > -1e8)
         r.cfd->Fill(f.CFDTime[1]);
   }
   for (Int_t i = 0; i < nu; i++)
      for (auto &x : r.means[i])
         x /= count[i];
   return r;
}

// The same from MultiWF's PHSpecter and GetWF (CFD times from the walk: the class has
// no CFD method).
Results ClassReference(MultiWF &m, Int_t jlo, Int_t jhi, Double_t t0, Double_t dt)
{
   Results r = WalkReference(m, jlo, jhi, t0, dt);
   delete r.spectrum;
   r.spectrum = m.PHSpecter(kWeight, kBins, 0, 6, kTlo, kThi);
   MeasureWF *avg = m.GetWF();
   for (Int_t i = 0; i < m.GetNU(); i++)
      for (Int_t j = 0; j < m.GetPoints(); j++)
         r.means[i][j] = -avg->GetHA(i)->GetBinContent(j + 1);
   delete avg;
   return r;
}

bool Same(TH1 *a, TH1 *b)
{
   for (Int_t i = 0; i <= a->GetNbinsX() + 1; i++)
      if (a->GetBinContent(i) != b->GetBinContent(i))
         return false;
   return true;
}

int rdataframe()
{
   gROOT->SetBatch(kTRUE);
   gStyle->SetOptStat(0);
   if (gSystem->Exec(Driftsim() + " --out rdf_data > /dev/null") != 0) {
      printf("EXAMPLE FAILED: driftsim\n");
      return 1;
   }
   MultiWF m("rdf_data/multi.dat", -1111, 4);
   m.Weight = -1; // negative pulses: the event histogram shows -signal
   m.SelectPlot(0);
   if (m.WriteTree("multi.root", "ev", "RECREATE", nullptr, 25) != m.GetEvents()) {
      printf("EXAMPLE FAILED: the tree does not hold every event\n");
      return 1;
   }

   // the time base from the tree's own description
   Double_t t0, dt;
   Int_t n;
   {
      std::unique_ptr<TFile> f(TFile::Open("multi.root"));
      WaveTreeInfo *info = f->Get<WaveTreeInfo>("ev_info");
      t0 = info->T0;
      dt = info->Dt;
      n = info->NSamples;
      delete info;
   }
   const Int_t jlo = (Int_t)std::lround((kTlo - t0) / dt), jhi = (Int_t)std::lround((kThi - t0) / dt);
   const Int_t nu = m.GetNU();

   ROOT::RDataFrame df("ev", "multi.root");
   auto d = df.Define("ph",
                      [jlo, jhi](const ROOT::RVecF &s) {
                         Float_t v = -1e6;
                         for (Int_t j = jlo; j <= jhi; j++)
                            v = std::max(v, -s[j]);
                         return v * kWeight;
                      },
                      {"samples0"})
                .Define("t",
                        [t0, dt](const ROOT::RVecF &s) {
                           ROOT::RVecD t(s.size());
                           for (size_t i = 0; i < t.size(); i++)
                              t[i] = t0 + i * dt;
                           return t;
                        },
                        {"samples0"})
                .Define("cfd", [](const ROOT::RVecF &c) { return c[1]; }, {"features0.CFDTime[8]"});
   auto spectrum = d.Histo1D<Float_t>({"Spectrum", "Spectrum", kBins, 0, 6}, "ph");
   std::vector<ROOT::RDF::RResultPtr<TH1D>> sums;
   std::vector<ROOT::RDF::RResultPtr<ULong64_t>> counts;
   for (Int_t i = 0; i < nu; i++) {
      auto sel = d.Filter([i](Int_t v) { return v == i; }, {"vindex"});
      sums.push_back(sel.Histo1D<ROOT::RVecD, ROOT::RVecF>({Form("sum%d", i), "", n, t0 - dt / 2, t0 + (n - 0.5) * dt},
                                                           "t", "samples0"));
      counts.push_back(sel.Count());
   }
   auto cfd = d.Filter([](Float_t c) { return c > -1e8; }, {"cfd"})
                  .Histo1D<Float_t>({"cfd", "CFD 50 % time;t [ns];events", 200, -2, 2}, "cfd");

   Results ref = ClassReference(m, jlo, jhi, t0, dt); // or WalkReference: the same from a walk with GetNextEvent
   bool ok =
       Same(spectrum.GetPtr(), ref.spectrum) && spectrum->GetEntries() == m.GetEvents() && Same(cfd.GetPtr(), ref.cfd);
   TString peaks;
   for (Int_t i = 0; i < nu; i++) {
      double low = 0;
      for (Int_t j = 0; j < n; j++) {
         const double mean = sums[i]->GetBinContent(j + 1) / *counts[i];
         ok = ok && std::fabs(mean - ref.means[i][j]) < 1e-6; // V, sums of 50 floats
         low = std::min(low, mean);
      }
      peaks += Form("%s%.1f", i ? ", " : "", -low * 1000);
   }
   printf(
       "RDataFrame: spectrum %.0f events, mean %.1f mV; mean pulse peaks %s mV; CFD 50 %% resolution %.0f ps -> %s\n",
       spectrum->GetEntries(), spectrum->GetMean() / kWeight * 1000, peaks.Data(), cfd->GetStdDev() * 1000,
       ok ? "same as the record" : "DIFFERENT");

   // the same table as an RNTuple, its spectrum from the same column
   if (m.WriteNTuple("multi_nt.root", "ev", "RECREATE", nullptr, 0) != m.GetEvents()) {
      printf("EXAMPLE FAILED: the RNTuple does not hold every event\n");
      return 1;
   }
   {
      ROOT::RDataFrame nt("ev", "multi_nt.root");
      auto ntSpectrum = nt.Define("ph",
                                  [jlo, jhi](const ROOT::RVecF &s) {
                                     Float_t v = -1e6;
                                     for (Int_t j = jlo; j <= jhi; j++)
                                        v = std::max(v, -s[j]);
                                     return v * kWeight;
                                  },
                                  {"samples0"})
                            .Histo1D<Float_t>({"ntSpectrum", "Spectrum", kBins, 0, 6}, "ph");
      const bool same = Same(ntSpectrum.GetPtr(), spectrum.GetPtr());
      printf("RDataFrame on the RNTuple: spectrum %.0f events -> %s\n", ntSpectrum->GetEntries(),
             same ? "same as the tree's" : "DIFFERENT");
      ok = ok && same;
   }

   TCanvas c("c", "", 1200, 400);
   c.Divide(3, 1);
   c.cd(1);
   spectrum->DrawCopy();
   c.cd(2);
   TH1 *first = nullptr;
   for (Int_t i = 0; i < nu; i++) {
      TH1 *h = (TH1 *)sums[i]->DrawCopy(i ? "hist same" : "hist");
      h->Scale(-1. / *counts[i]);
      h->SetLineColor(i + 1);
      h->SetTitle("mean pulse per voltage;t [ns];-signal [V]");
      if (!first)
         first = h;
      first->SetMaximum(std::max(first->GetMaximum(), 1.1 * h->GetMaximum()));
   }
   c.cd(3);
   cfd->DrawCopy();
   c.SaveAs("rdataframe_C.png");
   delete ref.spectrum;
   delete ref.cfd;
   printf(ok ? "EXAMPLE OK\n" : "EXAMPLE FAILED\n");
   return ok ? 0 : 1;
}
