/*
 * Computes the current pulse of one carrier sheet by following it through a linear field on a 1 ps
 * grid. Path integrates the position with DriftVelocity, and both TransitTime and
 * SingleCarrierPulse build on its list. The pulse then passes through trapping, the RC filter,
 * interpolation to the requested samples and finally noise, in that order. UniformDiode only
 * prepares the field of a SingleCarrier; its remaining settings keep their defaults until the
 * caller changes them.
 */
#include "PulseSim.h"

#include <cmath>
#include <random>

namespace driftsim {

// Returns a speed, never a direction, since the sign of E is dropped. In both models mu * E tends
// to vsat at high field.
double DriftVelocity(double E, double T, bool hole, int model)
{
   E = std::fabs(E);
   double mu;
   if (model == 0) {
      // low-field mobility by doping (1e12 cm^-3) and temperature, then saturation
      const double t = T / 300, N = 1e12;
      const double alpha = 0.72 * std::pow(t, 0.065);
      const double muL = hole ? 460 * std::pow(t, -2.18) : 1430 * std::pow(t, -2.0);
      const double mumin = (hole ? 45 : 80) * std::pow(t, -0.45);
      const double Cref = (hole ? 2.23e17 : 1.12e17) * std::pow(t, 3.2);
      const double vsat = hole ? 9.05e6 * std::sqrt(std::tanh(312 / T)) : 1.45e7 * std::sqrt(std::tanh(155 / T));
      const double mu0 = mumin + (muL - mumin) / (1 + std::pow(N / Cref, alpha));
      const double r = 2 * mu0 * E / vsat;
      mu = hole ? mu0 / (1 + r / 2) : 2 * mu0 / (1 + std::sqrt(1 + r * r));
   } else {
      double mu0, vsat, beta;
      if (hole) {
         mu0 = 8.54e5 * std::pow(T, -1.075) * std::exp(1 - T / 124);
         vsat = 1.445e7 * std::exp(-T / 435.9);
         beta = 2.49 * std::exp(-T / 270.3);
      } else {
         mu0 = 2.712e8 * std::pow(T, -2.133);
         vsat = 1.586e7 * std::exp(-T / 723.6);
         beta = 2.429 - 0.01847 * T + 6.817e-5 * T * T - 8.262e-8 * T * T * T;
      }
      mu = mu0 / std::pow(1 + std::pow(mu0 * E / vsat, 1 / beta), beta);
   }
   return mu * E;
}

SingleCarrier UniformDiode(bool hole, double U, double vdep, double d_um)
{
   SingleCarrier c;
   c.hole = hole;
   c.thickness_um = d_um;
   const double dcm = d_um * 1e-4, V = std::fabs(U);
   const double gradient = 2 * vdep / (dcm * dcm) * 1e-4; // V/cm per um
   // For U = 200, vdep = 100 and d = 300 um, holes start at 10000 V/cm with slope -22.2 and end at
   // 3333 V/cm, where the electrons start. The field keeps one sign throughout only while |U|
   // exceeds vdep.
   c.E0 = hole ? (V + vdep) / dcm : (V - vdep) / dcm;
   c.slope = hole ? -gradient : gradient;
   return c;
}

namespace {

// Positions [um] on a fine time grid of step h [ns] from the start, by
// fourth-order Runge-Kutta, until the carriers reach the far face.
std::vector<double> Path(const SingleCarrier &c, double h, double T)
{
   auto v = [&](double x) { return DriftVelocity(c.E0 + c.slope * x, T, c.hole, c.model) * 1e-5; }; // um/ns
   std::vector<double> xs{0};
   double x = 0;
   // The entry limit, 2000 ns at the 1 ps step, ends the loop when the field vanishes and x stops
   // advancing.
   while (x < c.thickness_um && xs.size() < 2000000) {
      const double k1 = v(x), k2 = v(x + h / 2 * k1), k3 = v(x + h / 2 * k2), k4 = v(x + h * k3);
      x += h / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
      xs.push_back(x);
   }
   return xs;
}

} // namespace

double TransitTime(const SingleCarrier &c)
{
   const double h = 1e-3;
   const std::vector<double> xs = Path(c, h, c.temperature_C + 273);
   const size_t n = xs.size();
   if (n < 2)
      return 0;
   // interpolate the step that crosses the far face
   const double over = (xs[n - 1] - c.thickness_um) / (xs[n - 1] - xs[n - 2]);
   // If the last two positions are 300.95 and 301.05 um for d = 301, over is 0.5 and half a step
   // is taken off.
   return (n - 1 - over) * h;
}

std::vector<double> SingleCarrierPulse(const SingleCarrier &c, double t0_ns, double dt_ns, int n)
{
   std::vector<double> out(n > 0 ? n : 0, 0.0);
   if (n <= 0)
      return out;
   const double T = c.temperature_C + 273, h = 1e-3;
   const std::vector<double> xs = Path(c, h, T);
   // One extra ns keeps the last sample inside the fine grid, so that it has a right-hand
   // neighbour to interpolate with.
   const double tEnd = t0_ns + dt_ns * n + 1;
   const int nt = tEnd > c.start_ns ? (int)((tEnd - c.start_ns) / h) + 2 : 2;
   std::vector<double> cur(nt, 0.0);
   // The grid stays 0 after the carriers arrive, so the RC can still decay there.
   for (int k = 0; k < nt && k + 1 < (int)xs.size(); k++) {
      const double x = xs[k];
      if (x >= c.thickness_um)
         break;
      const double vel = DriftVelocity(c.E0 + c.slope * x, T, c.hole, c.model); // cm/s
      cur[k] = c.amplitude * vel / 1e7 * std::exp(-k * h / c.tau_ns);
   }
   if (c.rc_ns > 0) {
      // exact response of the RC to a current linear within each step
      const double a = std::exp(-h / c.rc_ns), b = c.rc_ns / h * (1 - a);
      double y = 0, prev = 0;
      for (int k = 0; k < nt; k++) {
         const double in = cur[k];
         // The three weights add up to 1, so a steady current passes with its height unchanged.
         y = a * y + (1 - b) * in + (b - a) * prev;
         prev = in;
         cur[k] = y;
      }
   }
   std::mt19937 rng(c.seed);
   // A width of 1 stands in when noise is 0, because the distribution requires a positive one; it
   // is then never drawn from.
   std::normal_distribution<double> gauss(0, c.noise > 0 ? c.noise : 1);
   for (int i = 0; i < n; i++) {
      const double t = t0_ns + i * dt_ns - c.start_ns;
      double v = 0;
      if (t >= 0) {
         const double f = t / h;
         const int k = (int)f;
         if (k + 1 < nt)
            v = cur[k] + (cur[k + 1] - cur[k]) * (f - k);
      }
      if (c.noise > 0)
         v += gauss(rng);
      out[i] = v;
   }
   return out;
}

} // namespace driftsim
