# Addresses of the online services, fixed for a build (not user settings).
#
# TORVELIN_SERVICE_BASE_ADDRESS: "https://" and the web service's host name, no trailing "/".
# TORVELIN_TRUSTED_DOMAIN: the lower-case host whose pages (and sub-domains) links from the service
#   may open. Both default to the reserved name "torvelin.invalid", which never resolves: until the
#   product's addresses are known a build sends nothing anywhere.
# TORVELIN_FEEDBACK_WEBHOOK_URL: the chat webhook for beta feedback, token included. It is a secret
#   and never written into a committed file: give it at configure time only (-D... or the
#   environment variable of the same name). Empty (the default): feedback is not sent. A binary
#   built with it carries the token where anyone holding the binary can read it.
# TORVELIN_SUPPORT_EMAIL: the address failure messages ask users to write to.
# TORVELIN_FOLLOW_HANDLE: the social handle the follow button shows, with its "@".
# TORVELIN_FOLLOW_LINK: the https address of that profile. Empty (the default): the follow button
#   is shown disabled and opens nothing.
set(TORVELIN_SERVICE_BASE_ADDRESS "https://torvelin.invalid" CACHE STRING
  "Base address of the web service: https:// and the host name, no trailing slash")
set(TORVELIN_TRUSTED_DOMAIN "torvelin.invalid" CACHE STRING
  "Lower-case host name whose links (and those of its sub-domains) are trusted")
set(TORVELIN_FEEDBACK_WEBHOOK_URL "$ENV{TORVELIN_FEEDBACK_WEBHOOK_URL}" CACHE STRING
  "Beta feedback webhook address (secret; configure time only; empty: no feedback is sent)")
mark_as_advanced(TORVELIN_FEEDBACK_WEBHOOK_URL)
set(TORVELIN_SUPPORT_EMAIL "support@torvelin.invalid" CACHE STRING "Support e-mail address named by failure messages")
set(TORVELIN_FOLLOW_HANDLE "@torvelin" CACHE STRING "Social handle shown by the follow button, with its @")
set(TORVELIN_FOLLOW_LINK "" CACHE STRING "https:// address of the followed profile (empty: the button opens nothing)")

if(NOT TORVELIN_SERVICE_BASE_ADDRESS MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?$")
  message(FATAL_ERROR "TORVELIN_SERVICE_BASE_ADDRESS must be https:// and a host name (optional port), no path: '${TORVELIN_SERVICE_BASE_ADDRESS}'")
endif()
if(NOT TORVELIN_TRUSTED_DOMAIN MATCHES "^[a-z0-9-]+(\\.[a-z0-9-]+)+$")
  message(FATAL_ERROR "TORVELIN_TRUSTED_DOMAIN must be a lower-case host name: '${TORVELIN_TRUSTED_DOMAIN}'")
endif()
if(NOT TORVELIN_FEEDBACK_WEBHOOK_URL STREQUAL ""
   AND NOT TORVELIN_FEEDBACK_WEBHOOK_URL MATCHES "^https://[A-Za-z0-9._~:/?=&%-]+$")
  message(FATAL_ERROR "TORVELIN_FEEDBACK_WEBHOOK_URL must be an https:// address of letters, digits and ._~:/?=&%-")
endif()

if(NOT TORVELIN_SUPPORT_EMAIL MATCHES "^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+$")
  message(FATAL_ERROR "TORVELIN_SUPPORT_EMAIL must be an e-mail address: '${TORVELIN_SUPPORT_EMAIL}'")
endif()
if(NOT TORVELIN_FOLLOW_HANDLE MATCHES "^@[A-Za-z0-9._]+$")
  message(FATAL_ERROR "TORVELIN_FOLLOW_HANDLE must be @ followed by letters, digits, . or _: '${TORVELIN_FOLLOW_HANDLE}'")
endif()
if(NOT TORVELIN_FOLLOW_LINK STREQUAL ""
   AND NOT TORVELIN_FOLLOW_LINK MATCHES "^https://[A-Za-z0-9._~:/?=&%-]+$")
  # The URI characters that pass unquoted through the compiler's command line and CMake's lists.
  message(FATAL_ERROR "TORVELIN_FOLLOW_LINK must be an https:// address of letters, digits and ._~:/?=&%-: '${TORVELIN_FOLLOW_LINK}'")
endif()

# Only the one source that reads them sees the values (so the webhook token sits in that object
# file alone, and changing an address rebuilds one file).
set_property(SOURCE ${CMAKE_SOURCE_DIR}/online/WebService.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "TORVELIN_SERVICE_BASE_ADDRESS=\"${TORVELIN_SERVICE_BASE_ADDRESS}\""
  "TORVELIN_TRUSTED_DOMAIN=\"${TORVELIN_TRUSTED_DOMAIN}\""
  "TORVELIN_FEEDBACK_WEBHOOK_URL=\"${TORVELIN_FEEDBACK_WEBHOOK_URL}\""
  "TORVELIN_SUPPORT_EMAIL=\"${TORVELIN_SUPPORT_EMAIL}\""
  "TORVELIN_FOLLOW_HANDLE=\"${TORVELIN_FOLLOW_HANDLE}\""
  "TORVELIN_FOLLOW_LINK=\"${TORVELIN_FOLLOW_LINK}\"")

# The video maker's share buttons open these services' upload pages (host names, no scheme).
set(TORVELIN_INSTAGRAM_HOST "www.instagram.com" CACHE STRING "Host of the Instagram page the share button opens")
set(TORVELIN_TIKTOK_HOST "www.tiktok.com" CACHE STRING "Host of the TikTok upload page the share button opens")
set(TORVELIN_YOUTUBE_HOST "www.youtube.com" CACHE STRING "Host of the YouTube upload page the share button opens")
foreach(host TORVELIN_INSTAGRAM_HOST TORVELIN_TIKTOK_HOST TORVELIN_YOUTUBE_HOST)
  if(NOT ${host} MATCHES "^[a-z0-9-]+(\\.[a-z0-9-]+)+$")
    message(FATAL_ERROR "${host} must be a lower-case host name: '${${host}}'")
  endif()
endforeach()
set_property(SOURCE ${CMAKE_SOURCE_DIR}/video/VideoPanel.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "TORVELIN_INSTAGRAM_HOST=\"${TORVELIN_INSTAGRAM_HOST}\""
  "TORVELIN_TIKTOK_HOST=\"${TORVELIN_TIKTOK_HOST}\""
  "TORVELIN_YOUTUBE_HOST=\"${TORVELIN_YOUTUBE_HOST}\"")
