// Harness: the trees and RNTuples of waveforms that every class writes
// (WriteTree and WriteNTuple of MeasureWF, MultiWF, PSTCT and TCTScan), damaged
// and read back. The first byte chooses the table; the rest is a list of
// damages to the values the file holds: samples, pulse features, voltages,
// positions, event numbers, sample counts, each byte set, flipped, or a word
// made NaN, infinite, huge, negative or zero. The file is opened as a user
// opens it; its description is found as the library gives it
// (WaveTreeInfo::Of for a tree, the key "<name>_info" beside either table) and
// printed, every entry is read, and RDataFrame sums a scalar column, a feature
// and the samples.
//
// The damage is done to the values, not to ROOT's framing of them (key
// headers, basket offsets, the RNTuple's envelopes and the offsets of its
// collections): ROOT trusts that framing. The tables are written without
// compression so that the values lie in the file as they are; a damaged page
// of an RNTuple gets its checksum again, so that ROOT reads what it holds.
#include "FuzzUtil.h"
#include "MeasureWF.h"
#include "MultiSim.h"
#include "MultiWF.h"
#include "PSTCT.h"
#include "ScanSim.h"
#include "TCTScan.h"
#include "WaveTreeInfo.h"

#include "ROOT/RDataFrame.hxx"
#include "ROOT/RNTupleDescriptor.hxx"
#include "ROOT/RNTupleReader.hxx"
#include "ROOT/RNTupleSerialize.hxx"
#include "ROOT/RVec.hxx"
#include "TBranch.h"
#include "TFile.h"
#include "TH1.h"
#include "TLeaf.h"
#include "TTree.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// The tables: a set with one time base and one whose waveforms differ (fixed
// and variable sample counts), a two-channel record, a scan, a series; each as
// a tree and as an RNTuple.
const char *const kTables[] = {"set", "uneven", "record", "scan", "series"};
constexpr int kNumTables = 5;
constexpr int kNumKinds = 2 * kNumTables;
const char *const kNames[] = {"wf", "wf", "ev", "scan", "series"};

TH1F *Wave(int n, double scale, double t0)
{
   TH1F *h = new TH1F("w", "w", n, t0, t0 + 0.1 * n);
   h->SetDirectory(nullptr);
   for (int i = 1; i <= n; i++) {
      const double t = h->GetBinCenter(i);
      h->SetBinContent(i, 1e-4 * std::sin(7.1 * i) + (t > 0 ? scale * t * std::exp(-t / 2) : 0));
   }
   return h;
}

MeasureWF *NewSet(bool uneven)
{
   MeasureWF *m = new MeasureWF(4);
   for (int i = 0; i < 4; i++) {
      std::unique_ptr<TH1F> h(Wave(uneven ? 40 + 9 * i : 50, -0.01 * (i + 1), uneven ? -1 - 0.3 * i : -1));
      m->AddHisto(i, -100.f * (i + 1), h.get());
   }
   return m;
}

// Writes table k (tree: even k) into path without compression; its entries, -1 when it failed.
Long64_t WriteTable(int k, const std::string &path)
{
   const int t = k / 2;
   const bool tree = k % 2 == 0;
   const char *name = kNames[t];
   const std::string tmp = dkfuzz::WorkDir() + "/table.src";
   switch (t) {
   case 0:
   case 1: {
      std::unique_ptr<MeasureWF> m(NewSet(t == 1));
      return tree ? m->WriteTree(path.c_str(), name, "RECREATE", nullptr, 0)
                  : m->WriteNTuple(path.c_str(), name, "RECREATE", nullptr, 0);
   }
   case 2: {
      driftsim::MultiModel mm;
      mm.type = 3;
      mm.channels = 2;
      mm.points = 40;
      mm.events_per_voltage = 5;
      mm.noise_rms = 1e-3;
      if (!driftsim::WriteMulti(tmp, mm, false).ok)
         return -1;
      MultiWF w(tmp.c_str(), -1111, 3);
      return tree ? w.WriteTree(path.c_str(), name, "RECREATE", nullptr, 0, 0)
                  : w.WriteNTuple(path.c_str(), name, "RECREATE", nullptr, 0, 0);
   }
   case 3: {
      scansim::Model sm;
      sm.nx = 4;
      sm.ny = 2;
      sm.np = 30;
      sm.noise = 1e-4;
      if (!scansim::WriteBinary(tmp, sm, true))
         return -1;
      PSTCT s(tmp.c_str(), 0, 1);
      return tree ? s.WriteTree(path.c_str(), name, "RECREATE", nullptr, 0)
                  : s.WriteNTuple(path.c_str(), name, "RECREATE", nullptr, 0);
   }
   default: {
      std::unique_ptr<MeasureWF> a(NewSet(false)), b(NewSet(true));
      TCTScan s(2);
      s.AddMeasureWF(0, a.get());
      s.AddMeasureWF(1, b.get());
      return tree ? s.WriteTree(path.c_str(), name, "RECREATE", nullptr, 0)
                  : s.WriteNTuple(path.c_str(), name, "RECREATE", nullptr, 0);
   }
   }
}

