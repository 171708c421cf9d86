#include "plataforma/teclado/LectorXcb.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <cstdlib>
#include <memory>

namespace LectorXcb {

QSocketNotifier* leer(xcb_connection_t* conexion, QObject* dueno,
                      std::function<void(const xcb_generic_event_t&)> alEvento) {
    auto* lector = new QSocketNotifier(xcb_get_file_descriptor(conexion), QSocketNotifier::Read, dueno);
    auto atender = [conexion, lector, alEvento = std::move(alEvento)](bool soloEncolados) {
        if (xcb_connection_has_error(conexion)) {
            lector->setEnabled(false);
            return;
        }
        for (;;) {
            xcb_generic_event_t* evento =
                soloEncolados ? xcb_poll_for_queued_event(conexion) : xcb_poll_for_event(conexion);
            if (!evento) break;
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> suelto(evento, &std::free);
            alEvento(*evento);
        }
    };
    QObject::connect(lector, &QSocketNotifier::activated, lector, [atender] { atender(false); });
    if (auto* despachador = QAbstractEventDispatcher::instance())
        QObject::connect(despachador, &QAbstractEventDispatcher::aboutToBlock, lector, [atender] { atender(true); });
    return lector;
}

}  // namespace LectorXcb
