# Third-party libraries, all from Debian packages (scripts/install-deps.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng16)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(OPENJP2 REQUIRED IMPORTED_TARGET libopenjp2)
pkg_check_modules(LIBRAW REQUIRED IMPORTED_TARGET libraw)
find_package(GIF REQUIRED)
find_library(MNG_LIBRARY NAMES mng REQUIRED)
find_path(MNG_INCLUDE_DIR NAMES libmng.h REQUIRED)

add_library(ridgepak_deps INTERFACE)
target_link_libraries(ridgepak_deps INTERFACE
  PkgConfig::TIFF PkgConfig::PNG PkgConfig::ZLIB PkgConfig::JPEG PkgConfig::OPENJP2
  PkgConfig::LIBRAW GIF::GIF ${MNG_LIBRARY} Threads::Threads ${CMAKE_DL_LIBS})
target_include_directories(ridgepak_deps INTERFACE ${MNG_INCLUDE_DIR})

if(RIDGEPAK_TESTS)
  find_package(GTest REQUIRED)
endif()
if(RIDGEPAK_BENCH)
  find_package(benchmark REQUIRED)
  # HTJ2K, an anchor of the codec comparison benchmark only (Debian's openjph.pc is empty,
  # so the library and header are looked up directly).
  find_library(OPENJPH_LIBRARY NAMES openjph REQUIRED)
  find_path(OPENJPH_INCLUDE_DIR NAMES openjph/ojph_codestream.h REQUIRED)
  add_library(ridgepak_openjph INTERFACE)
  target_link_libraries(ridgepak_openjph INTERFACE ${OPENJPH_LIBRARY})
  target_include_directories(ridgepak_openjph INTERFACE ${OPENJPH_INCLUDE_DIR})
endif()
