// Synthetic phase images for samples and tests: the surface and blank
// texts of mkphase parsed into functions, heights wrapped into phase bytes,
// and the measurement header such an image carries.
#include "tools/synth/synth.h"
#include "tools/cli/args.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace synth {
namespace {

// Cuts at every separator without trimming, so empty text gives one empty part and "a,,b" gives
// three with an empty middle one; callers decide what an empty part means.
std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// The comma-separated numbers of a term, each read as every tool reads a
// number (decimal, finite, written whole: no blank, no hexadecimal, no
// "nan" or "inf"), and between `least` and `most` of them.
bool ParseArgs(const std::string& text, std::vector<double>& args, size_t least, size_t most)
{
    // The vector is cleared first, so nothing from an earlier term survives a failed read.
    args.clear();
    // Empty text means no numbers rather than one empty one, so "plane" and "plane:" both pass
    // where a term allows zero numbers.
    if (!text.empty())
        for (const auto& a : Split(text, ',')) {
            double v = 0;
            if (!cli::ReadNumber("", a, &v).empty()) return false;
            args.push_back(v);
        }
    return args.size() >= least && args.size() <= most;
}

// A whole number from `low` to `high`, as a pixel place or a seed must be.
bool Whole(double v, double low, double high) { return v == std::floor(v) && v >= low && v <= high; }

// Bound for rect numbers; keeping each within half of int's range keeps rx + rw and ry + rh from
// overflowing when the blank test adds them.
constexpr double kIntMax = std::numeric_limits<int>::max();

double Arg(const std::vector<double>& a, size_t i, double fallback) { return i < a.size() ? a[i] : fallback; }

// Splits "name:args" into its parts.
void NameAndArgs(const std::string& term, std::string& name, std::string& args)
{
    // Without a colon the whole term is the name and the argument text is empty.
    auto colon = term.find(':');
    name = term.substr(0, colon);
    args = colon == std::string::npos ? std::string() : term.substr(colon + 1);
}

// Mixes the seed and the integer parts of x and y into one hash, then maps 0 to 2^32-1 onto -1 to
// 1; the same pixel and seed always give the same value, and all points within one pixel cell
// share it.
double Noise(double x, double y, uint32_t seed)
{
    uint32_t h = seed * 0x9E3779B9u ^ uint32_t(int(x)) * 0x85EBCA6Bu ^ uint32_t(int(y)) * 0xC2B2AE35u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return (h / 4294967295.0) * 2.0 - 1.0;
}

// The greatest |z| of a plane, cylinder, saddle or dome term over the
// image: each is linear, convex or bilinear in x and y, so a corner holds it.
double CornerPeak(const Surface& z, int cols, int rows)
{
    double most = 0;
    for (const double x : {0.0, double(cols - 1)})
        for (const double y : {0.0, double(rows - 1)}) {
            const double v = std::fabs(z(x, y));
            // std::max would drop a NaN, since NaN compares false, so a NaN corner is reported as
            // an infinite peak instead.
            most = std::isnan(v) ? std::numeric_limits<double>::infinity() : std::max(most, v);
        }
    return most;
}

} // namespace

uint8_t PhaseByte(double zMils, double fringeMils)
{
    // Heights scale so one fringe spans 256 steps; e.g. z 0.5, fringe 2 gives 64, and z -0.5 gives
    // -64, which the double modulo turns into 192.
    long v = std::lround(256.0 * zMils / fringeMils);
    int b = int(((v % 256) + 256) % 256);
    // A height landing on the blank value is moved to 127, so only blanked pixels carry kBlank.
    return b == kBlank ? uint8_t(127) : uint8_t(b);
}

std::vector<uint8_t> WrapToPhase(int cols, int rows, const Surface& z, double fringeMils, const Blank& blank)
{
    // A negative side counts as zero, giving an empty image; the loops then do nothing.
    std::vector<uint8_t> out(size_t(cols > 0 ? cols : 0) * size_t(rows > 0 ? rows : 0));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            out[size_t(y) * cols + x] = (blank && blank(x, y)) ? kBlank : PhaseByte(z(x, y), fringeMils);
    return out;
}

