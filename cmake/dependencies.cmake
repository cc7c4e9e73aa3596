# Libraries from Debian's packages (installed by scripts/setup.sh).
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(simdjson REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(LIBICAL REQUIRED IMPORTED_TARGET libical)
pkg_check_modules(SWSCALE REQUIRED IMPORTED_TARGET libswscale libavutil)
# The real desktop: the X server and its extensions, AT-SPI, D-Bus.
# The desktop's calendars and contacts: Evolution Data Server's client libraries.
pkg_check_modules(EDS REQUIRED IMPORTED_TARGET libecal-2.0 libebook-1.2)
pkg_check_modules(DESKTOP REQUIRED IMPORTED_TARGET x11 xext xcomposite xres xrandr xscrnsaver xtst atspi-2 dbus-1 gobject-2.0 gio-2.0 libpipewire-0.3
  wayland-client xkbcommon)

# ICU: linked statically in optimised builds, because kelvo-pim starts once per
# request and the dynamic loader's work on ICU costs milliseconds each time.
# Sanitizer builds keep the shared libraries.
add_library(kelvo_icu INTERFACE)
if(KELVO_SANITIZE STREQUAL "")
  find_library(ICU_I18N_ARCHIVE libicui18n.a REQUIRED)
  find_library(ICU_UC_ARCHIVE libicuuc.a REQUIRED)
  find_library(ICU_DATA_ARCHIVE libicudata.a REQUIRED)
  target_include_directories(kelvo_icu INTERFACE ${ICU_INCLUDE_DIRS})
  target_link_libraries(kelvo_icu INTERFACE ${ICU_I18N_ARCHIVE} ${ICU_UC_ARCHIVE} ${ICU_DATA_ARCHIVE} ${CMAKE_DL_LIBS} Threads::Threads m)
else()
  target_link_libraries(kelvo_icu INTERFACE PkgConfig::ICU)
endif()

# libical: statically too in optimised builds, so that it uses the ICU linked
# in rather than loading the shared ICU a second time.
add_library(kelvo_libical INTERFACE)
if(KELVO_SANITIZE STREQUAL "")
  find_library(LIBICAL_ARCHIVE libical.a REQUIRED)
  target_include_directories(kelvo_libical INTERFACE ${LIBICAL_INCLUDE_DIRS})
  target_link_libraries(kelvo_libical INTERFACE ${LIBICAL_ARCHIVE} kelvo_icu)
else()
  target_link_libraries(kelvo_libical INTERFACE PkgConfig::LIBICAL)
endif()
