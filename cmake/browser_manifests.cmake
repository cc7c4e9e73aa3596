# The browsers' native-messaging manifest for the bridge: names the bridge's
# absolute path and which extensions may start it (allowedKey is
# "allowed_origins" for Chromium-family browsers, "allowed_extensions" for
# Firefox). The names were checked when the build was configured.

set(manifestDescription "Kelvo desktop app bridge")  # also tells the manifests Kelvo wrote

function(browser_manifest out host bridge allowedKey)
  string(REPLACE "\\" "\\\\" path "${bridge}")
  string(REPLACE "\"" "\\\"" path "${path}")
  list(JOIN ARGN "\", \"" allowed)
  set(${out} "{
  \"name\": \"${host}\",
  \"description\": \"${manifestDescription}\",
  \"path\": \"${path}\",
  \"type\": \"stdio\",
  \"${allowedKey}\": [\"${allowed}\"]
}
" PARENT_SCOPE)
endfunction()

# The extension origins Chromium-family browsers name, from the extensions' ids.
function(chrome_origins out)
  list(TRANSFORM ARGN PREPEND "chrome-extension://")
  list(TRANSFORM ARGN APPEND "/")
  set(${out} "${ARGN}" PARENT_SCOPE)
endfunction()
