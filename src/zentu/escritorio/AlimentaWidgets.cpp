#include "zentu/escritorio/AlimentaWidgets.h"

#include "plataforma/sesion/RecargaWidgets.h"
#include "plataforma/base/Registro.h"
#include "compartido/LecturaJson.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <cstdlib>
#include <sys/stat.h>

using lecturaJson::entero;
using lecturaJson::listaDeObjetos;
using lecturaJson::logico;
using lecturaJson::texto;

namespace {

QString descripcion(const std::exception& e) {
    if (const auto* f = dynamic_cast<const FalloZentu*>(&e)) return f->descripcion();
    return QString::fromUtf8(e.what());
}

std::vector<Instantanea::Agente> agentesDe(const QList<QJsonObject>& lista) {
    std::vector<Instantanea::Agente> fuera;
    for (const QJsonObject& a : lista) {
        const auto id = entero(a.value(QLatin1String("id")));
        if (!id) continue;
        fuera.push_back({*id, texto(a, "name", QStringLiteral("Agente")), texto(a, "categoria"),
                         logico(a.value(QLatin1String("is_active"))).value_or(false),
                         entero(a.value(QLatin1String("conversaciones"))).value_or(0),
                         logico(a.value(QLatin1String("is_coordinator"))).value_or(false)});
    }
    return fuera;
}

// What tells one version of a file from another without reading it: a replaced file has another
// inode, one written in place another size or change time.
std::optional<std::array<qint64, 4>> huella(const QString& ruta) {
    struct stat datos {};
    if (::stat(QFile::encodeName(ruta).constData(), &datos) != 0) return std::nullopt;
    return std::array<qint64, 4>{static_cast<qint64>(datos.st_ino), static_cast<qint64>(datos.st_size),
                                 static_cast<qint64>(datos.st_ctim.tv_sec), static_cast<qint64>(datos.st_ctim.tv_nsec)};
}

// A reply that holds none of the day's figures in a readable form (a body that was not JSON, an
// empty one, an object of something else) is no pulse: taking it would zero what the owner sees.
bool traeElPulso(const QJsonObject& r) {
    return r.value(QLatin1String("hoy")).isObject() || r.value(QLatin1String("ayer")).isObject() ||
           entero(r.value(QLatin1String("solas"))) || r.value(QLatin1String("semana")).isArray() ||
           r.value(QLatin1String("actividad")).isArray();
}

// Who owns the file: the newest feeder, until another is made or unlinking writes the empty
// snapshot. A feeder let go of goes on a later turn of the loop, after either may have happened,
// and must not then put its own snapshot back.
quint64 generacionVigente = 0;

// The snapshot's content, its stamp aside.
bool mismoContenido(Instantanea a, const Instantanea& b) {
    a.actualizado = b.actualizado;
    return a == b;
}

}  // namespace

AlimentaWidgets::AlimentaWidgets(Cuenta cuenta, CanalEnVivo& canal, Reloj& reloj, QObject* padre)
    : QObject(padre),
      cuenta_(std::move(cuenta)),
      reloj_(reloj),
      foto_(Instantanea::leer()),
      generacion_(++generacionVigente) {
    foto_.enlazada = true;
    QPointer<AlimentaWidgets> yo(this);
    canal.on(QStringLiteral("dashboard:patch"), [yo](std::optional<QJsonValue> v) {
        if (!yo || !v || !v->isObject()) return;
        const QJsonValue creditos = v->toObject().value(QLatin1String("creditos"));
        if (!creditos.isObject()) return;
        const QJsonObject c = creditos.toObject();
        QTimer::singleShot(0, yo.data(), [yo, c] {
            Instantanea::Creditos nuevos;
            nuevos.usados = entero(c.value(QLatin1String("usados"))).value_or(0);
            nuevos.cupo = entero(c.value(QLatin1String("cupo")));
            nuevos.restantes = entero(c.value(QLatin1String("restantes")));
            std::vector<Instantanea::Creditos::Dia> porDia;
            for (const QJsonObject& d : listaDeObjetos(c.value(QLatin1String("porDia"))).value_or(QList<QJsonObject>{}))
                porDia.push_back({texto(d, "dia"), entero(d.value(QLatin1String("creditos"))).value_or(0)});
            nuevos.porDia = std::move(porDia);
            yo->foto_.creditos = std::move(nuevos);
            yo->guardar();
        });
    });
    canal.on(QStringLiteral("_conectado"), [yo](std::optional<QJsonValue>) {
        if (!yo) return;
        [[maybe_unused]] auto t = [](QPointer<AlimentaWidgets> el) -> QCoro::Task<void> {
            if (!el) co_return;
            co_await el->pedirPulso();
            if (!el) co_return;
            co_await el->pedirAgentes();
        }(yo);
    });
    programarPulso();
    programarAgentes();
    vigia_ = new QFileSystemWatcher(this);
    connect(vigia_, &QFileSystemWatcher::directoryChanged, this, &AlimentaWidgets::revisarArchivo);
    connect(vigia_, &QFileSystemWatcher::fileChanged, this, &AlimentaWidgets::revisarArchivo);
    if (!escribir(true)) vigilarArchivo();  // a written file is watched by the write itself
}

