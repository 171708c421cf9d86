// Reading the service's message dictionaries and rewriting texts for display and for speech.
#include "zentu/chat/ChatZentu.h"

#include "compartido/Renglon.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <cmath>
#include <vector>

namespace {

// Patterns are matched Unicode-aware (\w, \d, \s, \b beyond ASCII). A QRegularExpression object
// is reentrant but not thread-safe, and the rewrites may run on any thread: one copy per thread.
const QRegularExpression& patron(const char* fuente) {
    // Entries are keyed by the address of the source text, not its contents, so each pattern
    // constant below is compiled once per thread and then found by this short linear search.
    thread_local std::vector<std::pair<const char*, QRegularExpression>> cache;
    for (const auto& [f, re] : cache)
        if (f == fuente) return re;
    // The first use of a pattern on this thread compiles it with Unicode classes; later calls with
    // the same constant return the stored copy.
    cache.emplace_back(fuente, QRegularExpression(QString::fromUtf8(fuente),
                                                  QRegularExpression::UseUnicodePropertiesOption));
    return cache.back().second;
}

// Group 1 is the name after the last slash and after an optional digits-and-underscore prefix,
// e.g. "[FILE:uploads/12_mi_foto.png]" yields "mi_foto.png".
constexpr const char* kMarcaArchivoNombre = R"(\[FILE:(?:[^\]]*/)?(?:\d+_)?([^\]/]+)\])";
// The same directory and number prefix, anchored at the marker's start, so removing it from a
// whole match leaves the name and the closing bracket.
constexpr const char* kPrefijoMarcaNombre = R"(^\[FILE:(?:[^\]]*/)?(?:\d+_)?)";
constexpr const char* kMarcaArchivo = R"(\[FILE:([^\]]+)\])";
// Also matches an empty marker "[FILE:]", so every marker leaves the text once an attachment is
// known.
constexpr const char* kMarcaCualquiera = R"(\[FILE:[^\]]*\])";
// An upload stamp of ten or more digits, optionally followed by a second number, e.g.
// "1234567890_2_informe.pdf" becomes "informe.pdf".
constexpr const char* kSelloSubida = R"(^\d{10,}_(\d+_)?)";
// A JSON object that runs to the end of the text after the message marker; the group spans to the
// last closing brace.
constexpr const char* kMensajeJson = R"(<\|message\|>\s*(\{[\s\S]*\})\s*$)";
// Lazy, so two thinking blocks are removed separately and the text between them stays.
constexpr const char* kPensamiento = R"(<think>[\s\S]*?</think>)";
constexpr const char* kMarcaInterior = R"(\[FILE:([^\]]*)\])";
// The name is taken lazily, so an extension of one to five letters or digits falls outside the
// group and is not spoken.
constexpr const char* kVozArchivo = R"(\[FILE:(?:[^\]]*/)?([^\]/]+?)(?:\.[A-Za-z0-9]{1,5})?\])";
constexpr const char* kVozEnlaceMd = R"(\[([^\]]+)\]\([^)]+\))";
constexpr const char* kVozDireccion = R"(https?://\S+)";
constexpr const char* kVozMarcas = R"([*_#`>]+)";
// Multiline mode, so the bullet at the start of every line goes, not only the first.
constexpr const char* kVozVineta = R"((?m)^\s*[-•]\s+)";
// Seconds and a zone are required; a bare date or a time without offset fails here.
constexpr const char* kFechaInternet = R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$)";

// The token as a query value: only ASCII letters and digits stay as they are.
QString tokenCodificado(const QString& token) {
    // The include list forces '-', '.', '_' and '~', which are otherwise left plain, to be encoded
    // too.
    return QString::fromLatin1(QUrl::toPercentEncoding(token, QByteArray(), QByteArrayLiteral("-._~")));
}

// A message id as a URL path piece: what a path may hold stays, the rest is percent-encoded.
QString idParaRuta(const QString& id) {
    // '?', '#' and '%' are encoded, so an id such as "a?b" becomes "a%3Fb" and cannot end the path
    // early.
    return QString::fromLatin1(QUrl::toPercentEncoding(id, QByteArrayLiteral("/!$&'()*+,;=:@")));
}

