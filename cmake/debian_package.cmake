# `cpack` in a build directory makes the Debian package of what
# `cmake --install` installs, for a /usr install; its dependencies are
# computed from the helpers' own libraries by dpkg-shlibdeps.

set(kelvoPackageMaintainer "Kelvo developers <helpers@kelvo.app>" CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvo-helpers)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_SET_DESTDIR ON)  # the browsers' manifests go to /etc as well as /usr
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${kelvoPackageMaintainer}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "local helpers of the Kelvo desktop assistant")
set(CPACK_PACKAGE_DESCRIPTION "Three programs that the Kelvo desktop app starts: kelvo-computer lets the
assistant see and use other apps through the accessibility bus behind safety
guards; kelvo-pim reads and adds calendar events, reminders and contacts;
kelvo-native-host connects the Kelvo browser extension to the desktop app in
Chromium, Google Chrome and Firefox.")
# The manifests in /etc are the administrator's to change, kept on upgrade.
configure_file(packaging/conffiles.in conffiles @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_BINARY_DIR}/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
install(FILES packaging/lintian-overrides DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides"
        RENAME kelvo-helpers)
include(CPack)