void AlimentaWidgets::vigilarArchivo() {
    const auto ruta = Instantanea::archivo();
    if (!ruta) return;
    const QString carpeta = QFileInfo(*ruta).absolutePath();
    if (!vigia_->directories().contains(carpeta)) vigia_->addPath(carpeta);
    // Every save puts a new file in the old one's place: the watch follows the name, so a change
    // made in place (the file truncated or overwritten) is seen too.
    if (vigia_->files().contains(*ruta)) vigia_->removePath(*ruta);
    if (QFile::exists(*ruta)) vigia_->addPath(*ruta);
}

// The widgets read whatever is in the file: one that was cut short, overwritten or deleted while
// the account is paired would make them ask the owner to pair. It is written again at once.
void AlimentaWidgets::revisarArchivo() {
    vigilarArchivo();  // a replaced file is a new one to the watcher
    const auto ruta = Instantanea::archivo();
    if (!ruta) return;
    // Most news is of our own write, which needs no reading back.
    if (escrito_ && huella(*ruta) == escrito_) return;
    auto legible = [&ruta] {
        QFile f(*ruta);
        return f.open(QIODevice::ReadOnly) && Instantanea::decodificar(f.readAll()).has_value();
    };
    if (legible()) {
        escrituraFallida_ = false;
        return;
    }
    // Where our own write fails (a full disk, a folder we may not write), trying again at every
    // change of the folder would never end: wait until the file is readable again. Judged by the
    // write itself, not by reading the file back: whoever spoiled it may spoil our new file at once,
    // and that is a change to mend, not a failure of ours.
    if (escrituraFallida_) return;
    Registro::escribir(QStringLiteral("[widgets] la foto del archivo no se podía leer: se escribe de nuevo"));
    escrituraFallida_ = !escribir(true);
}

AlimentaWidgets::~AlimentaWidgets() {
    if (escritura_.activo()) escribir(false);
}

bool AlimentaWidgets::vigente() const { return generacion_ == generacionVigente; }

void AlimentaWidgets::programarPulso() {
    relojPulso_ = reloj_.programar(kCadaPulso, this, [this] {
        programarPulso();
        [[maybe_unused]] auto t = pedirPulso();
    });
}

void AlimentaWidgets::programarAgentes() {
    relojAgentes_ = reloj_.programar(kCadaAgentes, this, [this] {
        programarAgentes();
        [[maybe_unused]] auto t = pedirAgentes();
    });
}

std::optional<QDateTime> AlimentaWidgets::leerFecha(const QString& t) {
    static const QRegularExpression forma(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.(\d+))?(Z|([+-])(\d{2}):(\d{2}))$)"));
    const auto m = forma.match(t);
    if (!m.hasMatch()) return std::nullopt;
    const QDate dia(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime hora(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!dia.isValid() || !hora.isValid()) return std::nullopt;
    QDateTime f(dia, hora, Qt::UTC);
    if (m.hasCaptured(8)) f = f.addMSecs(QString(m.captured(8) + QStringLiteral("00")).left(3).toInt());
    if (m.captured(9) != QLatin1String("Z")) {
        const int h = m.captured(11).toInt();
        const int mi = m.captured(12).toInt();
        if (h > 23 || mi > 59) return std::nullopt;
        f = f.addSecs(-(h * 3600 + mi * 60) * (m.captured(10) == QLatin1String("-") ? -1 : 1));
    }
    // The offset may carry the moment out of the years the snapshot can hold: such a date counts
    // as unreadable, so that it cannot keep the whole snapshot from being written.
    if (f.date().year() < 1 || f.date().year() > 9999) return std::nullopt;
    return f;
}

