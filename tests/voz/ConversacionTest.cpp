// The recording side in virtual time: voice detection fed with scripted power readings, the take's
// limits, ending and cancelling. The channel is never connected: a take that is accepted only
// queues its transcription request.
#include "zentu/voz/Conversacion.h"

#include "Falsos.h"
#include "comun/Ayudas.h"
#include "plataforma/base/Registro.h"
#include "zentu/chat/ChatZentu.h"
#include "zentu/conexion/CanalEnVivo.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Per-test world: one virtual clock drives the conversation, the chat and the recorder, and the
// vectors and list below collect what the conversation reports, so the checks can read them after
// the clock moves.
struct Fijo {
    pruebas::CarpetaDeEjecucionPropia runtime;  // outlives the conversation, which removes its take there
    RelojVirtual reloj;
    // Requests the conversation sends pile up in this channel's queue, which the tests read with
    // enCola() to tell a sent take from a dropped one.
    CanalEnVivo canal{Cuenta{"http://127.0.0.1:9", "token", "", ""}, reloj};
    ChatZentu chat{canal, reloj};
    // Shared with every recorder the factory makes, so counters such as detenidas and the last
    // ruta outlive each recorder object and add up over takes.
    std::shared_ptr<EstadoGrabadora> mic = std::make_shared<EstadoGrabadora>();
    std::shared_ptr<EstadoSalida> salida = std::make_shared<EstadoSalida>();
    // Each take builds a fresh recorder from the first factory; the second wraps the speech output
    // in VozATrozos, and the third part is left empty.
    Conversacion conv{chat, Conversacion::Partes{
                                [this] { return std::make_unique<GrabadoraFalsa>(mic, reloj); },
                                [this] { return std::make_unique<VozATrozos>(std::make_unique<SalidaFalsa>(salida)); },
                                {}}};
    std::vector<Fase> fases;
    std::vector<std::optional<QString>> fines;
    std::vector<double> niveles;
    QStringList lineas;

    Fijo() {
        conv.alCambiarFase = [this](Fase f) { fases.push_back(f); };
        conv.alTerminar = [this](std::optional<QString> a) { fines.push_back(a); };
        // Keeps only this conversation's log lines; the lambda holds this, which is why the
        // destructor must unhook it.
        Registro::observar([this](const QString& l) { if (l.startsWith("[conversación]")) lineas << l; });
    }
    // Unhooks the observer before the fixture's members are destroyed, so a later log line cannot
    // reach a destroyed fixture.
    ~Fijo() { Registro::observar({}); }

    void empezar(bool manosLibres, bool nota = false) {
        // cancelar(true) reports no end (the cancel test shows this), so clearing any earlier take
        // leaves fines untouched; activa, soloNota and vacias are then set by hand before grabar
        // runs.
        conv.cancelar(true);
        conv.activa = true;
        conv.soloNota = nota;
        conv.vacias = 0;
        // A note also raises the chat's note flag, which the cancel test later checks is lowered
        // again.
        if (nota) chat.setGrabandoNota(true);
        conv.grabar(manosLibres);
    }
    // One tick is 0.05 s of virtual time, so 20 ticks make a second.
    void ticks(int n) {
        for (int i = 0; i < n; ++i) reloj.avanzar(0.05);
    }
    // Advances tick by tick until the take stops; the tick it stopped on (0: it did not).
    int hastaQueTermine(int maximo) {
        for (int k = 1; k <= maximo; ++k) {
            reloj.avanzar(0.05);
            if (!conv.grabando()) return k;
        }
        return 0;
    }
    // Reaching pensando at any point is the sign that the take was accepted and its transcription
    // request queued.
    bool pensando() const { return std::find(fases.begin(), fases.end(), Fase::pensando) != fases.end(); }
};

