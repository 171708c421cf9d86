/*
 * Tests EstadoVoz, which combines three things: published fields that emit change signals, a
 * display scale saved in Preferencias under one key, and an animation stepped by avanzar with
 * timestamps. Each step eases `animado` toward the current phase's target measures and `nivel`
 * toward the raw level. Steps are capped at 0.05 s, the first call only sets the reference time,
 * and bad timestamps are ignored. The fixture deletes the scale key before and after every test,
 * so a scale saved by one test never becomes another test's starting value.
 */
#include "compartido/EstadoVoz.h"

#include "plataforma/base/Preferencias.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {

// Key under which EstadoVoz stores its scale; the tests write, read and delete it directly to
// control what a new instance sees.
const QString clave = QStringLiteral("zentu.isla.escala");

class PruebaEstadoVoz : public ::testing::Test {
protected:
    void SetUp() override { Preferencias::almacen().remove(clave); }
    void TearDown() override { Preferencias::almacen().remove(clave); }
};

}  // namespace

// A fresh state is at rest with every flag off and scale 1.4, with `animado` equal to the rest
// target, and creating it writes nothing to the preferences.
TEST_F(PruebaEstadoVoz, ValoresIniciales) {
    EstadoVoz e;
    EXPECT_EQ(e.fase(), Fase::reposo);
    EXPECT_FALSE(e.silencio());
    EXPECT_FALSE(e.visible());
    EXPECT_FALSE(e.modoChat());
    EXPECT_EQ(e.agenteDelChat(), "Zentu");
    EXPECT_FALSE(e.vozEnChat());
    EXPECT_FALSE(e.quieto());
    EXPECT_FALSE(e.aviso());
    EXPECT_FALSE(e.timbre());
    EXPECT_DOUBLE_EQ(e.escala(), 1.4);
    EXPECT_EQ(e.nivelBruto, 0);
    EXPECT_EQ(e.animado, (EstadoVoz::Medidas{0.12, 0.08, 0.82, 0.45}));
    EXPECT_EQ(e.nivel, 0);
    EXPECT_EQ(e.tiempo, 0);
    EXPECT_FALSE(e.ultimo());
    EXPECT_FALSE(Preferencias::almacen().contains(clave));
}

// The stored scale as read at creation; the key itself is never rewritten by reading.
TEST_F(PruebaEstadoVoz, EscalaGuardadaAlCrear) {
    struct Caso {
        QVariant guardado;
        double esperada;
    };
    // Traced expectations: nothing stored, or 0, gives the default 1.4. 0.5 and -3 clamp up to 0.9
    // and 5 clamps down to 2.2. Numeric text converts while unparsable text falls back to 1.4. NaN
    // lands on the lower bound 0.9 and infinity on the upper bound 2.2.
    const Caso casos[] = {
        {QVariant(), 1.4},          {0.0, 1.4},      {0.5, 0.9},          {5.0, 2.2},
        {1.7, 1.7},                 {0.9, 0.9},      {2.2, 2.2},          {-3.0, 0.9},
        {QStringLiteral("1.7"), 1.7}, {QStringLiteral("nada"), 1.4},
        {std::numeric_limits<double>::quiet_NaN(), 0.9},
        {std::numeric_limits<double>::infinity(), 2.2},
    };
    for (const auto& c : casos) {
        // An invalid QVariant marks the "nothing stored" case, so the key is deleted instead of
        // written.
        if (c.guardado.isValid()) Preferencias::almacen().setValue(clave, c.guardado);
        else Preferencias::almacen().remove(clave);
        Preferencias::almacen().sync();
        EstadoVoz e;
        EXPECT_DOUBLE_EQ(e.escala(), c.esperada) << c.guardado.toString().toStdString();
        // Reading must leave the stored value exactly as written, even when it was out of range or
        // unparsable.
        if (c.guardado.isValid()) {
            const QVariant queda = Preferencias::almacen().value(clave);
            EXPECT_EQ(queda.toString(), c.guardado.toString()) << "no se reescribe";
        } else {
            EXPECT_FALSE(Preferencias::almacen().contains(clave));
        }
    }
}

