#!/usr/bin/env python3
"""The layering check (cmake/ComprobarCapas.py) on a tiny tree of three layers.

    plataforma/red  (speaks D-Bus)  ←  base  ←  medio  ←  arriba
                                             ↖  izq, der (siblings)

Each case adds one file to the tree and says whether the build must stop, and what the message
must name; the siblings' cases also change what a library declares it depends on. Run by ctest with the checker's path as its argument.
"""

import os
import subprocess
import sys
import tempfile
import unittest

GUION = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "cmake", "ComprobarCapas.py")

CAPAS = """\
biblioteca zentu_plataforma_red plataforma/red Qt6::DBus
biblioteca zentu_base base zentu_plataforma_red
biblioteca zentu_medio zentu/medio zentu_base
biblioteca zentu_arriba zentu/arriba zentu_medio
biblioteca zentu_junta - zentu_medio
dbus zentu/arriba/Automatizacion.cpp
"""

# Two libraries side by side over medio that never depend on one another, and a third that may
# stand between them.
HERMANAS = """\
biblioteca zentu_izq zentu/izq zentu_medio {izq}
biblioteca zentu_der zentu/der zentu_medio
biblioteca zentu_puente zentu/puente zentu_medio {puente}
biblioteca zentu_todo zentu/todo zentu_izq zentu_der
hermanas zentu_izq zentu_der
"""

# The tree every case starts from: each layer includes the one below it.
ARBOL = {
    "plataforma/red/Bus.h": "#pragma once\n#include <QDBusConnection>\n",
    "plataforma/red/Bus.cpp": '#include "plataforma/red/Bus.h"\n#include <QtDBus/QDBusMessage>\n',
    "base/Tipos.h": '#pragma once\n#include "plataforma/red/Bus.h"\n',
    "zentu/medio/Modelo.h": '#pragma once\n#include "base/Tipos.h"\n#include <QObject>\n',
    "zentu/medio/Modelo.cpp": '#include "zentu/medio/Modelo.h"\n#include "Modelo.h"\n',
    "zentu/arriba/Vista.cpp": '#include "zentu/medio/Modelo.h"\n',
}

# (name, file, text, faults expected: each a list of words the message line must hold)
CASOS = [
    ("the tree as it is", None, None, []),
    ("a layer through the one below it (transitively)", "zentu/arriba/Otra.cpp",
     '#include "base/Tipos.h"\n#include "plataforma/red/Bus.h"\n', []),
    ("an upward include of a header alone", "base/Malo.h",
     '#pragma once\n#include "zentu/medio/Modelo.h"\n',
     [["base/Malo.h:2", '"zentu/medio/Modelo.h"', "zentu_base no depende de zentu_medio"]]),
    ("an upward include written with angle brackets, deep in a folder", "zentu/medio/sub/Pieza.cpp",
     "// arriba\n\n  #  include <zentu/arriba/Vista.cpp>\n",
     [["zentu/medio/sub/Pieza.cpp:3", "zentu_medio no depende de zentu_arriba"]]),
    ("a sideways include of a library not depended on", "zentu/medio/Lado.cpp",
     '#include "zentu/lado/Cosa.h"\n', []),  # no library owns zentu/lado: outside the check
    ("D-Bus outside the platform layer", "zentu/medio/Avisos.cpp",
     "#include <QDBusMessage>\n#include <QtDBus>\n#include <QCoroDBusPendingCall>\n",
     [["zentu/medio/Avisos.cpp:1", "<QDBusMessage>", "src/plataforma"],
      ["zentu/medio/Avisos.cpp:2", "<QtDBus>"],
      ["zentu/medio/Avisos.cpp:3", "<QCoroDBusPendingCall>"]]),
    ("D-Bus in a file on the exception list", "zentu/arriba/Automatizacion.cpp",
     "#include <QDBusConnection>\n", []),
    ("the exception list names files, not folders", "zentu/arriba/Otro.cpp",
     "#include <QDBusConnection>\n", [["zentu/arriba/Otro.cpp:1", "<QDBusConnection>"]]),
    ("a D-Bus type handed out by a platform header and named above it", "zentu/medio/Usa.cpp",
     '#include "base/Tipos.h"\n'
     "void f(const QDBusConnection& bus);\n"
     "// a QDBusConnection in a comment, and one in a string:\n"
     'const char* s = "QDBusMessage \\" QDBusError";\n'
     "/* QDBusReply\n   QDBusError */ auto m = QDBusMessage::createSignal(QStringLiteral(\"/\"), a, b);\n"
     "QDBusPendingReply<QString> r = QDBusPendingReply<QString>(); QCoroDBusPendingReply<> c;\n"
     "int miQDBus = 0;\n",
     [["zentu/medio/Usa.cpp:2", "nombra QDBusConnection", "src/plataforma"],
      ["zentu/medio/Usa.cpp:6", "nombra QDBusMessage"],
      ["zentu/medio/Usa.cpp:7", "nombra QDBusPendingReply, QCoroDBusPendingReply"]]),
    ("a D-Bus type named in the platform layer", "plataforma/red/Otra.cpp",
     "QDBusConnection bus = QDBusConnection::sessionBus();\n", []),
    ("a D-Bus type named in a file on the exception list", "zentu/arriba/Automatizacion.cpp",
     "#include <QDBusConnection>\nQDBusConnection bus = QDBusConnection::sessionBus();\n", []),
    ("a mention of an include that is not one", "base/Texto.cpp",
     'const char* s = "#include \\"zentu/arriba/Vista.cpp\\"";\n// #include "zentu/medio/Modelo.h"\n', []),
]