Int_t BigEndian32(const std::string &b, size_t at)
{
   uint32_t v = 0;
   for (size_t i = 0; i < 4; i++)
      v = v << 8 | (uint8_t)b[at + i];
   return (Int_t)v;
}

// A stretch of values in the file; a page of an RNTuple gets its checksum
// (the 8 bytes after it) again when a damage falls into it.
struct Stretch {
   size_t begin, end;
   bool checksum;
};

// The file of table k as written, and the stretches of its values.
struct Table {
   std::string bytes;
   std::vector<Stretch> values;
   size_t total = 0; // bytes of values
};

// The values of a tree: the data of every basket of every branch, between
// the basket's key and its entry offsets.
void TreeValues(TFile &f, const char *name, Table &tab)
{
   TTree *tree = f.Get<TTree>(name);
   if (!tree)
      return;
   for (TObject *o : *tree->GetListOfLeaves()) {
      TBranch *br = static_cast<TLeaf *>(o)->GetBranch();
      for (Int_t i = 0; i < br->GetWriteBasket(); i++) {
         const size_t seek = (size_t)br->GetBasketSeek(i), nbytes = (size_t)br->GetBasketBytes()[i];
         if (seek + 16 > tab.bytes.size() || seek + nbytes > tab.bytes.size())
            continue;
         // the key's header: bytes (4), version (2), object length (4), date (4), header length (2), ...
         const size_t keylen = ((uint8_t)tab.bytes[seek + 14] << 8) | (uint8_t)tab.bytes[seek + 15];
         // the basket's header ends with the end of its data (fLast, then a flag byte)
         const Int_t last = BigEndian32(tab.bytes, seek + keylen - 5);
         if (keylen < 5 || last <= (Int_t)keylen || (size_t)last > nbytes)
            continue;
         tab.values.push_back({seek + keylen, seek + (size_t)last, false});
      }
   }
}

// The values of an RNTuple: the pages of its columns of values (not those of
// the offsets of collections), without their checksums.
void NTupleValues(const std::string &path, const char *name, Table &tab)
{
   std::unique_ptr<ROOT::RNTupleReader> r = ROOT::RNTupleReader::Open(name, path);
   const ROOT::RNTupleDescriptor &d = r->GetDescriptor();
   for (const ROOT::RClusterDescriptor &cl : d.GetClusterIterable()) {
      for (const ROOT::RColumnDescriptor &col : d.GetColumnIterable()) {
         const ROOT::ENTupleColumnType type = col.GetType();
         if (type == ROOT::ENTupleColumnType::kIndex64 || type == ROOT::ENTupleColumnType::kIndex32 ||
             type == ROOT::ENTupleColumnType::kSplitIndex64 || type == ROOT::ENTupleColumnType::kSplitIndex32 ||
             type == ROOT::ENTupleColumnType::kSwitch || !cl.ContainsColumn(col.GetPhysicalId()))
            continue;
         for (const auto &page : cl.GetPageRange(col.GetPhysicalId()).GetPageInfos()) {
            const ROOT::RNTupleLocator &loc = page.GetLocator();
            if (loc.GetType() != ROOT::RNTupleLocator::kTypeFile)
               continue;
            const size_t at = loc.GetPosition<std::uint64_t>(), n = loc.GetNBytesOnStorage();
            const size_t sum = page.HasChecksum() ? 8 : 0;
            if (n <= sum || at + n + sum > tab.bytes.size())
               continue;
            tab.values.push_back({at, at + n, sum > 0});
         }
      }
   }
}

