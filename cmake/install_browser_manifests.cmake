# Run by `cmake --install`: writes each browser's manifest for the bridge,
# naming where the bridge is installed, into the system-wide directory that
# browser reads. Set by the caller: browserHost, chromeExtensionIds,
# firefoxAddonIds, bridge (relative to the prefix, or absolute) and staging
# (a scratch directory).

include("${CMAKE_CURRENT_LIST_DIR}/browser_manifests.cmake")

if(NOT IS_ABSOLUTE "${bridge}")
  set(bridge "${CMAKE_INSTALL_PREFIX}/${bridge}")
endif()
# As GNUInstallDirs places configuration: a /usr install's goes to /etc.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(configuration "/etc")
else()
  set(configuration "${CMAKE_INSTALL_PREFIX}/etc")
endif()

function(install_manifest directory allowedKey)
  browser_manifest(manifest "${browserHost}" "${bridge}" ${allowedKey} ${ARGN})
  file(WRITE "${staging}/${directory}/${browserHost}.json" "${manifest}")
  file(INSTALL "${staging}/${directory}/${browserHost}.json" DESTINATION "${directory}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

chrome_origins(origins ${chromeExtensionIds})
install_manifest("${configuration}/chromium/native-messaging-hosts" allowed_origins ${origins})
install_manifest("${configuration}/opt/chrome/native-messaging-hosts" allowed_origins ${origins})
install_manifest("${CMAKE_INSTALL_PREFIX}/lib/mozilla/native-messaging-hosts" allowed_extensions ${firefoxAddonIds})
