# What "cmake --install" puts under the prefix, and the Debian package of it
# that cpack makes: the author's tools, nothing else.
#
#   PREFIX/bin/ffs                      the tool (ffs.exe in the win32 build)
#   PREFIX/share/bramble/setup.exe      the installer stub ffs build appends to
#   PREFIX/share/bramble/uninst.exe     the uninstaller a script's UNINSTALL NAME packs
#   PREFIX/share/bramble/sample/        the sample product, ready to build:
#                                       ffs build -o setup.exe PREFIX/share/bramble/sample/install.dat
#   PREFIX/share/doc/bramble/           README.md and the pages of docs/
#
# The stubs and the sample's two programs are Windows programs: the win32
# build makes them. A native build installs them from BRAMBLE_WIN32_BUILD,
# which must be built first.
include(GNUInstallDirs)

if(BRAMBLE_WIN32)
  set(bramble_windows_build ${CMAKE_BINARY_DIR})
else()
  set(BRAMBLE_WIN32_BUILD ${CMAKE_SOURCE_DIR}/build/win32 CACHE PATH
      "The win32 build whose setup.exe, uninst.exe and sample programs a native install takes")
  set(bramble_windows_build ${BRAMBLE_WIN32_BUILD})
endif()
set(bramble_stub ${bramble_windows_build}/installer/setup.exe)
set(bramble_uninstaller ${bramble_windows_build}/uninstaller/uninst.exe)
set(bramble_fixtures ${bramble_windows_build}/tests/ops/fixtures)
set(bramble_share ${CMAKE_INSTALL_DATADIR}/bramble)
set(bramble_sample ${bramble_share}/sample)

install(TARGETS ffs RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Without the stubs the installed ffs cannot build a setup program: stop
# with what to do rather than install a tool that fails later.
install(CODE "
  foreach(program \"${bramble_stub}\" \"${bramble_uninstaller}\" \"${bramble_fixtures}/argrecord.exe\"
                  \"${bramble_fixtures}/selfreg.dll\")
    if(NOT EXISTS \"\${program}\")
      message(FATAL_ERROR \"\${program} is missing: build the win32 preset first \"
                          \"(cmake --preset win32 && cmake --build --preset win32), or set BRAMBLE_WIN32_BUILD\")
    endif()
  endforeach()")
install(PROGRAMS ${bramble_stub} ${bramble_uninstaller} DESTINATION ${bramble_share})

# The sample product as one folder: the script with its texts and fonts, the
# payload beside them, the programs it names, and the generator of its script.
install(FILES
        ${CMAKE_SOURCE_DIR}/examples/install.dat
        ${CMAKE_SOURCE_DIR}/examples/welcome.txt
        ${CMAKE_SOURCE_DIR}/examples/licence.txt
        ${CMAKE_SOURCE_DIR}/examples/Comfortaa-Bold.ttf
        ${CMAKE_SOURCE_DIR}/examples/OpenSans-Regular.ttf
        ${CMAKE_SOURCE_DIR}/examples/make-install-dat.py
        DESTINATION ${bramble_sample})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/licences DESTINATION ${bramble_sample})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/payload/ DESTINATION ${bramble_sample})
install(PROGRAMS ${bramble_fixtures}/argrecord.exe ${bramble_fixtures}/selfreg.dll
        DESTINATION ${bramble_sample}/bin)
install(PROGRAMS ${bramble_uninstaller} DESTINATION ${bramble_sample})

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# cpack: a Debian package of the above, installed below /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bramble-tools)
set(CPACK_PACKAGE_VERSION 0.1.0)
set(CPACK_PACKAGE_CONTACT "Bramble developers <bramble@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ffs, the author's tool that builds Bramble setup programs")
set(CPACK_PACKAGE_DESCRIPTION "ffs checks an installation script, previews the installer's screen and \
builds the 32-bit Windows setup program (the stub setup.exe with the packed archive appended); it lists, \
extracts and verifies setup programs too. With the setup.exe and uninst.exe stubs and a sample product.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)  # the tool without the build's debugging information
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # libfreetype, libpng, libstdc++ as the binary needs them
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")  # ffs preview's font for faces no packed font carries
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wine")
include(CPack)