std::optional<QUrl> direccion(const QString& texto) {
    // A relative text such as "/api/x" has no scheme and gives none, so an account without an
    // address yields no attachment.
    const QUrl url(texto, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
    return url;
}

QString base64url(const QString& texto) {
    // URL-safe alphabet without padding, so the path fits in one segment: "ab" gives "YWI".
    QByteArray b = texto.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    b.replace('=', QByteArray());
    return QString::fromLatin1(b);
}

QString extension(const QString& nombre) {
    const qsizetype punto = nombre.lastIndexOf(u'.');
    // No dot, or only a leading one as in ".bashrc", gives no extension; "Foto.JPG" gives "jpg".
    if (punto <= 0) return {};
    return nombre.mid(punto + 1).toLower();
}

// A JSON value written out as text, the way an id of any type is shown.
std::optional<QString> comoTexto(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers below 9e15 are exact in a double and print as integers: 1234567.0 gives
        // "1234567" rather than "1.23457e+06".
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default:
        // Null and undefined give none, so a missing "id" falls through to the hashed id.
        return std::nullopt;
    }
}

std::optional<QDateTime> leerFecha(const QString& texto) {
    if (!patron(kFechaInternet).match(texto).hasMatch()) return std::nullopt;
    const QDateTime f = QDateTime::fromString(texto, Qt::ISODateWithMs);
    if (!f.isValid()) return std::nullopt;
    // Offsets are normalised, so "…+02:00" and the matching "…Z" compare equal.
    return f.toUTC();
}

QString cadena(const QJsonObject& o, const char* clave) {
    const QJsonValue v = o.value(QLatin1String(clave));
    // A number or null under the key reads as empty.
    return v.isString() ? v.toString() : QString();
}

// Spaces and line breaks off both ends.
QString recortar(const QString& t) { return t.trimmed(); }

}  // namespace

