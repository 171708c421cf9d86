# One static library per source folder. Sources are picked up by glob so that a new
# component is one new file pair, with no edit to a shared list.
function(zentu_biblioteca nombre)
  cmake_parse_arguments(ARG "" "" "DEPENDE;PRIVADO" ${ARGN})
  zentu_capa(${nombre} ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_DEPENDE} ${ARG_PRIVADO})
  file(GLOB fuentes CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(FILTER fuentes EXCLUDE REGEX "/main\\.cpp$")
  set(compilables ${fuentes})
  list(FILTER compilables INCLUDE REGEX "\\.(cpp|qrc)$")
  if(NOT compilables)
    # A folder with nothing in it yet still takes part in the chain of dependencies.
    add_library(${nombre} INTERFACE)
    target_include_directories(${nombre} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${nombre} INTERFACE ${ARG_DEPENDE})
    return()
  endif()
  add_library(${nombre} STATIC ${fuentes})
  # Headers are included by folder path from src/ (e.g. "zentu/conexion/Cuenta.h").
  target_include_directories(${nombre} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${nombre} PUBLIC ${ARG_DEPENDE} PRIVATE ${ARG_PRIVADO})
  set_target_properties(${nombre} PROPERTIES LINKER_LANGUAGE CXX)
endfunction()

# The layering is kept by the build: each library's sources include headers only of the libraries
# it depends on (directly or through them), and only the platform layer speaks D-Bus. Every
# library stands under src/ in a folder of its own; `zentu_capa` tells the check which folder is
# whose and what it depends on (targets not described here, Qt's and the system's, are outside it).
# A folder given as "-" holds no sources (a library that only gathers others).
function(zentu_capa nombre carpeta)
  if(carpeta STREQUAL "-")
    set(relativa "-")
  else()
    file(RELATIVE_PATH relativa ${PROJECT_SOURCE_DIR}/src ${carpeta})
  endif()
  set(deps ${ARGN})
  list(FILTER deps INCLUDE REGEX "^zentu_")
  list(JOIN deps " " deps)
  set_property(GLOBAL APPEND PROPERTY ZENTU_CAPAS "biblioteca ${nombre} ${relativa} ${deps}")
endfunction()

# Files that may speak D-Bus outside the platform layer: none. A file named here is let through the
# check; keep the list empty and move the bus code behind an interface of src/plataforma instead.
set(ZENTU_DBUS_FUERA_DE_PLATAFORMA)

# Libraries that stand side by side over the controls and the connection and never depend on one
# another: what two of them share goes down into a common layer.
set(ZENTU_HERMANAS zentu_chat zentu_escritorio zentu_ajustes zentu_isla)

# The check itself, run by every build before any library compiles (after every library is
# declared). It runs again whenever a source under src/ or a declared dependency changes.
function(zentu_comprobar_capas)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  get_property(capas GLOBAL PROPERTY ZENTU_CAPAS)
  set(texto "")
  foreach(linea IN LISTS capas)
    string(APPEND texto "${linea}\n")
  endforeach()
  list(JOIN ZENTU_HERMANAS " " hermanas)
  string(APPEND texto "hermanas ${hermanas}\n")
  foreach(archivo IN LISTS ZENTU_DBUS_FUERA_DE_PLATAFORMA)
    string(APPEND texto "dbus ${archivo}\n")
  endforeach()
  set(archivo_capas ${CMAKE_BINARY_DIR}/capas.txt)
  file(CONFIGURE OUTPUT ${archivo_capas} CONTENT "${texto}" @ONLY)
  file(GLOB_RECURSE fuentes CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.cpp)
  set(guion ${PROJECT_SOURCE_DIR}/cmake/ComprobarCapas.py)
  set(marca ${CMAKE_BINARY_DIR}/capas.comprobadas)
  add_custom_command(OUTPUT ${marca}
                     COMMAND Python3::Interpreter ${guion} --raiz ${PROJECT_SOURCE_DIR}/src
                             --capas ${archivo_capas} --marca ${marca}
                     DEPENDS ${guion} ${archivo_capas} ${fuentes}
                     COMMENT "Comprobando qué incluye cada biblioteca"
                     VERBATIM)
  add_custom_target(zentu_capas ALL DEPENDS ${marca})
  foreach(linea IN LISTS capas)
    string(REPLACE " " ";" partes "${linea}")
    list(GET partes 1 nombre)
    get_target_property(tipo ${nombre} TYPE)
    if(NOT tipo STREQUAL "INTERFACE_LIBRARY")
      add_dependencies(${nombre} zentu_capas)
    endif()
  endforeach()
endfunction()

# A desktop entry for an installed program, written at install time so that its Exec line names
# the program where it was installed (whatever --prefix the install was given), never a build
# folder. `plantilla` is a .desktop file whose Exec holds @ZENTU_PROGRAMA@ (unquoted: the path is
# quoted there only where it needs it).
include(GNUInstallDirs)
function(zentu_entrada_escritorio programa plantilla)
  # The entry's file name is the program's unless a third argument names it.
  set(nombre ${programa})
  if(ARGC GREATER 2)
    set(nombre ${ARGV2})
  endif()
  zentu_archivo_con_programa(${programa} ${plantilla} ${nombre}.desktop applications)
endfunction()

# A file whose Exec names the installed program, as above, installed as `archivo` in the folder
# `carpeta` of the data directory (a file manager's folder of actions, for example).
function(zentu_archivo_con_programa programa plantilla archivo carpeta)
  set(salida ${CMAKE_CURRENT_BINARY_DIR}/${carpeta}/${archivo})
  install(CODE "
    set(ZENTU_RUTA_PROGRAMA \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${programa}\")
    set(ZENTU_PLANTILLA \"${plantilla}\")
    set(ZENTU_SALIDA \"${salida}\")
    include(\"${CMAKE_CURRENT_FUNCTION_LIST_DIR}/EntradaEscritorio.cmake\")
  ")
  # Readable and runnable by all: some file managers take actions only from executable files.
  install(FILES ${salida} DESTINATION ${CMAKE_INSTALL_DATADIR}/${carpeta}
          PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()

# A target built without ThreadSanitizer in the ThreadSanitizer build: a tool that runs at build
# time, or a library preloaded into processes that have no race detector in them.
function(zentu_sin_tsan objetivo)
  if(NOT ZENTU_TSAN)
    return()
  endif()
  get_target_property(compilar ${objetivo} COMPILE_OPTIONS)
  get_target_property(enlazar ${objetivo} LINK_OPTIONS)
  list(REMOVE_ITEM compilar ${ZENTU_OPCIONES_TSAN})
  list(REMOVE_ITEM enlazar -fsanitize=thread)
  set_target_properties(${objetivo} PROPERTIES COMPILE_OPTIONS "${compilar}" LINK_OPTIONS "${enlazar}")
endfunction()