// An out-of-range assignment is seen twice (as given, then clamped); only the clamp is stored.
TEST_F(PruebaEstadoVoz, AsignarEscala) {
    struct Caso {
        double asignada;
        std::vector<double> vistas;
        double guardada;
    };
    // `vistas` lists the scale read by each escalaCambio listener. 3.0 is announced as given and
    // again as 2.2 after clamping, while 1.2 is in range and is announced once. NaN is never seen
    // as given, only as 0.9, and the stored value is the clamped one.
    const Caso casos[] = {
        {3.0, {3.0, 2.2}, 2.2},
        {1.2, {1.2}, 1.2},
        {0.0, {0.0, 0.9}, 0.9},
        {-1.0, {-1.0, 0.9}, 0.9},
        {std::numeric_limits<double>::quiet_NaN(), {0.9}, 0.9},
        {std::numeric_limits<double>::infinity(), {std::numeric_limits<double>::infinity(), 2.2}, 2.2},
    };
    for (const auto& c : casos) {
        Preferencias::almacen().remove(clave);
        EstadoVoz e;  // starts at 1.4
        std::vector<double> vistas;
        // Records the scale at each emission, which is how the brief unclamped value becomes
        // observable.
        QObject::connect(&e, &EstadoVoz::escalaCambio, [&] { vistas.push_back(e.escala()); });
        e.setEscala(c.asignada);
        EXPECT_EQ(vistas, c.vistas) << c.asignada;
        EXPECT_DOUBLE_EQ(e.escala(), c.guardada);
        EXPECT_DOUBLE_EQ(Preferencias::almacen().value(clave).toDouble(), c.guardada);
        // A second instance built afterwards must start from the saved scale, not from the 1.4
        // default.
        EstadoVoz otro;
        EXPECT_DOUBLE_EQ(otro.escala(), c.guardada) << "sobrevive al proceso";
    }
}

// Expected totals: cambio counts 11 effective changes, made of one phase change, two aviso changes
// (set and cleared) and eight single setters. The repeated setFase adds nothing, and each field's
// own signal counts only its own changes.
TEST_F(PruebaEstadoVoz, CamposPublicadosAvisan) {
    EstadoVoz e;
    QSignalSpy todos(&e, &EstadoVoz::cambio);
    QSignalSpy fase(&e, &EstadoVoz::faseCambio);
    QSignalSpy aviso(&e, &EstadoVoz::avisoCambio);
    e.setFase(Fase::hablando);
    e.setFase(Fase::hablando);  // same value: nothing to announce
    e.setAviso(QStringLiteral("Sin conexión"));
    e.setAviso(std::nullopt);
    e.setTimbre(QStringLiteral("Ana"));
    e.setSilencio(true);
    e.setVisible(true);
    e.setModoChat(true);
    e.setVozEnChat(true);
    e.setEnLlamada(true);
    e.setQuieto(true);
    e.setAgenteDelChat(QStringLiteral("Ventas"));
    EXPECT_EQ(fase.count(), 1);
    EXPECT_EQ(aviso.count(), 2);
    EXPECT_EQ(todos.count(), 11);
    // The animation's plain fields announce nothing.
    e.nivelBruto = 0.7;
    e.avanzar(1.0);
    e.avanzar(1.05);
    EXPECT_EQ(todos.count(), 11);
}

// The first avanzar only records the timestamp, so time, measures and level stay put despite a raw
// level of 1. A one-second gap afterwards still advances just 0.05 s.
TEST_F(PruebaEstadoVoz, PrimerPasoYPausaLarga) {
    EstadoVoz e;
    e.setFase(Fase::hablando);
    e.nivelBruto = 1;
    e.avanzar(100.0);
    EXPECT_EQ(e.ultimo(), 100.0);
    EXPECT_EQ(e.tiempo, 0);
    EXPECT_EQ(e.animado, EstadoVoz::objetivo(Fase::reposo));
    EXPECT_EQ(e.nivel, 0);
    e.avanzar(101.0);  // a whole second later: at most 0.05 s of motion
    EXPECT_DOUBLE_EQ(e.tiempo, 0.05);
    // One 0.05 s frame eases 15% of the way: 0.12 + (0.55 − 0.12) × 0.15 = 0.1845.
    EXPECT_DOUBLE_EQ(e.animado.energia, 0.12 + (0.55 - 0.12) * 0.15);
}