// Calibration readings for ticks 1..6, then `resto` for every later tick.
std::function<float(int)> guion(std::vector<float> calibracion, std::function<float(int)> resto) {
    // Tick 0 and every tick from 7 on go to resto; calibracion must hold at least six readings.
    return [calibracion, resto](int k) { return k >= 1 && k <= 6 ? calibracion[size_t(k - 1)] : resto(k); };
}
// Six equal calibration readings make the floor exactly piso.
std::function<float(int)> plano(float piso, std::function<float(int)> resto) {
    return guion(std::vector<float>(6, piso), std::move(resto));
}

// Worked limits for the table: loud ticks 7..30 end at 1.5 s, so a question's 1.3 s of silence
// lands on tick 56 or 57 and a note's 2.0 s on 70 or 71; with no voice the 8 s close falls on tick
// 160, and nonstop voice is cut at 60 s, tick 1200. The floor cases put the voice line at -40 dB
// for a floor of -60 and at 14 dB above the floor for -50 and -20, and a reading must be strictly
// louder than it.
TEST(ConversacionDetector, CadaUmbralYCadaLimite) {
    enum Fin { envia, nadie };
    const auto vozEntre = [](int desde, int hasta, float fuerte, float quieto) {
        return [=](int k) { return k >= desde && k <= hasta ? fuerte : quieto; };
    };
    // Each expected log line shows the measured dB with its fraction dropped toward zero, so -39.9
    // appears as -39 and -5.9 as -5.
    const struct {
        const char* nombre;
        bool nota;
        std::function<float(int)> potencia;
        Fin fin;
        int desde, hasta;   // the tick the take ends on lies in [desde, hasta]
        const char* oiVoz;  // the log line, when voice is heard
    } casos[] = {
        {"pregunta: más de 1.3 s callado", false, plano(-60, vozEntre(7, 30, -30, -60)), envia, 56, 57,
         "[conversación] manos libres: oí voz (-30 dB, piso -60)"},
        {"nota: más de 2.0 s callado", true, plano(-60, vozEntre(7, 30, -30, -60)), envia, 70, 71,
         "[conversación] manos libres: oí voz (-30 dB, piso -60)"},
        {"nadie habla: se cierra pasados 8 s", false, plano(-60, [](int) { return -60.0f; }), nadie, 160, 161, nullptr},
        {"cinco fuertes y uno callado no son voz", false,
         plano(-60, [](int k) { return (k >= 7 && k <= 11) || (k >= 13 && k <= 17) ? -20.0f : -60.0f; }), nadie, 160,
         161, nullptr},
        {"piso -60: -40 es silencio", false, plano(-60, [](int) { return -40.0f; }), nadie, 160, 161, nullptr},
        {"piso -60: -39.9 es voz", false, plano(-60, vozEntre(7, 30, -39.9f, -60)), envia, 56, 57,
         "[conversación] manos libres: oí voz (-39 dB, piso -60)"},
        {"piso -50: -36 es silencio", false, plano(-50, [](int) { return -36.0f; }), nadie, 160, 161, nullptr},
        {"piso -50: -35.9 es voz", false, plano(-50, vozEntre(7, 30, -35.9f, -50)), envia, 56, 57,
         "[conversación] manos libres: oí voz (-35 dB, piso -50)"},
        {"piso -20: -6 es silencio", false, plano(-20, [](int) { return -6.0f; }), nadie, 160, 161, nullptr},
        {"piso -20: -5.9 es voz", false, plano(-20, vozEntre(7, 30, -5.9f, -20)), envia, 56, 57,
         "[conversación] manos libres: oí voz (-5 dB, piso -20)"},
        {"el piso es la lectura más baja de la calibración", false,
         guion({-30, -30, -30, -30, -30, -60}, vozEntre(7, 30, -30, -60)), envia, 56, 57,
         "[conversación] manos libres: oí voz (-30 dB, piso -60)"},
        {"calibración toda fuerte sube el piso", false, plano(-30, [](int) { return -30.0f; }), nadie, 160, 161,
         nullptr},
        {"voz sin pausa: se corta pasados 60 s", false, plano(-60, [](int) { return -20.0f; }), envia, 1200, 1201,
         "[conversación] manos libres: oí voz (-20 dB, piso -60)"},
    };
    // A fresh fixture per case, so counts, phases and log lines never carry over between cases.
    for (const auto& c : casos) {
        Fijo f;
        f.mic->potencia = c.potencia;
        f.empezar(true, c.nota);
        // 1300 ticks are 65 s, past the 60 s cut, so a take that never ends returns 0 and fails
        // the range check.
        const int fin = f.hastaQueTermine(1300);
        EXPECT_GE(fin, c.desde) << c.nombre;
        EXPECT_LE(fin, c.hasta) << c.nombre;
        // An accepted take moves to pensando without reporting an end, and the conversation stays
        // active for the answer.
        if (c.fin == envia) {
            EXPECT_TRUE(f.pensando()) << c.nombre;
            EXPECT_TRUE(f.fines.empty()) << c.nombre;
            EXPECT_TRUE(f.conv.activa) << c.nombre;
        } else {
            // A take in which nobody spoke closes the conversation by reporting an end with no
            // message, and queues nothing.
            EXPECT_FALSE(f.pensando()) << c.nombre;
            ASSERT_EQ(f.fines.size(), 1u) << c.nombre;
            EXPECT_EQ(f.fines[0], std::nullopt) << c.nombre;
            EXPECT_TRUE(f.lineas.contains("[conversación] manos libres: nadie habló; se cierra")) << c.nombre;
            EXPECT_EQ(f.canal.enCola(), 0) << c.nombre;  // nothing sent
        }
        // Whichever way the take ended, the recorder is stopped exactly once.
        EXPECT_EQ(f.mic->detenidas, 1) << c.nombre;
        if (c.oiVoz) {
            EXPECT_TRUE(f.lineas.contains(c.oiVoz)) << c.nombre << "\n" << f.lineas.join('\n').toStdString();
        } else {
            // Cases without a log line must never have confirmed voice, including two bursts of
            // five loud ticks split by one quiet tick.
            EXPECT_FALSE(f.conv.oyoVoz()) << c.nombre;
        }
    }
}

