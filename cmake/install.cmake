# Where `cmake --install` puts the helpers and what goes with them: the
# helpers in libexec/kelvo (the desktop app starts them; they are not
# commands for a shell), the documentation, and the browsers' manifests for
# the bridge, written at install time once the prefix is known.

set(CMAKE_INSTALL_DOCDIR "share/doc/kelvo-helpers" CACHE PATH "Documentation directory")
include(GNUInstallDirs)

set(kelvoBrowserHost "app.kelvo.native_host" CACHE STRING
    "Name under which browsers find the bridge (the Kelvo extension connects to this name)")
set(kelvoChromeExtensionIds "bihljlcajhmkmnooohbgcgpofodngcob" CACHE STRING
    "Ids of the Kelvo extension that Chromium and Google Chrome may let start the bridge (a list)")
set(kelvoFirefoxAddonIds "bridge@kelvo.app" CACHE STRING
    "Ids of the Kelvo add-on that Firefox may let start the bridge (a list)")

# The manifests are written as they are, so each name must be one the browsers accept.
if(NOT kelvoBrowserHost MATCHES "^[a-z0-9_]+(\\.[a-z0-9_]+)*$")
  message(FATAL_ERROR "kelvoBrowserHost: lower-case letters, digits and _ in dot-separated parts")
endif()
foreach(id IN LISTS kelvoChromeExtensionIds)
  if(NOT id MATCHES "^[a-p]+$" OR NOT id MATCHES "^................................$")
    message(FATAL_ERROR "kelvoChromeExtensionIds: ${id} is not 32 letters a to p")
  endif()
endforeach()
foreach(id IN LISTS kelvoFirefoxAddonIds)
  if(NOT id MATCHES "^([A-Za-z0-9._+-]*@[A-Za-z0-9._-]+|{[0-9A-Fa-f-]+})$")
    message(FATAL_ERROR "kelvoFirefoxAddonIds: ${id} is neither name@domain nor {GUID}")
  endif()
endforeach()

set(helperDirectory "${CMAKE_INSTALL_LIBEXECDIR}/kelvo")
install(TARGETS kelvo-computer kelvo-pim kelvo-pim-eds kelvo-native-host RUNTIME DESTINATION "${helperDirectory}")

file(GLOB documents "${PROJECT_SOURCE_DIR}/docs/*.md")
install(FILES README.md ${documents} packaging/copyright DESTINATION "${CMAKE_INSTALL_DOCDIR}")
execute_process(COMMAND gzip -9nc "${PROJECT_SOURCE_DIR}/packaging/changelog"
                OUTPUT_FILE "${PROJECT_BINARY_DIR}/changelog.gz" COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/packaging/changelog")
install(FILES "${PROJECT_BINARY_DIR}/changelog.gz" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

install(CODE "
  set(browserHost \"${kelvoBrowserHost}\")
  set(chromeExtensionIds \"${kelvoChromeExtensionIds}\")
  set(firefoxAddonIds \"${kelvoFirefoxAddonIds}\")
  set(bridge \"${helperDirectory}/kelvo-native-host\")
  set(staging \"${PROJECT_BINARY_DIR}/browser-manifests\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/install_browser_manifests.cmake\")
")

# Per-user registration of this build's bridge, without root:
# `cmake --build DIR --target register-browsers` (or unregister-browsers).
string(REPLACE ";" "," chromeIdsText "${kelvoChromeExtensionIds}")
string(REPLACE ";" "," firefoxIdsText "${kelvoFirefoxAddonIds}")
foreach(action register unregister)
  add_custom_target(${action}-browsers
    COMMAND "${CMAKE_COMMAND}" -Daction=${action} "-DbrowserHost=${kelvoBrowserHost}"
            "-DchromeExtensionIds=${chromeIdsText}" "-DfirefoxAddonIds=${firefoxIdsText}"
            "-Dbridge=$<TARGET_FILE:kelvo-native-host>" -P "${PROJECT_SOURCE_DIR}/cmake/register_browsers.cmake"
    DEPENDS kelvo-native-host VERBATIM)
endforeach()