const Table &TableOf(int k)
{
   static Table tables[kNumKinds];
   static bool made[kNumKinds];
   Table &tab = tables[k];
   if (made[k])
      return tab;
   made[k] = true;
   const std::string path = dkfuzz::WorkDir() + "/table" + std::to_string(k) + ".root";
   if (WriteTable(k, path) <= 0) {
      fprintf(stderr, "fuzz_tables: table %d not written\n", k);
      abort();
   }
   if (FILE *f = fopen(path.c_str(), "rb")) {
      char buf[65536];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, f)) > 0)
         tab.bytes.append(buf, n);
      fclose(f);
   }
   {
      TFile f(path.c_str());
      if (k % 2 == 0)
         TreeValues(f, kNames[k / 2], tab);
   }
   if (k % 2 == 1)
      NTupleValues(path, kNames[k / 2], tab);
   for (const Stretch &s : tab.values)
      tab.total += s.end - s.begin;
   if (tab.total == 0) {
      fprintf(stderr, "fuzz_tables: no values found in table %d\n", k);
      abort();
   }
   return tab;
}

// The words a damage may write: NaN, infinities, huge, tiny, negative and
// zero floats, and counts far out of range.
uint32_t Word(uint8_t which)
{
   const float f[] = {std::numeric_limits<float>::quiet_NaN(), INFINITY, -INFINITY, 3e38f, -3e38f, 1e-40f, -1.f, 0.f};
   const uint32_t ints[] = {0x7fffffffu, 0x80000000u, 0xffffffffu, 0u, 1000000u, 65536u, 5001u, 2u};
   uint32_t w;
   if (which < 8)
      std::memcpy(&w, &f[which], 4);
   else
      w = ints[which % 8];
   return w;
}

// Applies the damages of the input to a copy of the file; the pages touched
// get their checksums again.
std::string Damaged(const Table &tab, const uint8_t *p, const uint8_t *end)
{
   std::string b = tab.bytes;
   std::vector<bool> touched(tab.values.size(), false);
   for (int n = 0; n < 32 && end - p >= 5; n++, p += 5) {
      size_t off = ((size_t)p[0] << 16 | (size_t)p[1] << 8 | p[2]) % tab.total;
      size_t s = 0;
      while (off >= tab.values[s].end - tab.values[s].begin) {
         off -= tab.values[s].end - tab.values[s].begin;
         s++;
      }
      const Stretch &st = tab.values[s];
      touched[s] = true;
      const size_t at = st.begin + off;
      const uint8_t op = p[3], v = p[4];
      switch (op % 4) {
      case 0: b[at] = (char)v; break;
      case 1: b[at] = (char)(b[at] ^ v); break;
      default: {
         // a whole word, in either byte order (trees are big-endian, RNTuples little-endian or split)
         const size_t w = at - (at - st.begin) % 4;
         if (w + 4 > st.end)
            break;
         const uint32_t word = Word(v % 16);
         for (int i = 0; i < 4; i++)
            b[w + i] = (char)(op % 4 == 2 ? word >> (24 - 8 * i) : word >> (8 * i));
         break;
      }
      }
   }
   for (size_t s = 0; s < tab.values.size(); s++)
      if (touched[s] && tab.values[s].checksum) {
         std::uint64_t sum;
         const Stretch &st = tab.values[s];
         ROOT::Internal::RNTupleSerializer::SerializeXxHash3((const unsigned char *)b.data() + st.begin,
                                                             st.end - st.begin, sum, &b[st.end]);
      }
   return b;
}

// The first column of the table whose type is `type` and whose name begins with `prefix`.
std::string ColumnOf(ROOT::RDataFrame &df, const std::string &prefix, const std::vector<std::string> &types)
{
   for (const std::string &c : df.GetColumnNames())
      if (c.rfind(prefix, 0) == 0)
         for (const std::string &t : types)
            if (df.GetColumnType(c) == t)
               return c;
   return "";
}

