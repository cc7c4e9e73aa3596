# Registers the bridge of a build with the current user's browsers, or takes
# the registration back (action "unregister"): one manifest per browser that
# is installed, in that browser's per-user directory. A manifest there that
# Kelvo did not write is left as it is, and nothing is changed at all.
# Set by the caller: action, browserHost, chromeExtensionIds and
# firefoxAddonIds (comma-separated), bridge (absolute path).

include("${CMAKE_CURRENT_LIST_DIR}/browser_manifests.cmake")

string(REPLACE "," ";" chromeExtensionIds "${chromeExtensionIds}")
string(REPLACE "," ";" firefoxAddonIds "${firefoxAddonIds}")
set(home "$ENV{HOME}")
set(configHome "$ENV{XDG_CONFIG_HOME}")
if(configHome STREQUAL "")
  set(configHome "${home}/.config")
endif()

# A browser counts as installed when its program is on the PATH or it has a per-user directory.
function(installed out base)
  find_program(program NAMES ${ARGN} NO_CACHE)
  if(program OR IS_DIRECTORY "${base}")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

chrome_origins(origins ${chromeExtensionIds})
set(browsers)
installed(found "${configHome}/chromium" chromium chromium-browser)
if(found)
  list(APPEND browsers chromium)
  set(chromium_directory "${configHome}/chromium/NativeMessagingHosts")
  browser_manifest(chromium_manifest "${browserHost}" "${bridge}" allowed_origins ${origins})
endif()
installed(found "${configHome}/google-chrome" google-chrome google-chrome-stable)
if(found)
  list(APPEND browsers chrome)
  set(chrome_directory "${configHome}/google-chrome/NativeMessagingHosts")
  browser_manifest(chrome_manifest "${browserHost}" "${bridge}" allowed_origins ${origins})
endif()
installed(found "${home}/.mozilla" firefox firefox-esr)
if(found)
  list(APPEND browsers firefox)
  set(firefox_directory "${home}/.mozilla/native-messaging-hosts")
  browser_manifest(firefox_manifest "${browserHost}" "${bridge}" allowed_extensions ${firefoxAddonIds})
endif()
if(NOT browsers)
  message(FATAL_ERROR "no Chromium, Google Chrome or Firefox found for this user")
endif()

# Every manifest is checked before any is changed.
foreach(browser IN LISTS browsers)
  set(file "${${browser}_directory}/${browserHost}.json")
  if(EXISTS "${file}")
    file(READ "${file}" text)
    string(JSON description ERROR_VARIABLE unreadable GET "${text}" description)
    if(unreadable OR NOT description STREQUAL manifestDescription)
      message(FATAL_ERROR "${file} was not written by Kelvo; nothing was changed")
    endif()
  endif()
endforeach()

foreach(browser IN LISTS browsers)
  set(file "${${browser}_directory}/${browserHost}.json")
  if(action STREQUAL "unregister")
    file(REMOVE "${file}")
    message(STATUS "removed ${file}")
  else()
    file(WRITE "${file}" "${${browser}_manifest}")
    message(STATUS "wrote ${file}")
  endif()
endforeach()
