"""Runs the README's tour as written (usage: readme_tour.py [root.exe]): its C++ blocks typed into an
interactive root session and its Python blocks as one script, in the directory where the examples left
their files. Checks the results the tour states."""
import os
import re
import subprocess
import sys

top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
text = open(os.path.join(top, "README.md")).read()
tour = text.split("\n## A short tour\n", 1)[1].split("\n## ", 1)[0]
blocks = re.findall(r"```(\w+)\n(.*?)```", tour, re.S)
cpp = "".join(code for lang, code in blocks if lang == "cpp")
py = "".join(code for lang, code in blocks if lang == "python")

# The C++ blocks are typed into an interactive session, line by line, as a
# user does: between two lines the session paints the canvas, so its first
# primitive is the pad's frame (a macro would see the histogram there).
session = cpp + """
bool ok = std::fabs(vfd - 100) < 10 && s && s->GetN() > 0 && ind && ind->GetN() == 500 && clean && cur && std::fabs(h->GetBinContent(60) - cur->GetBinContent(60)) > 0 && m.GetHA(3) == h && i == 9 && std::fabs(tau - 5) < 0.5;
bool legendOk = m.pt && m.pt->GetListOfLines()->GetSize() == 2;
rec.PHSpecter(); Spectrum->Fit("gaus", "Q");
bool spectrumOk = Spectrum->GetFunction("gaus") != nullptr && Spectrum->GetEntries() == rec.GetEvents();
{ TFile out("tour_out.root", "RECREATE"); rec.PHSpecter(); out.Write(); }
TFile back("tour_out.root"); bool written = back.Get("Spectrum") != nullptr;
printf(ok && legendOk && spectrumOk && written ? "TOUR C++ OK\\n" : "TOUR C++ FAILED %d %d %d %d\\n", ok, legendOk, spectrumOk, written);
.q
"""
# The pulse-shape analyses, on the scans their shell block simulates, in a
# second session (the tour has a `red` of its own): each gives what the
# README states beside it.
pulse = text.split("\n## Pulse-shape analyses\n", 1)[1].split("\n#", 1)[0]
pblocks = re.findall(r"```(\w+)\n(.*?)```", pulse, re.S)
for lang, code in pblocks:
    if lang == "sh":
        for line in code.splitlines():
            command = line.split("#", 1)[0].strip()
            if command:
                subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)
pulse_session = "".join(code for lang, code in pblocks if lang == "cpp") + """
bool pulseOk = std::fabs(flat.GetLastFDV() + 9) < 1 && std::fabs(flat5.GetLastTauTr() - 4.0e-9) < 0.2e-9 && E && std::fabs(E->GetBinContent(E->FindBin(3.5)) - 1900) < 50 && std::fabs(E->GetBinContent(E->FindBin(298.5)) - 1480) < 50;
printf(pulseOk ? "PULSE C++ OK\\n" : "PULSE C++ FAILED %g %g\\n", flat.GetLastFDV(), flat5.GetLastTauTr());
.q
"""
with open("tour.py", "w") as f:
    f.write(py + """
assert len(m) == 20 and volts.shape == (20,) and pulses.shape == (20, 500), (len(m), pulses.shape)
print("TOUR PYTHON OK")
""")
root = sys.argv[1] if len(sys.argv) > 1 else "root.exe"
out = subprocess.run([root, "-l", "-b"], input=session, capture_output=True, text=True)
print(out.stdout, out.stderr)
bad = re.search(r"error:|warning:|Error in <|FAILED|must be a histogram", out.stdout + out.stderr)
if bad or "TOUR C++ OK" not in out.stdout:
    sys.exit("the C++ tour does not run as written")
out = subprocess.run([root, "-l", "-b"], input=pulse_session, capture_output=True, text=True)
print(out.stdout, out.stderr)
bad = re.search(r"error:|Error in <|FAILED|Velocity to high", out.stdout + out.stderr)
# EffTau's averages of flat.tct and flat5.tct, in that order
tautr = [float(x) for x in re.findall(r"Average TauTr=(\S+)", out.stdout)]
if bad or "PULSE C++ OK" not in out.stdout or len(tautr) != 2 or abs(tautr[1] + 5.1e-9) > 0.2e-9:
    sys.exit("the pulse-shape analyses do not give what the README states")
out = subprocess.run([sys.executable, "tour.py"], capture_output=True, text=True)
print(out.stdout, out.stderr)
if out.returncode != 0 or "TOUR PYTHON OK" not in out.stdout:
    sys.exit("the Python tour does not run as written")
print("README TOUR OK")