std::optional<ChatZentu::Mensaje> ChatZentu::leer(const QJsonObject& dic, const Cuenta& cuenta, const QDateTime& ahora) {
    const QString crudo = cadena(dic, "text");
    const QString tipo = dic.value(QLatin1String("type")).isString() ? dic.value(QLatin1String("type")).toString()
                                                                      : QStringLiteral("text");
    const QJsonValue vMessageId = dic.value(QLatin1String("messageId"));
    const QString marcaTiempo = cadena(dic, "timestamp");
    // Only a JSON true counts; a string "true" or the number 1 marks the owner's message.
    const bool deZentu = dic.value(QLatin1String("fromMe")).isBool() && dic.value(QLatin1String("fromMe")).toBool();
    const QString remitente = cadena(dic, "sender");

    // An empty id names nothing: every such message would count as a duplicate of the first.
    const bool conMessageId = vMessageId.isString() && !vMessageId.toString().isEmpty();
    // Numeric ids are accepted, e.g. 42 becomes "42".
    const std::optional<QString> otroId = comoTexto(dic.value(QLatin1String("id")));
    QString id;
    if (conMessageId) {
        id = vMessageId.toString();
    } else if (otroId && !otroId->isEmpty()) {
        id = *otroId;
    } else {
        // Stable across reads, so the same message is always recognised as itself.
        const QString fuente = marcaTiempo + QChar(0x1f) + (deZentu ? u'1' : u'0') + QChar(0x1f) +
                               (deZentu ? remitente : QString()) + QChar(0x1f) + crudo;
        // Fields are joined with the unit separator 0x1f so neighbours cannot run together; the
        // sender counts only for agent messages, and 24 hex digits keep 96 bits of the digest.
        id = QStringLiteral("sin-id-") +
             QString::fromLatin1(QCryptographicHash::hash(fuente.toUtf8(), QCryptographicHash::Sha1).toHex().left(24));
    }

    const QString token = tokenCodificado(cuenta.token);
    std::optional<Adjunto> adjunto;

    const bool esMedia = tipo == u"image" || tipo == u"document" || tipo == u"audio" || tipo == u"video";
    if (esMedia) {
        const QString mediaUrl = cadena(dic, "mediaUrl");
        std::optional<QString> dir;
        // A "mediaUrl" starting with "http" is used as given, otherwise appended to the account
        // address; only a real messageId, not the fallback id, builds the media path.
        if (!mediaUrl.isEmpty())
            dir = mediaUrl.startsWith(u"http") ? mediaUrl : cuenta.url + mediaUrl;
        else if (conMessageId)
            dir = cuenta.url + QStringLiteral("/api/media/") + idParaRuta(vMessageId.toString()) +
                  QStringLiteral("?token=") + token;

        QString nombre = cadena(dic, "fileName");
        if (nombre.isEmpty()) {
            const auto m = patron(kMarcaArchivoNombre).match(crudo);
            if (m.hasMatch()) {
                // Traced: "[FILE:uploads/12_mi_foto.png]" loses its prefix to "mi_foto.png]", then
                // the bracket, then underscores, giving "mi foto.png".
                nombre = m.captured(0);
                nombre.remove(patron(kPrefijoMarcaNombre));
                nombre.remove(u']');
                nombre.replace(u'_', u' ');
            }
        }
        if (dir) {
            // An address that does not parse with a scheme leaves no attachment here, so the
            // marker path below gets its turn.
            if (auto url = direccion(*dir)) {
                if (nombre.isEmpty())
                    nombre = tipo == u"image"   ? QStringLiteral("Imagen")
                             : tipo == u"audio" ? QStringLiteral("Audio")
                                                : QStringLiteral("Archivo");
                // `propio` stays false until the address is compared with the service's below.
                adjunto = Adjunto{*url, nombre, tipo == u"image", tipo == u"audio"};
            }
        }
    }

    // Reached by plain text messages and by media whose address could not be built.
    if (!adjunto) {
        const auto m = patron(kMarcaArchivo).match(crudo);
        if (m.hasMatch()) {
            const QString marca = m.captured(0);
            // Drops the six characters of "[FILE:" and the closing bracket.
            QString ruta = marca.mid(6, marca.size() - 7);
            // Only spaces and tabs are trimmed from the path.
            qsizetype ini = 0, fin = ruta.size();
            while (ini < fin && (ruta[ini] == u' ' || ruta[ini] == u'\t')) ++ini;
            while (fin > ini && (ruta[fin - 1] == u' ' || ruta[fin - 1] == u'\t')) --fin;
            ruta = ruta.mid(ini, fin - ini);
            // Every occurrence of the workspace prefix is removed, not only a leading one.
            ruta.remove(QStringLiteral("/app/my_workspace/"));

            QString nombre = ruta;
            const QStringList partes = ruta.split(u'/', Qt::SkipEmptyParts);
            if (!partes.isEmpty()) nombre = partes.last();
            // The stamp is removed only under "uploads/": "uploads/1234567890_informe.pdf" is
            // named "informe.pdf".
            if (ruta.startsWith(u"uploads/")) nombre.remove(patron(kSelloSubida));

            const QString dir = cuenta.url + QStringLiteral("/api/files/view/") + base64url(ruta) +
                                QStringLiteral("?token=") + token;
            if (auto url = direccion(dir)) {
                // The kind comes from the lowercased extension: "Foto.HEIC" counts as an image.
                const QString ext = extension(nombre);
                static const QStringList imagenes{"png", "jpg", "jpeg", "gif", "webp", "heic"};
                static const QStringList audios{"mp3", "m4a", "ogg", "opus", "wav"};
                adjunto = Adjunto{*url, nombre.isEmpty() ? QStringLiteral("Archivo") : nombre,
                                  imagenes.contains(ext), audios.contains(ext)};
            }
        }
    }

    QString texto = crudo;
    // Without an attachment the markers stay and `limpiar` turns them into "Archivo: …" text.
    if (adjunto) texto.remove(patron(kMarcaCualquiera));
    texto = limpiar(texto);
    // A message with no text left and no attachment is dropped.
    if (texto.isEmpty() && !adjunto) return std::nullopt;

    Mensaje m;
    m.id = id;
    m.deZentu = deZentu;
    m.texto = texto;
    m.fecha = leerFecha(marcaTiempo).value_or(ahora);
    if (adjunto) {
        const QUrl servicio(cuenta.url);
        adjunto->propio = adjunto->url.scheme() == servicio.scheme() && adjunto->url.host() == servicio.host() &&
                          adjunto->url.port(servicio.scheme() == u"https" ? 443 : 80) ==
                              servicio.port(servicio.scheme() == u"https" ? 443 : 80) &&
                          !servicio.host().isEmpty();
    }
    // Names are bounded here, as they come in: the rows that show them lay them out on the main
    // thread. The text keeps all it has (the bubble folds it and opens it whole).
    if (adjunto) adjunto->nombre = Renglon::acotado(adjunto->nombre, Renglon::kNombre);
    m.adjunto = adjunto;
    // Only agent messages get an author; underscores become spaces.
    if (deZentu) m.autor = Renglon::acotado(remitente, Renglon::kNombre).replace(u'_', u' ');
    return m;
}

