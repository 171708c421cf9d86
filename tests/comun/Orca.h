#pragma once
// Orca, the desktop's screen reader, started as a person starts it, in Spanish, but with no voice:
// it has no speech server (the hook below keeps it from finding one), and what it would say are
// the "SPEECH OUTPUT" lines of its debug file. Speech stays on, as a person's is, so that what Orca
// says through its messages (a focused control's new name) is written too. Python writes that file
// in blocks; a start-up hook of our own (in the folder put first on its path) has it written line
// by line, so the test sees a line as soon as Orca says it. Orca looks for other Orcas of the same
// user on the whole machine, kills them when it replaces, and will not start beside one: the hook
// has it see only itself, so the test neither kills the screen reader of the person at the
// computer (nor another run's) nor fails because one runs. It talks to the accessibility bus the
// test's environment names (the test's own).

#include "comun/Ayudas.h"
#include "comun/ProcesoNode.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

namespace pruebas {

class Orca {
public:
    static bool disponible() { return !QStandardPaths::findExecutable(QStringLiteral("orca")).isEmpty(); }

    // Starts it with its settings and files in `carpeta`; true once it is ready. `entorno`: the
    // desktop it reads (its display, its session and accessibility buses), the test's own by default.
    bool arrancar(const QString& carpeta, QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment()) {
        registro_ = carpeta + QStringLiteral("/orca.out");
        QDir().mkpath(carpeta + QStringLiteral("/python"));
        QFile gancho(carpeta + QStringLiteral("/python/sitecustomize.py"));
        if (!gancho.open(QIODevice::WriteOnly)) return false;
        gancho.write("import builtins, os, sys\n"
                     "sys.modules['speechd'] = None\n"
                     "_abrir = builtins.open\n"
                     "def _linea_a_linea(archivo, modo='r', buffering=-1, *a, **k):\n"
                     "    if archivo == os.environ.get('ZENTU_ORCA_REGISTRO') and 'w' in modo:\n"
                     "        buffering = 1\n"
                     "    return _abrir(archivo, modo, buffering, *a, **k)\n"
                     "builtins.open = _linea_a_linea\n"
                     "import subprocess\n"
                     "class _SoloEsta(subprocess.Popen):\n"
                     "    def __init__(self, orden, *a, **k):\n"
                     "        if isinstance(orden, str) and orden.startswith('pgrep -u ') and orden.endswith(' -x orca'):\n"
                     "            orden = 'true'\n"
                     "        super().__init__(orden, *a, **k)\n"
                     "subprocess.Popen = _SoloEsta\n");
        gancho.close();
        entorno.insert(QStringLiteral("PYTHONPATH"), carpeta + QStringLiteral("/python"));
        entorno.insert(QStringLiteral("ZENTU_ORCA_REGISTRO"), registro_);
        // Its own words (role names, states) in the owner's language.
        entorno.insert(QStringLiteral("LANG"), QStringLiteral("es_ES.UTF-8"));
        entorno.insert(QStringLiteral("LC_ALL"), QStringLiteral("es_ES.UTF-8"));
        entorno.insert(QStringLiteral("LANGUAGE"), QStringLiteral("es_ES:es"));
        proceso_.setProcessEnvironment(entorno);
        proceso_.setProcessChannelMode(QProcess::MergedChannels);
        morirConLaPrueba(proceso_);
        // Its own settings (a new user's), all it does in the debug file.
        proceso_.start(QStringLiteral("orca"), {QStringLiteral("--replace"), QStringLiteral("--user-prefs"),
                                                carpeta + QStringLiteral("/ajustes"), QStringLiteral("--debug-file"), registro_});
        if (!proceso_.waitForStarted(5000)) return false;
        return esperarHasta([&] { return leer().contains(QStringLiteral("ORCA: Startup complete")); }, 60000);
    }

    // What it has said so far, one utterance a line.
    QStringList dicho() const {
        QStringList r;
        // The words, then the voice they are said in and its settings.
        static const QRegularExpression linea(QStringLiteral("SPEECH OUTPUT: '(.*?)'(?: voice=\\S+)?(?:\\{.*\\}|None)?\\s*$"));
        for (const QString& l : leer().split(QLatin1Char('\n')))
            if (const auto m = linea.match(l); m.hasMatch()) r << m.captured(1);
        return r;
    }
    // Waits until it has said something that holds `parte` (in any case), after the `desde`
    // utterances already said.
    bool esperarDicho(const QString& parte, qsizetype desde = 0, int ms = 20000) const {
        return esperarHasta([&] { return cuantas(parte, desde) > 0; }, ms);
    }
    // How many of its utterances after the first `desde` hold `parte` (in any case).
    qsizetype cuantas(const QString& parte, qsizetype desde = 0) const {
        const QStringList d = dicho();
        qsizetype n = 0;
        for (qsizetype i = desde; i < d.size(); ++i) n += d[i].contains(parte, Qt::CaseInsensitive);
        return n;
    }
    // Waits until it says a toggle's state, pressed or not, after the first `desde` utterances
    // ("pulsado" is not "no pulsado"); it joins what it says of one object in one utterance.
    bool esperarPulsado(bool pulsado, qsizetype desde, int ms = 20000) const {
        static const QRegularExpression si(QStringLiteral("(^|[^o] )pulsado\\b")), no(QStringLiteral("\\bno pulsado\\b"));
        return esperarHasta([&] {
            for (const QString& d : dicho().mid(desde))
                if ((pulsado ? si : no).match(d).hasMatch()) return true;
            return false;
        }, ms);
    }
    // What it was handed to say and could not (an object where a text belongs), as its log says.
    QStringList malDicho() const {
        QStringList r;
        for (const QString& l : leer().split(QLatin1Char('\n')))
            if (l.contains(QStringLiteral("bad content sent to speak()"))) r << l.trimmed();
        return r;
    }

    ~Orca() {
        proceso_.terminate();
        if (!proceso_.waitForFinished(5000)) proceso_.kill();
        proceso_.waitForFinished(2000);
    }

private:
    QString leer() const {
        QFile f(registro_);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QProcess proceso_;
    QString registro_;
};

}  // namespace pruebas
