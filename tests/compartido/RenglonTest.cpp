/*
 * Checks that Renglon::acotado shortens every JSON string longer than the limit, wherever it sits
 * in arrays or nested objects, and leaves numbers, booleans, nulls and empty containers as they
 * were. It also checks that the input value is left unchanged. Each case is wrapped under the key
 * "v" so it can be parsed and printed compactly.
 */
#include "compartido/Renglon.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {
// Parses a whole object and returns only its "v" member, because QJsonDocument holds an object or
// an array, not a bare value.
QJsonValue leer(const char* json) { return QJsonDocument::fromJson(json).object().value("v"); }
QString escribir(const QJsonValue& v) {
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"v", v}}).toJson(QJsonDocument::Compact));
}
}  // namespace

// Texts from the service are cut wherever they sit; everything else comes back as it was.
TEST(Renglon, CortaCadaTextoLargoDeUnValorYDejaElResto) {
    struct Caso {
        const char* entrada;
        const char* salida;
    } casos[] = {
        {R"({"v":"abcdef"})", R"({"v":"abcd…"})"},
        {R"({"v":"abcde"})", R"({"v":"abcde"})"},
        {R"({"v":[1,true,null,"abcdef","ab"]})", R"({"v":[1,true,null,"abcd…","ab"]})"},
        {R"({"v":{"a":"abcdef","b":7,"c":{"d":["abcdefgh"]},"e":"ok"}})",
         R"({"v":{"a":"abcd…","b":7,"c":{"d":["abcd…"]},"e":"ok"}})"},
        {R"({"v":[{"id":1,"question":"corta"},{"id":2,"question":"muy larga"}]})",
         R"({"v":[{"id":1,"question":"corta"},{"id":2,"question":"muy …"}]})"},
        {R"({"v":{"x":12.5,"y":false,"z":[]}})", R"({"v":{"x":12.5,"y":false,"z":[]}})"},
    };
    for (const Caso& c : casos) {
        const QJsonValue v = leer(c.entrada);
        // Limit 5: "abcdef" (6 characters) becomes "abcd…", 4 characters plus the ellipsis, while
        // "abcde" (5 characters) stays whole.
        EXPECT_EQ(escribir(Renglon::acotado(v, 5)).toStdString(), c.salida) << c.entrada;
        // What was given is not changed.
        EXPECT_EQ(escribir(v), escribir(leer(c.entrada))) << c.entrada;
    }
}