// tree: the tree read by df, or null for an RNTuple.
double Use(ROOT::RDataFrame &df, TTree *tree = nullptr)
{
   double sum = 0;
   const std::string scalar = ColumnOf(df, "", {"Float_t", "float"});
   if (!scalar.empty())
      sum += *df.Sum<Float_t>(scalar);
   const std::string feature = ColumnOf(df, "features", {"Float_t", "float"});
   if (!feature.empty())
      sum += *df.Max<Float_t>(feature);
   const std::string samples = ColumnOf(df, "samples", {"ROOT::VecOps::RVec<Float_t>", "ROOT::VecOps::RVec<float>"});
   if (samples.empty())
      return sum;
   // A tree's samples of variable length are as many as its count column says.
   // RDataFrame (TTreeReaderArray) takes that count as it is, also one beyond
   // the most the branch was written with, and then reads past ROOT's buffer
   // (TTree::GetEntry caps it); the entries whose count is out of range are
   // left out, as a careful reader of a damaged file does.
   TLeaf *leaf = tree ? tree->GetLeaf(samples.c_str()) : nullptr;
   TLeaf *count = leaf ? leaf->GetLeafCount() : nullptr;
   if (count) {
      const Int_t most = count->GetMaximum();
      sum += *df.Filter([most](Int_t n) { return n >= 0 && n <= most; }, {count->GetName()}).Sum<ROOT::RVecF>(samples);
   } else {
      sum += *df.Sum<ROOT::RVecF>(samples);
   }
   return sum;
}

double ReadTree(TFile &f, const char *name)
{
   TTree *tree = f.Get<TTree>(name);
   if (!tree)
      return 0;
   if (WaveTreeInfo *info = WaveTreeInfo::Of(tree))
      info->Print();
   double sum = 0;
   for (Long64_t e = 0; e < tree->GetEntries(); e++) {
      tree->GetEntry(e);
      for (TObject *o : *tree->GetListOfLeaves()) {
         TLeaf *l = static_cast<TLeaf *>(o);
         for (Int_t i = 0; i < l->GetNdata(); i++)
            sum += l->GetValue(i);
      }
   }
   ROOT::RDataFrame df(*tree);
   return sum + Use(df, tree);
}

double ReadNTuple(const std::string &path, const char *name)
{
   double sum = 0;
   std::unique_ptr<ROOT::RNTupleReader> r = ROOT::RNTupleReader::Open(name, path);
   for (ROOT::NTupleSize_t e = 0; e < r->GetNEntries(); e++)
      r->LoadEntry(e);
   ROOT::RDataFrame df(name, path);
   return sum + Use(df);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
   if (size < 1)
      return 0;
   const int k = data[0] % kNumKinds;
   const Table &tab = TableOf(k);
   const std::string b = Damaged(tab, data + 1, data + size);
   const std::string &path = dkfuzz::InputFile((const uint8_t *)b.data(), b.size(), ".root");
   const char *name = kNames[k / 2];
   double sum = 0;
   try {
      TFile f(path.c_str());
      if (WaveTreeInfo *info = f.Get<WaveTreeInfo>((std::string(name) + "_info").c_str())) {
         info->Print();
         delete info;
      }
      if (k % 2 == 0)
         sum = ReadTree(f, name);
   } catch (const std::exception &) {
   }
   if (k % 2 == 1) {
      // ROOT reports a page it cannot read (a damaged value of a packed column) by an exception
      try {
         sum = ReadNTuple(path, name);
      } catch (const std::exception &) {
      }
   }
   return sum == sum ? 0 : 0;
}

int DKFuzzSeeds(const std::string &dir)
{
   bool ok = true;
   for (int k = 0; k < kNumKinds; k++) {
      const std::string base = dir + "/" + kTables[k / 2] + (k % 2 ? ".ntuple" : ".tree");
      // the table as written, and a few damages of each kind spread over it
      ok = dkfuzz::Write(base + ".none", std::string(1, (char)k)) && ok;
      for (int op = 0; op < 4; op++) {
         std::string s(1, (char)k);
         for (int d = 0; d < 6; d++) {
            const uint32_t off = (uint32_t)(d * 2654435761u) >> 8;
            s += std::string{(char)(off >> 16), (char)(off >> 8), (char)off, (char)op, (char)(d * 3 + op)};
         }
         ok = dkfuzz::Write(base + "." + std::to_string(op), s) && ok;
      }
   }
   return ok ? 0 : 1;
}
