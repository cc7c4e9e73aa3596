# Run by `cmake --install`: writes each browser's native-messaging manifest
# for the bridge, naming where the bridge is installed, into the system-wide
# directory that browser reads. Set by the caller: browserHost,
# chromeExtensionIds, firefoxAddonIds, bridge (relative to the prefix, or
# absolute) and staging (a scratch directory).

if(NOT IS_ABSOLUTE "${bridge}")
  set(bridge "${CMAKE_INSTALL_PREFIX}/${bridge}")
endif()
# As GNUInstallDirs places configuration: a /usr install's goes to /etc.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(configuration "/etc")
else()
  set(configuration "${CMAKE_INSTALL_PREFIX}/etc")
endif()

function(quoted_list out)
  list(JOIN ARGN "\", \"" joined)
  set(${out} "[\"${joined}\"]" PARENT_SCOPE)
endfunction()

function(write_manifest directory allowedKey)
  string(REPLACE "\\" "\\\\" path "${bridge}")
  string(REPLACE "\"" "\\\"" path "${path}")
  quoted_list(allowed ${ARGN})
  file(MAKE_DIRECTORY "${staging}/${directory}")
  file(WRITE "${staging}/${directory}/${browserHost}.json" "{
  \"name\": \"${browserHost}\",
  \"description\": \"Kelvo desktop app bridge\",
  \"path\": \"${path}\",
  \"type\": \"stdio\",
  \"${allowedKey}\": ${allowed}
}
")
  file(INSTALL "${staging}/${directory}/${browserHost}.json" DESTINATION "${directory}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

list(TRANSFORM chromeExtensionIds PREPEND "chrome-extension://" OUTPUT_VARIABLE chromeOrigins)
list(TRANSFORM chromeOrigins APPEND "/")
write_manifest("${configuration}/chromium/native-messaging-hosts" allowed_origins ${chromeOrigins})
write_manifest("${configuration}/opt/chrome/native-messaging-hosts" allowed_origins ${chromeOrigins})
write_manifest("${CMAKE_INSTALL_PREFIX}/lib/mozilla/native-messaging-hosts" allowed_extensions ${firefoxAddonIds})
