# The page's generated texts, run by web/CMakeLists.txt (cmake -P) in two steps:
#   STEP=texts   index.html, the start screen's lines and the web app manifest, from the templates
#                in SOURCE: the credits (FACTS/credits.txt, from the picture generator), the show's
#                length (the last frame of FACTS/frames.csv), the version, the sizes of the files
#                the page loads (PROGRAM, DATA) and, when PUBLIC_URL is set, the absolute addresses
#                link previews want
#   STEP=worker  service-worker.js: the files in FILES (comma-separated names in PAGE) and a cache
#                named after the version and a digest of those files, so that a new release, or a
#                rebuilt one, replaces what a browser keeps

if(STEP STREQUAL "texts")
  # Credits: "code Quillfen" and so on, one role a line.
  file(STRINGS ${FACTS}/credits.txt credit_lines)
  foreach(line ${credit_lines})
    if(line MATCHES "^(code|music|graphics) (.+)$")
      string(TOUPPER ${CMAKE_MATCH_1} role)
      set(VOREX_${role} "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  if(NOT VOREX_CODE OR NOT VOREX_MUSIC OR NOT VOREX_GRAPHICS)
    message(FATAL_ERROR "${FACTS}/credits.txt does not name code, music and graphics")
  endif()

  # The length: the show time of the last frame, from the report to the closing lines' screen.
  file(STRINGS ${FACTS}/frames.csv rows)
  list(GET rows -1 last)
  string(REPLACE "," ";" last "${last}")
  list(GET last 1 last_ms)
  if(NOT last_ms MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${FACTS}/frames.csv has no frames")
  endif()
  math(EXPR seconds "(${last_ms} + 500) / 1000")
  math(EXPR minutes "${seconds} / 60")
  math(EXPR seconds "${seconds} % 60")
  if(seconds LESS 10)
    set(seconds "0${seconds}")
  endif()
  set(VOREX_LENGTH "${minutes}:${seconds}")
  set(VOREX_VERSION ${VERSION})

  # What the loading bar counts: the program and the data files, in bytes.
  set(VOREX_FILE_SIZES "")
  foreach(file ${PROGRAM}/vorex.js ${PROGRAM}/vorex.wasm ${DATA}/vxpart1.xm ${DATA}/vxpart2.xm ${DATA}/vorex.flb)
    get_filename_component(name ${file} NAME)
    file(SIZE ${file} size)
    if(VOREX_FILE_SIZES)
      string(APPEND VOREX_FILE_SIZES ", ")
    endif()
    string(APPEND VOREX_FILE_SIZES "\"${name}\": ${size}")
  endforeach()

  set(VOREX_DESCRIPTION
      "A real-time demo in the 1990s PC demo tradition: a breathing lens, rippling water and a twisting tunnel in step with tracker music, ${VOREX_LENGTH}. Code ${VOREX_CODE}, music ${VOREX_MUSIC}, graphics ${VOREX_GRAPHICS}.")

  # Open Graph and the large card want absolute addresses: only with PUBLIC_URL.
  set(VOREX_ADDRESSES "")
  if(PUBLIC_URL)
    string(REGEX REPLACE "/+$" "" base "${PUBLIC_URL}")
    string(CONCAT VOREX_ADDRESSES
           "<meta property=\"og:url\" content=\"${base}/\">\n"
           "<meta property=\"og:image\" content=\"${base}/preview.png\">\n"
           "<meta name=\"twitter:image\" content=\"${base}/preview.png\">\n"
           "<link rel=\"canonical\" href=\"${base}/\">\n")
  endif()

  configure_file(${SOURCE}/index.html.in ${PAGE}/index.html @ONLY)
  configure_file(${SOURCE}/manifest.webmanifest.in ${PAGE}/manifest.webmanifest @ONLY)
  configure_file(${SOURCE}/start-screen.txt.in ${FACTS}/start-screen.txt @ONLY)

elseif(STEP STREQUAL "worker")
  string(REPLACE "," ";" names "${FILES}")
  list(SORT names)
  set(listing "")
  set(VOREX_FILES "")
  foreach(name ${names})
    file(SHA256 ${PAGE}/${name} hash)
    string(APPEND listing "${name} ${hash}\n")
    string(APPEND VOREX_FILES "  '${name}',\n")
  endforeach()
  string(SHA256 digest "${listing}")
  string(SUBSTRING ${digest} 0 12 digest)
  set(VOREX_CACHE "vorex-${VERSION}-${digest}")
  configure_file(${SOURCE}/service-worker.js.in ${PAGE}/service-worker.js @ONLY)

else()
  message(FATAL_ERROR "page.cmake: STEP is texts or worker")
endif()