// An earlier timestamp moves nothing but becomes the new reference, so 40.05 counts as one full
// 0.05 s frame toward timbrando: 0.12 + 0.58 × 0.15 = 0.207. A NaN timestamp neither moves the
// measures nor replaces the reference.
TEST_F(PruebaEstadoVoz, RelojHaciaAtrasNoMueveNada) {
    EstadoVoz e;
    e.setFase(Fase::timbrando);
    e.avanzar(100.0);
    e.avanzar(40.0);
    EXPECT_EQ(e.tiempo, 0);
    EXPECT_EQ(e.animado, EstadoVoz::objetivo(Fase::reposo));
    e.avanzar(40.05);
    EXPECT_NEAR(e.animado.energia, 0.207, 1e-12);
    e.avanzar(std::numeric_limits<double>::quiet_NaN());
    EXPECT_NEAR(e.animado.energia, 0.207, 1e-12);
    EXPECT_DOUBLE_EQ(*e.ultimo(), 40.05);
}

// All four measures ease by the same 0.15 fraction per 0.05 s frame toward the timbrando target.
TEST_F(PruebaEstadoVoz, TimbrandoUnPaso) {
    EstadoVoz e;
    e.avanzar(0.0);
    e.setFase(Fase::timbrando);
    e.avanzar(0.05);
    EXPECT_NEAR(e.animado.energia, 0.207, 1e-12);
    EXPECT_NEAR(e.animado.giro, 0.08 + (0.70 - 0.08) * 0.15, 1e-12);
    EXPECT_NEAR(e.animado.escala, 0.82 + (1.06 - 0.82) * 0.15, 1e-12);
    EXPECT_NEAR(e.animado.brillo, 0.45 + (1.00 - 0.45) * 0.15, 1e-12);
}

TEST_F(PruebaEstadoVoz, ObjetivosDeCadaFase) {
    struct Caso {
        Fase fase;
        EstadoVoz::Medidas medidas;
    };
    const Caso casos[] = {
        {Fase::reposo, {0.12, 0.08, 0.82, 0.45}},     {Fase::conectando, {0.18, 0.40, 0.86, 0.55}},
        {Fase::escuchando, {0.35, 0.18, 1.00, 0.85}}, {Fase::pensando, {0.22, 0.55, 0.92, 0.70}},
        {Fase::hablando, {0.55, 0.24, 1.04, 1.00}},   {Fase::timbrando, {0.70, 0.70, 1.06, 1.00}},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(EstadoVoz::objetivo(c.fase), c.medidas);
        // Stepped long enough, the orb settles on the phase's target.
        EstadoVoz e;
        e.setFase(c.fase);
        // 2001 calls of 0.05 s each make 100 s of motion, enough for every measure to settle
        // within 1e-9 of its target.
        for (int i = 0; i <= 2000; ++i) e.avanzar(i * 0.05);
        EXPECT_NEAR(e.animado.energia, c.medidas.energia, 1e-9);
        EXPECT_NEAR(e.animado.giro, c.medidas.giro, 1e-9);
        EXPECT_NEAR(e.animado.escala, c.medidas.escala, 1e-9);
        EXPECT_NEAR(e.animado.brillo, c.medidas.brillo, 1e-9);
    }
}