QDateTime AlimentaWidgets::fecha(const QString& t) const { return leerFecha(t).value_or(reloj_.ahora()); }

void AlimentaWidgets::pendientes(int total, const QList<QJsonObject>& dudas, int permisos) {
    std::vector<Instantanea::Duda> nuevas;
    for (const QJsonObject& d : dudas.mid(0, kMaximoDudas)) {
        const auto id = entero(d.value(QLatin1String("id")));
        if (!id) continue;
        QString agente = texto(d, "agent_name", QStringLiteral("Agente"));
        agente.replace(QLatin1Char('_'), QLatin1Char(' '));
        nuevas.push_back({*id, agente, texto(d, "question"), fecha(texto(d, "created_at"))});
    }
    // The store tells its lists again at every change the service reports, most of which change
    // nothing the widgets show: such a report writes nothing and redraws nothing, unless the
    // snapshot's stamp has aged a minute (the widgets tell the owner how old what they show is,
    // and the report just confirmed it).
    const bool igual = foto_.totalPendientes == total && foto_.permisos == permisos && foto_.dudas == nuevas &&
                       std::abs(foto_.actualizado.secsTo(reloj_.ahora())) < kSelloVigente;
    if (!igual) {
        foto_.totalPendientes = total;
        foto_.permisos = permisos;
        foto_.dudas = std::move(nuevas);
        guardar();
    }
    if (ultimoPulso_.msecsTo(reloj_.ahora()) > 60'000) [[maybe_unused]] auto t = pedirPulso();
}

QCoro::Task<void> AlimentaWidgets::pedirPulso() {
    QPointer<AlimentaWidgets> yo(this);
    QJsonObject r;
    const QString ruta = QStringLiteral("/api/pulso");
    const QString metodo = QStringLiteral("GET");
    try {
        r = co_await API::pedir(cuenta_, ruta, metodo, std::nullopt, 20);
    } catch (const std::exception&) {
        co_return;  // the next timer, connection or pending update tries again
    }
    if (!yo || !traeElPulso(r)) co_return;  // kept as after a failed request
    const QJsonObject hoy = r.value(QLatin1String("hoy")).toObject();
    const QJsonObject ayer = r.value(QLatin1String("ayer")).toObject();
    Instantanea::Dia d;
    d.conversacionesHoy = entero(hoy.value(QLatin1String("conversaciones"))).value_or(0);
    d.conversacionesAyer = entero(ayer.value(QLatin1String("conversaciones"))).value_or(0);
    d.mensajesHoy = entero(hoy.value(QLatin1String("mensajes"))).value_or(0);
    d.solas = entero(r.value(QLatin1String("solas")));
    for (const QJsonObject& b : listaDeObjetos(r.value(QLatin1String("semana"))).value_or(QList<QJsonObject>{}))
        d.semana.push_back({texto(b, "dia"), entero(b.value(QLatin1String("n"))).value_or(0)});
    for (const QJsonObject& h :
         listaDeObjetos(r.value(QLatin1String("actividad"))).value_or(QList<QJsonObject>{}).mid(0, kMaximoHechos))
        d.actividad.push_back({texto(h, "texto"), texto(h, "agente", QStringLiteral("Zentu")), fecha(texto(h, "cuando"))});
    ultimoPulso_ = reloj_.ahora();
    foto_.dia = std::move(d);
    guardar();
}

QCoro::Task<void> AlimentaWidgets::pedirAgentes() {
    QPointer<AlimentaWidgets> yo(this);
    QJsonObject r;
    const QString ruta = QStringLiteral("/api/agentes");
    const QString metodo = QStringLiteral("GET");
    try {
        r = co_await API::pedir(cuenta_, ruta, metodo, std::nullopt, 20);
    } catch (const std::exception&) {
        co_return;
    }
    if (!yo) co_return;
    const auto lista = listaDeObjetos(r.value(QLatin1String("agentes")));
    if (!lista) co_return;
    const std::vector<Instantanea::Agente> agentes = agentesDe(*lista);
    foto_.agentes = agentes;
    guardar();
    if (alCambiarAgentes) alCambiarAgentes(agentes);
}

QCoro::Task<std::optional<QString>> AlimentaWidgets::cambiarAgente(qint64 id, bool activo) {
    QPointer<AlimentaWidgets> yo(this);
    QJsonObject r;
    const QString ruta = QStringLiteral("/api/agentes/%1").arg(id);
    const QString metodo = QStringLiteral("PATCH");
    const QJsonObject cuerpo{{QStringLiteral("activo"), activo}};
    try {
        r = co_await API::pedir(cuenta_, ruta, metodo, cuerpo, 20);
    } catch (const std::exception& e) {
        co_return descripcion(e);
    }
    const auto confirmado = logico(r.value(QLatin1String("agente")).toObject().value(QLatin1String("is_active")));
    if (yo) co_await yo->pedirAgentes();
    if (confirmado == activo) co_return std::nullopt;
    co_return QStringLiteral("No quedó como se pidió.");
}

void AlimentaWidgets::guardar() {
    if (escritura_.activo()) return;  // the write already planned takes this change along
    const double espera = ultimaEscritura_ ? *ultimaEscritura_ + kEscritura - reloj_.segundos() : 0;
    if (espera <= 0) {
        escribir(false);
        return;
    }
    escritura_ = reloj_.programar(espera, this, [this] { escribir(false); });
}

bool AlimentaWidgets::escribir(bool siempre) {
    escritura_.cancelar();
    if (!vigente()) return false;
    // Changes that came back to what the file holds (a question taken and given back within the
    // interval) leave it as it is, unless its stamp has aged (the widgets say how old it is).
    if (!siempre && escrita_ && mismoContenido(foto_, *escrita_) &&
        std::abs(escrita_->actualizado.secsTo(reloj_.ahora())) < kSelloVigente)
        return true;
    ultimaEscritura_ = reloj_.segundos();
    foto_.actualizado = reloj_.ahora();
    Instantanea::Escrito propio;
    const bool escrita = foto_.guardar(&propio);
    if (escrita) escrita_ = foto_;
    const QString creditos = foto_.creditos && foto_.creditos->restantes ? QString::number(*foto_.creditos->restantes)
                                                                         : QStringLiteral("-");
    const QString dia = foto_.dia ? QString::number(foto_.dia->conversacionesHoy) + QStringLiteral(" conv")
                                  : QStringLiteral("-");
    Registro::escribir(QStringLiteral("[widgets] foto: %1 pendientes · %2 dudas · créditos %3 · día %4")
                           .arg(foto_.totalPendientes)
                           .arg(foto_.dudas.size())
                           .arg(creditos, dia));
    escrito_.reset();
    if (escrita) {
        // The new file is watched before it is looked at: a change after the look is news. One
        // between the write and the look (whoever spoils the file may be at it that very moment)
        // leaves another inode or size than the write's, and the file is then checked as anyone's.
        vigilarArchivo();
        const auto ruta = Instantanea::archivo();
        const auto ahora = ruta ? huella(*ruta) : std::nullopt;
        if (ahora && propio.inodo != 0 && quint64((*ahora)[0]) == propio.inodo && (*ahora)[1] == propio.bytes)
            escrito_ = ahora;
        else
            QTimer::singleShot(0, this, &AlimentaWidgets::revisarArchivo);
    }
    // One redraw for a burst of saves; the file itself is already current.
    recarga_ = reloj_.programar(kRecarga, this, [] { RecargaWidgets::pedir(); });
    return escrita;
}

void AlimentaWidgets::borrar() {
    ++generacionVigente;  // a feeder let go of but not yet gone writes nothing more
    Instantanea vacia;
    vacia.enlazada = false;
    vacia.actualizado = Instantanea::pasadoLejano();
    vacia.guardar();
    RecargaWidgets::pedir();
}