// The silence that ends a hands-free take counts from where the voice ended within the last loud
// tick, and the take ends as soon as it is complete, between ticks, not on the next one.
TEST(ConversacionDetector, ElSilencioCuentaDesdeQueCalloYTerminaAlCumplirse) {
    const struct {
        const char* nombre;
        bool nota;
        double calladoAntes;  // how long before the last loud tick (t = 1.5 s) the voice ended
        double silencio;
    } casos[] = {
        {"pregunta, calló 30 ms antes del tick", false, 0.03, Conversacion::kSilencioPregunta},
        {"pregunta, hablaba hasta el tick", false, 0.0, Conversacion::kSilencioPregunta},
        {"nota, calló 12 ms antes del tick", true, 0.012, Conversacion::kSilencioNota},
    };
    for (const auto& c : casos) {
        Fijo f;
        // Voice on ticks 7..30, so the last loud tick falls at 30 × 0.05 = 1.5 s.
        f.mic->potencia = plano(-60, [](int k) { return k >= 7 && k <= 30 ? -30.0f : -60.0f; });
        // This is the value the recorder returns from desdeElUltimoSonido on every tick.
        f.mic->calladoAntesDelTick = c.calladoAntes;
        double alTerminar = -1;
        // Keeps only the first entry into pensando, the moment the take ended.
        f.conv.alCambiarFase = [&](Fase fase) {
            if (fase == Fase::pensando && alTerminar < 0) alTerminar = f.reloj.segundos();
        };
        f.empezar(true, c.nota);
        ASSERT_GT(f.hastaQueTermine(200), 0) << c.nombre;
        // In the first case the voice ended at 1.5 − 0.03 = 1.47 s, so the take must end within 5
        // ms after 1.47 s plus kSilencioPregunta, a window far narrower than a 50 ms tick.
        const double callo = 1.5 - c.calladoAntes;
        EXPECT_GT(alTerminar - callo, c.silencio) << c.nombre;
        EXPECT_LT(alTerminar - callo, c.silencio + 0.005) << c.nombre;
        EXPECT_EQ(f.mic->detenidas, 1) << c.nombre;
    }
}