Surface ParseSurface(const std::string& text, int cols, int rows, std::string* error, double* peak)
{
    // Default origin of cylinder, saddle, dome and ring: the image centre in pixel places, e.g.
    // cols 5 gives cx 2.
    const double cx = (cols - 1) / 2.0, cy = (rows - 1) / 2.0;
    std::vector<Surface> terms;
    double most = 0;
    // Terms joined by '+' are summed point by point.
    for (const auto& term : Split(text, '+')) {
        std::string name, argText;
        NameAndArgs(term, name, argText);
        // How many numbers each term takes.
        static const struct {
            const char* name;
            size_t least, most;
        } kTerms[] = {{"plane", 0, 3}, {"cylinder", 1, 2}, {"saddle", 1, 3}, {"dome", 1, 3}, {"noise", 1, 2}};
        const auto* known = std::find_if(std::begin(kTerms), std::end(kTerms), [&](const auto& t) { return name == t.name; });
        if (known == std::end(kTerms)) {
            if (error) *error = "unknown surface term \"" + term + "\"";
            // On any bad term an empty Surface is returned, with the reason set only when error is
            // given.
            return {};
        }
        std::vector<double> a;
        // The noise seed must be a whole number within uint32 range before the cast below.
        if (!ParseArgs(argText, a, known->least, known->most) || (name == "noise" && a.size() > 1 && !Whole(a[1], 0, 4294967295.0))) {
            if (error) *error = "bad numbers in surface term \"" + term + "\"";
            return {};
        }
        if (name == "plane") {
            double p = Arg(a, 0, 0), q = Arg(a, 1, 0), c = Arg(a, 2, 0);
            terms.push_back([=](double x, double y) { return p * x + q * y + c; });
        } else if (name == "cylinder") {
            double k = a[0], x0 = Arg(a, 1, cx);
            terms.push_back([=](double x, double) { return k * (x - x0) * (x - x0); });
        } else if (name == "saddle") {
            double k = a[0], x0 = Arg(a, 1, cx), y0 = Arg(a, 2, cy);
            terms.push_back([=](double x, double y) { return k * (x - x0) * (y - y0); });
        } else if (name == "dome") {
            double k = a[0], x0 = Arg(a, 1, cx), y0 = Arg(a, 2, cy);
            terms.push_back([=](double x, double y) { return k * ((x - x0) * (x - x0) + (y - y0) * (y - y0)); });
        } else {   // noise
            double amp = a[0];
            uint32_t seed = uint32_t(Arg(a, 1, 1));
            terms.push_back([=](double x, double y) { return amp * Noise(x, y, seed); });
        }
        // The peak is a bound on |z|: noise adds its amplitude because |Noise| is at most 1, and
        // every other term adds its corner maximum.
        most += name == "noise" ? std::fabs(a[0]) : CornerPeak(terms.back(), cols, rows);
    }
    if (peak) *peak = std::isnan(most) ? std::numeric_limits<double>::infinity() : most;
    // Terms are captured by value, so the returned function outlives this call.
    return [terms](double x, double y) {
        double z = 0;
        for (const auto& t : terms) z += t(x, y);
        return z;
    };
}

Blank ParseBlank(const std::string& text, int cols, int rows, std::string* error)
{
    const double cx = (cols - 1) / 2.0, cy = (rows - 1) / 2.0;
    std::vector<Blank> parts;
    for (const auto& term : Split(text, '+')) {
        std::string name, argText;
        NameAndArgs(term, name, argText);
        static const struct {
            const char* name;
            size_t count;
        } kTerms[] = {{"", 0}, {"none", 0}, {"border", 1}, {"ring", 2}, {"rect", 4}};
        const auto* known = std::find_if(std::begin(kTerms), std::end(kTerms), [&](const auto& t) { return name == t.name; });
        if (known == std::end(kTerms)) {
            if (error) *error = "unknown blank term \"" + term + "\"";
            return {};
        }
        std::vector<double> a;
        if (!ParseArgs(argText, a, known->count, known->count) ||
            (name == "rect" && !std::all_of(a.begin(), a.end(), [](double v) { return Whole(v, -kIntMax / 2, kIntMax / 2); })) ||
            (name == "border" && !(a[0] >= 0 && a[0] <= 50))) {
            if (error) *error = "bad numbers in blank term \"" + term + "\"";
            return {};
        }
        if (name == "none" || name.empty()) {
            continue;
        } else if (name == "border") {
            // Example: cols 200 and border 10 give bx 20, blanking columns 0 to 19 and 180 to 199.
            int bx = int(std::lround(cols * a[0] / 100.0)), by = int(std::lround(rows * a[0] / 100.0));
            parts.push_back([=](int x, int y) { return x < bx || y < by || x >= cols - bx || y >= rows - by; });
        } else if (name == "ring") {
            double r0 = a[0], r1 = a[1];
            parts.push_back([=](int x, int y) {
                double r = std::hypot(x - cx, y - cy);
                // Half-open: a pixel exactly at r1 stays unblanked, so touching rings do not
                // overlap.
                return r >= r0 && r < r1;
            });
        } else {   // rect
            int rx = int(a[0]), ry = int(a[1]), rw = int(a[2]), rh = int(a[3]);
            // Half-open too: the rect covers rw columns from rx and rh rows from ry.
            parts.push_back([=](int x, int y) { return x >= rx && y >= ry && x < rx + rw && y < ry + rh; });
        }
    }
    // With no parts an empty Blank comes back, which WrapToPhase tests false and so blanks
    // nothing.
    if (parts.empty()) return {};
    return [parts](int x, int y) {
        for (const auto& p : parts)
            if (p(x, y)) return true;
        // A pixel is blank when any part claims it.
        return false;
    };
}

std::string MakeHeader(double fringeMils, int cols, int rows)
{
    char fringe[64];
    // %g writes the fringe without trailing zeros, e.g. 2.5 as "2.5".
    std::snprintf(fringe, sizeof fringe, "%g", fringeMils);
    std::ostringstream h;
    // Each header line ends in CR LF, including the end marker line.
    const char* eol = "\r\n";
    h << "Calverdine Phase Measurement System" << eol << "Header Fields:12" << eol << "Date:2026-12-10" << eol
      << "Time:12:00:00" << eol << "Operator:mkphase" << eol << "Part:Synthetic surface" << eol
      << "Grating (lpi):100" << eol << "Exposure:1" << eol << "Fringe Value (mils):" << fringe << eol
      << "Image Width (pixels):" << cols << eol << "Image Height (pixels):" << rows << eol
      << "Comment:generated" << eol << "\\\\EndHeader" << eol;
    return h.str();
}

} // namespace synth
