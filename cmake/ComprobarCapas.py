#!/usr/bin/env python3
"""Keeps the layering of src/ as the build declares it.

Every library includes only headers of the libraries it depends on, directly or through them,
and only the platform layer speaks D-Bus: outside it no file includes Qt's D-Bus headers nor names
a D-Bus type (a platform header may hand one out, so an include alone is not enough to see it).
Include folders alone cannot keep either rule: every library reaches every header under src/, so
an upward include of code that lives in a header would compile. This check reads the sources
instead and fails the build, naming the file, the line and the include or the type.

Some libraries are siblings: they stand side by side over the same layers and never depend on one
another, directly or through a third. A declared dependency between two of them is itself a fault
(declaring it would let the include through), named with the libraries it joins.

The layers file, written by CMake (cmake/Zentu.cmake), has one line per library, per group of
siblings and per exception:
    biblioteca <target> <folder under src/, or -> [<target it depends on>...]
    hermanas <target> <target> [<target>...]
    dbus <file under src/ that may still speak D-Bus>
Targets named as dependencies but not described (Qt's, system libraries) are outside the check.

Standard library only: it runs on every build, on any machine that builds the program.
"""

import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# Qt's D-Bus module and QCoro's D-Bus coroutines, in any spelling of their headers.
DBUS = re.compile(r'^(QtDBus(/.*)?|QDBus\w*|QCoroDBus\w*|qcoro/dbus/.*)$')
# A D-Bus type named in code (QDBusConnection, QDBusReply<T>, QCoroDBusPendingReply...).
TIPO_DBUS = re.compile(r'\b(QDBus\w*|QCoroDBus\w*)\b')
PLATAFORMA = "plataforma/"
EXTENSIONES = (".h", ".hpp", ".cpp", ".cc")


def leer_capas(ruta):
    """The libraries ({target: (folder, [dependencies])}), the groups of siblings and the files
    excused from the D-Bus rule."""
    bibliotecas, hermanas, dbus = {}, [], set()
    with open(ruta, encoding="utf-8") as f:
        for numero, linea in enumerate(f, 1):
            partes = linea.split()
            if not partes or partes[0].startswith("#"):
                continue
            if partes[0] == "biblioteca" and len(partes) >= 3:
                carpeta = None if partes[2] == "-" else partes[2].strip("/")
                bibliotecas[partes[1]] = (carpeta, partes[3:])
            elif partes[0] == "hermanas" and len(partes) >= 3:
                hermanas.append(partes[1:])
            elif partes[0] == "dbus" and len(partes) == 2:
                dbus.add(partes[1])
            else:
                raise SystemExit(f"{ruta}:{numero}: línea que no se entiende: {linea.strip()}")
    return bibliotecas, hermanas, dbus


def alcanzables(bibliotecas):
    """For each library, itself and every library it reaches through its dependencies."""
    memo = {}

    def visitar(nombre, camino):
        if nombre in memo:
            return memo[nombre]
        if nombre in camino:
            raise SystemExit("dependencias en ciclo: " + " → ".join(camino + [nombre]))
        todas = {nombre}
        for dep in bibliotecas.get(nombre, (None, []))[1]:
            if dep in bibliotecas:
                todas |= visitar(dep, camino + [nombre])
        memo[nombre] = todas
        return todas

    for nombre in bibliotecas:
        visitar(nombre, [])
    return memo


def duena(ruta, carpetas):
    """The library whose folder holds `ruta` (relative to src/): the deepest one that does."""
    mejor = None
    for carpeta, nombre in carpetas.items():
        if ruta == carpeta or ruta.startswith(carpeta + "/"):
            if mejor is None or len(carpeta) > len(mejor[0]):
                mejor = (carpeta, nombre)
    return mejor[1] if mejor else None


def sin_comentarios(linea, en_bloque):
    """The code of `linea` without comments, string and character literals, and whether a block
    comment is still open at its end (`en_bloque`: one was open at its start)."""
    codigo, i, n = [], 0, len(linea)
    while i < n:
        if en_bloque:
            fin = linea.find("*/", i)
            if fin < 0:
                return "".join(codigo), True
            i, en_bloque = fin + 2, False
        elif linea.startswith("//", i):
            break
        elif linea.startswith("/*", i):
            i, en_bloque = i + 2, True
        elif linea[i] in "\"'":
            comilla, i = linea[i], i + 1
            while i < n and linea[i] != comilla:
                i += 2 if linea[i] == "\\" else 1
            i += 1
            codigo.append(" ")
        else:
            codigo.append(linea[i])
            i += 1
    return "".join(codigo), en_bloque


