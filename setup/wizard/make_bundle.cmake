# Lays out the setup bundle: the program, payload/ (the application file, its size and SHA-256 record,
# the icons) and the Tcl/Tk script libraries, without the time zones, message catalogues, encodings
# and demos the wizard never uses.
# cmake -DBUNDLE= -DSETUP_EXE= -DPAYLOAD= -DAPP_EXE_NAME= -DTCL_PREFIX= -DASSETS= -P make_bundle.cmake
file(REMOVE_RECURSE ${BUNDLE})
file(MAKE_DIRECTORY ${BUNDLE}/payload ${BUNDLE}/lib)
file(COPY ${SETUP_EXE} DESTINATION ${BUNDLE})

file(COPY_FILE ${PAYLOAD} ${BUNDLE}/payload/${APP_EXE_NAME})
file(SIZE ${BUNDLE}/payload/${APP_EXE_NAME} size)
file(SHA256 ${BUNDLE}/payload/${APP_EXE_NAME} sha)
file(WRITE ${BUNDLE}/payload/payload.sha256 "${sha} ${size} ${APP_EXE_NAME}\n")
foreach(asset vellora_pdf_solution.ico vellora_logo.png vellora_icon_256.png)
  if(EXISTS ${ASSETS}/${asset})
    file(COPY ${ASSETS}/${asset} DESTINATION ${BUNDLE}/payload)
  endif()
endforeach()

file(COPY ${TCL_PREFIX}/lib/tcl8.6 DESTINATION ${BUNDLE}/lib
  PATTERN tzdata EXCLUDE PATTERN msgs EXCLUDE PATTERN encoding EXCLUDE PATTERN "*.a" EXCLUDE)
# Windows' own code pages; UTF-8 and Latin-1 are built in.
file(COPY ${TCL_PREFIX}/lib/tcl8.6/encoding DESTINATION ${BUNDLE}/lib/tcl8.6 FILES_MATCHING PATTERN "cp125*.enc")
# Tk's scripts load msgcat from Tcl's modules.
file(COPY ${TCL_PREFIX}/lib/tcl8 DESTINATION ${BUNDLE}/lib FILES_MATCHING PATTERN "msgcat-*.tm")
file(COPY ${TCL_PREFIX}/lib/tk8.6 DESTINATION ${BUNDLE}/lib
  PATTERN demos EXCLUDE PATTERN images EXCLUDE PATTERN msgs EXCLUDE)
