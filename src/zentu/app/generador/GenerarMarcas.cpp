// Writes, as a C++ source file, the tray icon's mark without a badge at every size the icon
// carries, in the ink of each colour scheme, drawn by the program's own code. Built into the
// program, it spares drawing them as the program starts (MenuBandeja::usarMarcasHechas): the tray
// item, the first thing the program shows, then only copies them.
// Usage: generar_marcas <salida.cpp>
#include "plataforma/ventanas/EsquemaColor.h"
#include "zentu/app/MenuBandeja.h"
#include "zentu/controles/Vidrio.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QSaveFile>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: generar_marcas <salida.cpp>\n");
        return 2;
    }
    QByteArray datos, tabla;
    datos += "// Written by generar_marcas as the program is built: do not edit.\n"
             "#include \"zentu/app/MenuBandeja.h\"\n\n#include <iterator>\n\nnamespace {\n\n";
    int n = 0;
    for (Esquema esquema : {Esquema::claro, Esquema::oscuro}) {
        const QColor tinta = Paleta(esquema).tinta;
        for (int lado : MenuBandeja::kLados) {
            const QImage imagen = MenuBandeja::dibujarMarca(lado, tinta).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            if (imagen.size() != QSize(lado, lado)) {
                std::fprintf(stderr, "generar_marcas: la marca de %d px salió de %dx%d\n", lado, imagen.width(), imagen.height());
                return 1;
            }
            datos += QByteArray("alignas(4) const unsigned char marca") + QByteArray::number(n) + "[] = {";
            for (int y = 0; y < lado; ++y) {
                const uchar* fila = imagen.constScanLine(y);
                for (int x = 0; x < lado * 4; ++x) {
                    if ((y * lado * 4 + x) % 24 == 0) datos += "\n   ";
                    datos += " " + QByteArray::number(fila[x]) + ",";
                }
            }
            datos += "\n};\n";
            tabla += QByteArray("    {0x") + QByteArray::number(tinta.rgba(), 16) + "u, " + QByteArray::number(lado) +
                     ", marca" + QByteArray::number(n) + "},\n";
            ++n;
        }
    }
    datos += "\n}  // namespace\n\nextern const MenuBandeja::MarcaHecha kMarcasHechas[];\nextern const size_t kCuantasMarcasHechas;\n"
             "const MenuBandeja::MarcaHecha kMarcasHechas[] = {\n" + tabla +
             "};\nconst size_t kCuantasMarcasHechas = std::size(kMarcasHechas);\n\n"
             "void instalarMarcasHechas() { MenuBandeja::usarMarcasHechas(kMarcasHechas, kCuantasMarcasHechas); }\n";
    QSaveFile salida(QFile::decodeName(argv[1]));
    if (!salida.open(QIODevice::WriteOnly) || salida.write(datos) != datos.size() || !salida.commit()) {
        std::fprintf(stderr, "generar_marcas: no se pudo escribir %s\n", argv[1]);
        return 1;
    }
    return 0;
}
