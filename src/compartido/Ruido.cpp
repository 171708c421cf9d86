#include "compartido/Ruido.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

// Every operation below is written in the order that fixes its rounding; the build forbids
// floating-point contraction, so no fused multiply-add changes the last bit.

namespace {

using Tabla = std::array<int, 512>;

Tabla construirPerm() {
    std::array<int, 256> p{};
    for (int i = 0; i < 256; ++i) p[i] = i;
    // Fisher–Yates with a deterministic hash in place of a random source.
    for (int k = 255; k >= 1; --k) {
        const double producto = static_cast<double>(k) * 91.7;
        const double v = std::sin(producto) * 43758.5453;
        const double f = v - std::trunc(v);
        const double g = (f + 1.0) - std::trunc(f + 1.0);
        const auto j = static_cast<int>(std::trunc(g * static_cast<double>(k + 1)));
        if (j != k) std::swap(p[k], p[j]);
    }
    Tabla perm{};
    for (int i = 0; i < 512; ++i) perm[i] = p[i % 256];
    return perm;
}

const Tabla& perm() {
    // A function-local static: built once, thread-safe, no lock after the first call.
    static const Tabla tabla = construirPerm();
    return tabla;
}

constexpr double kGradientes[12][3] = {
    {1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0},
    {1, 0, 1}, {-1, 0, 1}, {1, 0, -1}, {-1, 0, -1},
    {0, 1, 1}, {0, -1, 1}, {0, 1, -1}, {0, -1, -1},
};

constexpr double F3 = 1.0 / 3.0;
constexpr double G3 = 1.0 / 6.0;

// floor(v) as a signed 64-bit integer; false when v lies outside the range that converts safely.
// Exact without a call into the maths library: the conversion cuts towards zero, and a negative
// value with a fraction is one less.
[[gnu::always_inline]] inline bool suelo(double v, std::int64_t& salida) {
    // 2^62 leaves room for the sums and the corner offsets without overflow.
    constexpr double limite = 4611686018427387904.0;
    if (!(v > -limite && v < limite)) return false;
    const auto entero = static_cast<std::int64_t>(v);
    salida = entero - (static_cast<double>(entero) > v);
    return true;
}

// The gradient each table entry picks (its value modulo 12), read in place of dividing.
const std::array<std::uint8_t, 512>& gradientePorEntrada() {
    static const std::array<std::uint8_t, 512> tabla = [] {
        std::array<std::uint8_t, 512> t{};
        for (size_t i = 0; i < 512; ++i) t[i] = static_cast<std::uint8_t>(perm()[i] % 12);
        return t;
    }();
    return tabla;
}

[[gnu::always_inline]] inline double esquina(const Tabla& p, const std::array<std::uint8_t, 512>& gradiente, double X,
                                             double Y, double Z, std::int64_t ii, std::int64_t jj, std::int64_t kk, int a,
                                             int b, int c) {
    // A corner out of reach adds nothing: its weight is clamped to zero rather than branched on,
    // and adding the product (a zero, perhaps negative) leaves the sum as it is, to the bit.
    const double w = std::max(((0.6 - X * X) - Y * Y) - Z * Z, 0.0);
    const double* g = kGradientes[gradiente[size_t(ii + a + p[size_t(jj + b + p[size_t(kk + c)])])]];
    return ((w * w) * (w * w)) * ((X * g[0] + Y * g[1]) + Z * g[2]);
}

}  // namespace

namespace Ruido {

int permutacion(int i) {
    if (i < 0 || i >= 512) return 0;
    return perm()[i];
}

double valor(double x, double y, double z) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return 0.0;
    const Tabla& p = perm();
    const auto& gradiente = gradientePorEntrada();

    const double s = ((x + y) + z) * F3;
    std::int64_t i = 0, j = 0, k = 0;
    if (!suelo(x + s, i) || !suelo(y + s, j) || !suelo(z + s, k)) return 0.0;
    const double t = static_cast<double>(i + j + k) * G3;
    const double x0 = (x - static_cast<double>(i)) + t;
    const double y0 = (y - static_cast<double>(j)) + t;
    const double z0 = (z - static_cast<double>(k)) + t;

    // The simplex the point lies in, from the order of its coordinates (ties as x ≥ y ≥ z), worked
    // out without branching: which way a point falls is as good as random, and a mispredicted
    // branch costs more than these few operations.
    const bool xy = x0 >= y0, yz = y0 >= z0, xz = x0 >= z0;
    const int i1 = xy & xz, j1 = !xy & yz, k1 = !i1 & !j1;
    const int i2 = xy | xz, j2 = !xy | yz, k2 = !(yz & xz);

    const double x1 = (x0 - i1) + G3, y1 = (y0 - j1) + G3, z1 = (z0 - k1) + G3;
    const double x2 = (x0 - i2) + F3, y2 = (y0 - j2) + F3, z2 = (z0 - k2) + F3;
    const double x3 = (x0 + (-1.0)) + 0.5, y3 = (y0 + (-1.0)) + 0.5, z3 = (z0 + (-1.0)) + 0.5;

    // Two's-complement and: negative lattice coordinates wrap into 0...255.
    const std::int64_t ii = i & 255, jj = j & 255, kk = k & 255;

    double suma = 0.0;
    suma += esquina(p, gradiente, x0, y0, z0, ii, jj, kk, 0, 0, 0);
    suma += esquina(p, gradiente, x1, y1, z1, ii, jj, kk, i1, j1, k1);
    suma += esquina(p, gradiente, x2, y2, z2, ii, jj, kk, i2, j2, k2);
    suma += esquina(p, gradiente, x3, y3, z3, ii, jj, kk, 1, 1, 1);
    return 32.0 * suma;
}

}  // namespace Ruido