def entre_hermanas(bibliotecas, hermanas, alcance):
    """A fault for each sibling that reaches another of its group, naming the dependency to take
    away."""
    faltas = []
    for grupo in hermanas:
        for una in grupo:
            for otra in grupo:
                if una == otra or una not in alcance or otra not in alcance[una]:
                    continue
                directa = otra in bibliotecas[una][1]
                faltas.append(f"{una} depende de {otra}{'' if directa else ' (a través de otra)'}, pero "
                              f"{', '.join(grupo)} nunca dependen unas de otras: quita la dependencia de "
                              f"src/{bibliotecas[una][0]}/CMakeLists.txt y baja lo que comparten a una "
                              f"capa común")
    return faltas


def comprobar(raiz, bibliotecas, dbus, hermanas=()):
    """Every fault found under `raiz`, each one line naming the file, the line and the include or
    the D-Bus type it names; first, any dependency between siblings."""
    carpetas = {c: n for n, (c, _) in bibliotecas.items() if c}
    alcance = alcanzables(bibliotecas)
    faltas = entre_hermanas(bibliotecas, hermanas, alcance)
    for actual, subcarpetas, archivos in os.walk(raiz):
        subcarpetas.sort()
        for archivo in sorted(archivos):
            if not archivo.endswith(EXTENSIONES):
                continue
            completo = os.path.join(actual, archivo)
            ruta = os.path.relpath(completo, raiz).replace(os.sep, "/")
            mia = duena(ruta, carpetas)
            habla_dbus = ruta.startswith(PLATAFORMA) or ruta in dbus
            en_bloque = False
            with open(completo, encoding="utf-8", errors="replace") as f:
                for numero, linea in enumerate(f, 1):
                    donde = f"{ruta}:{numero}"
                    m = INCLUDE.match(linea)
                    if not m:
                        codigo, en_bloque = sin_comentarios(linea, en_bloque)
                        tipos = [] if habla_dbus else list(dict.fromkeys(TIPO_DBUS.findall(codigo)))
                        if tipos:
                            faltas.append(f"{donde}: nombra {', '.join(tipos)}: solo la capa de plataforma "
                                          f"(src/plataforma) habla D-Bus; pide lo que hace falta a una "
                                          f"interfaz de allí, sin que te dé objetos del bus")
                        continue
                    incluido = m.group(2).strip()
                    if DBUS.match(incluido):
                        if not habla_dbus:
                            faltas.append(f"{donde}: incluye <{incluido}>: solo la capa de plataforma "
                                          f"(src/plataforma) habla D-Bus; pon esa parte tras una interfaz allí")
                        continue
                    # Our own headers: beside the file (quoted), else from src/.
                    junto = os.path.normpath(os.path.join(actual, incluido))
                    if m.group(1) == '"' and os.path.isfile(junto):
                        destino = os.path.relpath(junto, raiz).replace(os.sep, "/")
                    elif os.path.isfile(os.path.join(raiz, incluido)):
                        destino = os.path.normpath(incluido).replace(os.sep, "/")
                    else:
                        continue
                    suya = duena(destino, carpetas)
                    if mia is None or suya is None or suya in alcance[mia]:
                        continue
                    faltas.append(f"{donde}: incluye \"{incluido}\", de {suya}, pero {mia} no depende "
                                  f"de {suya} (ni directa ni indirectamente): declara la dependencia en "
                                  f"src/{bibliotecas[mia][0]}/CMakeLists.txt si es de una capa inferior, "
                                  f"o baja lo que hace falta a una capa común")
    return faltas


def main(argumentos=None):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--raiz", required=True, help="the src/ folder")
    p.add_argument("--capas", required=True, help="the layers file written by CMake")
    p.add_argument("--marca", help="a file touched when every rule holds")
    a = p.parse_args(argumentos)
    bibliotecas, hermanas, dbus = leer_capas(a.capas)
    faltas = comprobar(a.raiz, bibliotecas, dbus, hermanas)
    if faltas:
        print("Capas rotas (" + str(len(faltas)) + "):", file=sys.stderr)
        for falta in faltas:
            print("  " + falta, file=sys.stderr)
        return 1
    if a.marca:
        with open(a.marca, "w", encoding="utf-8"):
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