TEST_F(PruebaEstadoVoz, NivelSubeRapidoYBajaDespacio) {
    EstadoVoz e;
    e.setFase(Fase::hablando);
    e.nivelBruto = 1.7;
    e.avanzar(0.0);
    e.avanzar(0.05);
    EXPECT_NEAR(e.nivel, 0.9, 1e-12);  // toward 1 (the raw level is capped), factor 0.9
    e.avanzar(0.10);
    // The second frame closes 90% of the remaining 0.1: 0.9 + 0.09 = 0.99.
    EXPECT_NEAR(e.nivel, 0.99, 1e-12);
    for (int i = 3; i < 60; ++i) e.avanzar(i * 0.05);
    EXPECT_NEAR(e.nivel, 1.0, 1e-12);
    // pensando ignores the raw level, so the target drops to 0 and each frame keeps 75% of the
    // current level.
    e.setFase(Fase::pensando);
    const double antes = e.nivel;
    e.avanzar(60 * 0.05);
    EXPECT_NEAR(e.nivel, antes * 0.75, 1e-12);
    e.avanzar(61 * 0.05);
    EXPECT_NEAR(e.nivel, antes * 0.75 * 0.75, 1e-12);
}

// Which phases listen to the raw level at all.
TEST_F(PruebaEstadoVoz, ObjetivoDelNivel) {
    struct Caso {
        Fase fase;
        bool silencio;
        double bruto;
        double tras;  // level after one 0.05 s frame from 0
    };
    // Only escuchando (unless silenced) and hablando (even when silenced) follow the raw level,
    // and every other phase aims at 0. Rising, one frame gives 0.9 × raw, so 0.5 becomes 0.45. A
    // negative raw value lies below the current 0, so the slower falling factor applies: −0.5 ×
    // 0.25 = −0.125.
    const Caso casos[] = {
        {Fase::escuchando, false, 0.5, 0.45}, {Fase::escuchando, true, 0.5, 0.0},
        {Fase::hablando, true, 0.5, 0.45},    {Fase::timbrando, false, 0.8, 0.0},
        {Fase::pensando, false, 0.8, 0.0},    {Fase::reposo, false, 0.8, 0.0},
        {Fase::conectando, false, 0.8, 0.0},  {Fase::hablando, false, -0.5, -0.125},
    };
    for (const auto& c : casos) {
        EstadoVoz e;
        e.setFase(c.fase);
        e.setSilencio(c.silencio);
        e.nivelBruto = c.bruto;
        // The first call fixes the reference time; only the second advances one 0.05 s frame.
        e.avanzar(10.0);
        e.avanzar(10.05);
        EXPECT_NEAR(e.nivel, c.tras, 1e-12) << static_cast<int>(c.fase) << " " << c.silencio;
    }
}

// The settings previews step a fresh state 45 times at i/30 s: the orb starts in mid-motion.
TEST_F(PruebaEstadoVoz, PasosDeLaVistaPrevia) {
    EstadoVoz e;
    e.setVisible(true);
    e.setFase(Fase::escuchando);
    e.nivelBruto = 0.45;
    for (int i = 0; i < 45; ++i) e.avanzar(i / 30.0);
    // The first of the 45 calls only sets the reference, so 44 frames of 1/30 s (each under the
    // 0.05 s cap) add up to 44/30 s. Energy is still between the rest and escuchando targets,
    // while the faster level has already reached 0.45.
    EXPECT_NEAR(e.tiempo, 44 / 30.0, 1e-9);
    EXPECT_GT(e.animado.energia, 0.12);
    EXPECT_LT(e.animado.energia, 0.35);
    EXPECT_NEAR(e.nivel, 0.45, 1e-6);
}

// The QDateTime overload behaves like the seconds one: 50 ms between dates is one 0.05 s frame,
// giving the same 0.207 energy as TimbrandoUnPaso.
TEST_F(PruebaEstadoVoz, AvanzarConFechas) {
    EstadoVoz e;
    e.setFase(Fase::timbrando);
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    e.avanzar(t0);
    e.avanzar(t0.addMSecs(50));
    EXPECT_NEAR(e.animado.energia, 0.207, 1e-9);
    EXPECT_NEAR(e.tiempo, 0.05, 1e-9);
}
