# The GNOME Shell extension that shows the helper the windows of a Wayland
# session, put together for each generation of the shell from the one
# service and that generation's way of loading it:
# gnome-shell-extension/<generation>/windows@kelvo.app in the build tree,
# with its settings' schema compiled (the shell reads only compiled ones).

set(kelvoExtensionUuid "windows@kelvo.app")
set(extensionSource "${PROJECT_SOURCE_DIR}/gnome-shell-extension")
set(extensionBuild "${PROJECT_BINARY_DIR}/gnome-shell-extension")
find_program(GLIB_COMPILE_SCHEMAS glib-compile-schemas REQUIRED)

function(gnome_extension generation shellVersions)
  set(folder "${extensionBuild}/${generation}/${kelvoExtensionUuid}")
  file(READ "${extensionSource}/${generation}/head.js" head)
  file(READ "${extensionSource}/windows_service.js" service)
  file(READ "${extensionSource}/${generation}/tail.js" tail)
  file(WRITE "${folder}/extension.js" "${head}${service}${tail}")
  set(extensionVersion 1)
  configure_file("${extensionSource}/metadata.json.in" "${folder}/metadata.json" @ONLY)
  file(COPY "${extensionSource}/schemas" DESTINATION "${folder}")
  execute_process(COMMAND "${GLIB_COMPILE_SCHEMAS}" --strict "${folder}/schemas" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

gnome_extension(legacy "\"43\", \"44\"")
gnome_extension(modules "\"45\", \"46\", \"47\", \"48\", \"49\", \"50\"")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${extensionSource}/windows_service.js" "${extensionSource}/metadata.json.in"
  "${extensionSource}/schemas/app.kelvo.windows.gschema.xml"
  "${extensionSource}/legacy/head.js" "${extensionSource}/legacy/tail.js"
  "${extensionSource}/modules/head.js" "${extensionSource}/modules/tail.js")

# Shipped for every generation; install-gnome-extension puts the right one in
# the user's extensions, finding them from where it is itself installed.
set(extensionInstall "${CMAKE_INSTALL_DATADIR}/kelvo/gnome-shell-extension")
file(RELATIVE_PATH extensionFromScript "/prefix/${CMAKE_INSTALL_LIBEXECDIR}/kelvo" "/prefix/${extensionInstall}")
install(DIRECTORY "${extensionBuild}/" DESTINATION "${extensionInstall}")
configure_file("${extensionSource}/install-gnome-extension.in" "${PROJECT_BINARY_DIR}/install-gnome-extension" @ONLY)
install(PROGRAMS "${PROJECT_BINARY_DIR}/install-gnome-extension" DESTINATION "${CMAKE_INSTALL_LIBEXECDIR}/kelvo")
