# The Debian package of the programs (cpack -G DEB), as the root install builds and installs it
# with apt: dpkg then knows every file, and removing the package takes them all away. Its
# dependencies come from the binaries themselves (dpkg-shlibdeps, from dpkg-dev).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zentu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Zentu AI: tu equipo de agentes de Zentu, en el escritorio")
set(CPACK_PACKAGE_DESCRIPTION "El compañero de escritorio del servicio Zentu: una isla con la voz de tus \
agentes, el chat, las llamadas, las decisiones que esperan por ti y los widgets del escritorio.")
set(CPACK_PACKAGE_CONTACT "Zentu para Linux")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/paquete)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, never linked, so no binary names them: the SVG icons of both programs (by
# Qt), the sound server's client library (when the program first plays or records) and FFmpeg
# (when it first encodes a voice note or resamples a call).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, libpulse0, libavutil57, libswresample4, libavcodec59, libavformat59")
# Used where present, with a fallback where not: the desktop's opener and its list of link
# handlers, the program's faces, pictures in more formats, Qt's own texts in Spanish, and a
# session without XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "xdg-utils, desktop-file-utils, fonts-inter, fonts-comfortaa, qt6-image-formats-plugins, qt6-translations-l10n, qt6-wayland")
include(CPack)