# (name, what izq and puente declare beyond medio, file, text, faults expected)
CASOS_HERMANAS = [
    ("siblings apart, each including the layer below", "", "", "zentu/izq/Vista.cpp",
     '#include "zentu/medio/Modelo.h"\n', []),
    ("a library above both includes each", "", "", "zentu/todo/Junta.cpp",
     '#include "zentu/izq/Izq.h"\n#include "zentu/der/Der.h"\n', []),
    ("a sibling's header included without declaring it", "", "", "zentu/izq/Vista.cpp",
     '#include "zentu/der/Der.h"\n', [["zentu/izq/Vista.cpp:1", "zentu_izq no depende de zentu_der"]]),
    ("a sibling declared and included: the declaration is the fault", "zentu_der", "",
     "zentu/izq/Vista.cpp", '#include "zentu/der/Der.h"\n',
     [["zentu_izq depende de zentu_der", "nunca dependen unas de otras", "src/zentu/izq/CMakeLists.txt"]]),
    ("a sibling reached through a third library", "zentu_puente", "zentu_der",
     "zentu/izq/Vista.cpp", '#include "zentu/der/Der.h"\n',
     [["zentu_izq depende de zentu_der (a través de otra)", "nunca dependen unas de otras"]]),
]


class ComprobarCapasTest(unittest.TestCase):
    def correr(self, archivo, texto, capas_texto=CAPAS, extra=None):
        with tempfile.TemporaryDirectory() as d:
            raiz = os.path.join(d, "src")
            arbol = dict(ARBOL)
            arbol.update(extra or {})
            if archivo:
                arbol[archivo] = texto
            for ruta, contenido in arbol.items():
                os.makedirs(os.path.dirname(os.path.join(raiz, ruta)), exist_ok=True)
                with open(os.path.join(raiz, ruta), "w", encoding="utf-8") as f:
                    f.write(contenido)
            capas = os.path.join(d, "capas.txt")
            with open(capas, "w", encoding="utf-8") as f:
                f.write(capas_texto)
            marca = os.path.join(d, "marca")
            r = subprocess.run([sys.executable, GUION, "--raiz", raiz, "--capas", capas, "--marca", marca],
                               capture_output=True, text=True)
            return r.returncode, r.stderr, os.path.exists(marca)

    def esperar(self, esperadas, codigo, salida, marcada):
        lineas = [l.strip() for l in salida.splitlines() if l.startswith("  ")]
        self.assertEqual(codigo != 0, bool(esperadas), salida)
        # The stamp is what lets the build go on: only when every rule holds.
        self.assertEqual(marcada, not esperadas)
        self.assertEqual(len(lineas), len(esperadas), salida)
        for linea, palabras in zip(lineas, esperadas):
            for palabra in palabras:
                self.assertIn(palabra, linea)

    def test_casos(self):
        for nombre, archivo, texto, esperadas in CASOS:
            with self.subTest(nombre):
                self.esperar(esperadas, *self.correr(archivo, texto))

    def test_hermanas(self):
        extra = {"zentu/izq/Izq.h": '#pragma once\n#include "zentu/medio/Modelo.h"\n',
                 "zentu/der/Der.h": '#pragma once\n#include "zentu/medio/Modelo.h"\n'}
        for nombre, izq, puente, archivo, texto, esperadas in CASOS_HERMANAS:
            with self.subTest(nombre):
                capas = CAPAS + HERMANAS.format(izq=izq, puente=puente)
                self.esperar(esperadas, *self.correr(archivo, texto, capas, extra))

    def test_ciclo(self):
        with tempfile.TemporaryDirectory() as d:
            capas = os.path.join(d, "capas.txt")
            with open(capas, "w", encoding="utf-8") as f:
                f.write("biblioteca zentu_a a zentu_b\nbiblioteca zentu_b b zentu_a\n")
            os.makedirs(os.path.join(d, "src"))
            r = subprocess.run([sys.executable, GUION, "--raiz", os.path.join(d, "src"), "--capas", capas],
                               capture_output=True, text=True)
            self.assertNotEqual(r.returncode, 0)
            self.assertIn("ciclo", r.stderr)


if __name__ == "__main__":
    unittest.main()