std::optional<ChatZentu::Mensaje> ChatZentu::leer(const QJsonObject& dic) const {
    static const Cuenta sinCuenta;
    // Without a channel the account is empty, so relative media addresses get no scheme and are
    // refused.
    return leer(dic, canal_ ? canal_->cuenta() : sinCuenta, reloj_.ahora());
}

QString ChatZentu::limpiar(const QString& entrada) {
    QString t = entrada;
    const auto m = patron(kMensajeJson).match(t);
    // Traced: "x <|message|> {\"text\":\"hola\"}" becomes "hola"; invalid JSON or a non-string
    // "text" keeps the whole input, marker included.
    if (m.hasMatch()) {
        QString parte = m.captured(0);
        parte.remove(QStringLiteral("<|message|>"));
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(parte.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && doc.isObject()) {
            const QJsonValue v = doc.object().value(QLatin1String("text"));
            if (v.isString()) t = v.toString();
        }
    }
    // Runs after the JSON step, so thinking blocks inside the extracted text are removed too.
    t.remove(patron(kPensamiento));
    // "[FILE:a.pdf]" becomes "Archivo: a.pdf".
    t.replace(patron(kMarcaInterior), QStringLiteral("Archivo: \\1"));
    return recortar(t);
}

namespace {

// A hyphen or underscore between guillemets, at most 80 characters from either mark, becomes a
// space. Characters are user-perceived characters; the marks bound the search, a closing mark
// before the opening one (or an opening after the closing one) does not.
QString guionesEntreComillas(const QString& t) {
    if (!t.contains(u'«') || !t.contains(u'»')) return t;
    // Start offset of every user-perceived character.
    std::vector<qsizetype> inicios;
    QTextBoundaryFinder limites(QTextBoundaryFinder::Grapheme, t);
    // `toNextBoundary` gives -1 past the end, which stops the loop.
    for (qsizetype p = 0; p >= 0 && p < t.size(); p = limites.toNextBoundary()) inicios.push_back(p);
    const qsizetype n = static_cast<qsizetype>(inicios.size());
    auto primero = [&](qsizetype k) { return t.at(inicios[k]); };

    QString r = t;
    for (qsizetype k = 0; k < n; ++k) {
        const QChar c = primero(k);
        if (c != u'-' && c != u'_') continue;
        bool detras = false;
        // Looks back as far as index k-81; a closing guillemet met first ends the search without a
        // match.
        for (qsizetype j = k - 1; j >= 0 && j >= k - 81; --j) {
            if (primero(j) == u'»') break;
            if (primero(j) == u'«') {
                detras = true;
                break;
            }
        }
        if (!detras) continue;
        bool delante = false;
        // Only a closing guillemet is sought ahead, as far as index k+81; an opening one on the
        // way does not stop it.
        for (qsizetype j = k + 1; j < n && j <= k + 81; ++j) {
            if (primero(j) == u'»') {
                delante = true;
                break;
            }
        }
        // The copy is changed at the code-unit offset while the checks keep reading the unchanged
        // input.
        if (delante) r[inicios[k]] = u' ';
    }
    return r;
}

}  // namespace

QString ChatZentu::paraVoz(const QString& entrada) {
    QString t = entrada;
    // Runs first so a file name becomes quoted and its joiners turn into spaces:
    // "[FILE:docs/mi_informe.pdf]" ends up "«mi informe»".
    t.replace(patron(kVozArchivo), QStringLiteral("«\\1»"));
    t = guionesEntreComillas(t);
    // Link texts are kept before bare addresses are replaced, else the link's address would be
    // spoken as "el enlace" inside brackets.
    t.replace(patron(kVozEnlaceMd), QStringLiteral("\\1"));
    t.replace(patron(kVozDireccion), QStringLiteral("el enlace"));
    // Emphasis, heading, code and quote marks go; hyphens stay.
    t.remove(patron(kVozMarcas));
    t.remove(patron(kVozVineta));
    return recortar(t);
}

QString ChatZentu::tipoMime(const QString& nombreArchivo) {
    static const QString octetos = QStringLiteral("application/octet-stream");
    const QString ext = extension(nombreArchivo);
    if (ext.isEmpty()) return octetos;
    const QMimeDatabase db;
    // Looked up by extension alone on a made-up name, so no file is read; "Informe.PDF" gives
    // "application/pdf", and an unknown extension falls back to octet-stream.
    const QMimeType tipo = db.mimeTypeForFile(QStringLiteral("x.") + ext, QMimeDatabase::MatchExtension);
    if (!tipo.isValid() || tipo.isDefault()) return octetos;
    return tipo.name();
}