// Ticks 1..6 calibrate the floor to -60; ticks 7..11 are five loud readings in a row, one too few,
// and tick 12 is the sixth, which confirms the voice.
TEST(ConversacionDetector, LaVozSeConfirmaComoProntoEnElTick12) {
    Fijo f;
    f.mic->potencia = plano(-60, [](int) { return -20.0f; });
    f.empezar(true);
    f.ticks(11);
    EXPECT_FALSE(f.conv.oyoVoz());
    EXPECT_EQ(f.conv.seguidas(), 5);
    EXPECT_EQ(f.conv.piso(), -60.0f);
    f.ticks(1);
    EXPECT_TRUE(f.conv.oyoVoz());
}

// With no calibration in the script every reading is -60, so a hands-free take would close at 8 s;
// push-to-talk must ignore that.
TEST(ConversacionTomas, PulsarParaHablarNoTieneDeteccionNiLimite) {
    Fijo f;
    f.mic->potencia = [](int) { return -60.0f; };
    f.empezar(false);
    EXPECT_EQ(f.fases, std::vector<Fase>{Fase::escuchando});
    // 100 s is past both the 8 s silence close and the 60 s cut.
    f.ticks(20 * 100);  // 100 s of silence
    EXPECT_TRUE(f.conv.grabando());
    EXPECT_TRUE(f.fines.empty());
    f.conv.soltar();
    EXPECT_FALSE(f.conv.grabando());
    EXPECT_TRUE(f.pensando());
    EXPECT_EQ(f.canal.enCola(), 1);  // the transcription request waits for the channel
    // The take went to memory; its file is gone from the private folder.
    EXPECT_FALSE(QFileInfo::exists(f.mic->ruta));
    // The mask 0x7077 keeps the owner, group and other bits of QFile::Permissions and drops the
    // current-user bits, so the folder must allow read, write and execute to its owner and nothing
    // to anyone else.
    EXPECT_EQ(QFileInfo(QFileInfo(f.mic->ruta).path()).permissions() & 0x7077,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// 0.2 s and 0.25 s are discarded and 0.3 s is kept; a discard logs the length with two decimals,
// tells the user nothing was heard and leaves the conversation inactive.
TEST(ConversacionTomas, UnaTomaCortaSeDescarta) {
    const struct {
        double segundos;
        bool descartada;
        const char* linea;
    } casos[] = {
        {0.25, true, "[conversación] nota descartada: 0.25 s"},
        {0.2, true, "[conversación] nota descartada: 0.20 s"},
        {0.3, false, nullptr},
    };
    for (const auto& c : casos) {
        Fijo f;
        f.empezar(false);
        // Push-to-talk runs no timer of its own, so the take's length is just the time advanced
        // before soltar.
        f.reloj.avanzar(c.segundos);
        f.conv.soltar();
        if (c.descartada) {
            ASSERT_EQ(f.fines.size(), 1u) << c.segundos;
            EXPECT_EQ(f.fines[0], QStringLiteral("No te oí. Vuelve a intentarlo.")) << c.segundos;
            EXPECT_TRUE(f.lineas.contains(c.linea)) << f.lineas.join('\n').toStdString();
            EXPECT_FALSE(f.conv.activa);
        } else {
            EXPECT_TRUE(f.fines.empty()) << c.segundos;
            EXPECT_TRUE(f.pensando());
        }
    }
}

// A recorder that fails to start ends the conversation at once, its message wrapped in a sentence
// for the user.
TEST(ConversacionTomas, SinMicrofonoLoDice) {
    Fijo f;
    f.mic->falloAlEmpezar = QStringLiteral("no hay ningún micrófono");
    f.empezar(true);
    ASSERT_EQ(f.fines.size(), 1u);
    EXPECT_EQ(f.fines[0], QStringLiteral("No se pudo usar el micrófono: no hay ningún micrófono."));
    EXPECT_FALSE(f.conv.grabando());
}

// With no take running, neither releasing nor cancelling reports an end, whether or not the
// conversation is marked active.
TEST(ConversacionTomas, SoltarYCancelarSinConversacionNoHacenNada) {
    Fijo f;
    f.conv.soltar();
    f.conv.cancelar(false);
    EXPECT_TRUE(f.fines.empty());
    f.conv.activa = true;
    f.conv.soltar();  // no take
    EXPECT_TRUE(f.fines.empty());
}

TEST(ConversacionTomas, CancelarParaLaGrabadoraYAvisaUnaVez) {
    {
        Fijo f;
        f.empezar(true, true);
        EXPECT_TRUE(f.chat.grabandoNota());
        // Silent cancel: no end is reported, yet the recorder, the chat's note flag and the
        // conversation's active mark are all cleared.
        f.conv.cancelar(true);
        EXPECT_TRUE(f.fines.empty());
        EXPECT_FALSE(f.mic->grabando);
        EXPECT_FALSE(f.chat.grabandoNota());
        EXPECT_FALSE(f.conv.activa);
        // 400 ticks are 20 s, past the 8 s close, so any leftover detection would have reported an
        // end or queued a request.
        f.ticks(400);  // no detection runs any more
        EXPECT_TRUE(f.fines.empty());
        EXPECT_EQ(f.canal.enCola(), 0);
    }
    {
        Fijo f;
        f.empezar(false);
        // A reporting cancel sends its empty end once; the second call finds nothing left to
        // cancel.
        f.conv.cancelar(false);
        f.conv.cancelar(false);
        ASSERT_EQ(f.fines.size(), 1u);
        EXPECT_EQ(f.fines[0], std::nullopt);
    }
}

TEST(ConversacionTomas, ElNivelSigueLaGrabacionYVuelveACero) {
    Fijo f;
    // One level is reported per tick while recording.
    f.conv.alNivel = [&](double n) { f.niveles.push_back(n); };
    f.mic->potencia = [](int) { return -20.0f; };
    f.empezar(false);
    f.ticks(3);
    ASSERT_EQ(f.niveles.size(), 3u);
    // Levels follow 1.4 × 10^(p/40), capped at 1: -20 dB gives 1.4 × 10^-0.5 ≈ 0.443.
    EXPECT_NEAR(f.niveles.back(), std::min(std::sqrt(std::pow(10.0, -1.0)) * 1.4, 1.0), 1e-9);
    // Brings the take to 0.35 s, long enough to be kept rather than discarded.
    f.reloj.avanzar(0.2);
    f.conv.soltar();
    EXPECT_EQ(f.niveles.back(), 0.0);
    const size_t n = f.niveles.size();
    // Once the take stops, further ticks report no levels.
    f.ticks(5);
    EXPECT_EQ(f.niveles.size(), n);

    // Worked values of the same formula: -40 dB gives 1.4 × 0.1 = 0.14, -160 gives 1.4e-4, while
    // -3 and 0 both exceed 1 and are capped.
    const struct {
        float p;
        double nivel;
    } casos[] = {{0, 1.0}, {-160, std::sqrt(1e-8) * 1.4}, {-40, 0.14}, {-3, 1.0}, {-6, std::pow(10.0, -0.15) * 1.4}};
    for (const auto& c : casos) EXPECT_NEAR(Conversacion::nivelDe(c.p), c.nivel, 1e-9) << c.p;
}

}  // namespace
