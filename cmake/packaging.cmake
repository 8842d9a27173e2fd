# Installing and packaging: where `cmake --install` puts the programs, the
# data they read at run time, the documents and the man pages, and the Debian
# package that CPack makes of the same install.
include(GNUInstallDirs)

set(kestrixPrograms kestrix kestrix-bench kestrix-frame kestrix-convert)
foreach(program IN LISTS kestrixPrograms)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()

# Read by the installed programs from PREFIX/share/kestrix (tools/bench/data_paths.cpp).
install(FILES assets/sample.asc DESTINATION ${CMAKE_INSTALL_DATADIR}/kestrix)
install(PROGRAMS scripts/make_mesh_family.py tools/bench/bench_report.py DESTINATION ${CMAKE_INSTALL_DATADIR}/kestrix)

# The page of the WebAssembly build, where scripts/build-web.sh has made it:
# it opens from file:///usr/share/kestrix/web/index.html on one thread, and
# served with cross-origin isolation on threads.
set(KESTRIX_WEB_BUILD ${PROJECT_SOURCE_DIR}/build-web CACHE PATH "The WebAssembly build that is installed and tested")
set(kestrixWebFiles index.html kestrix.js kestrix-threads.js kestrix-threads.wasm kestrix-threads.worker.js)
list(TRANSFORM kestrixWebFiles PREPEND ${KESTRIX_WEB_BUILD}/)
install(FILES ${kestrixWebFiles} DESTINATION ${CMAKE_INSTALL_DATADIR}/kestrix/web OPTIONAL)

set(KESTRIX_PACKAGE_MAINTAINER "The kestrix developers <kestrix@example.org>"
    CACHE STRING "The maintainer the Debian package and its changelog name")

install(FILES README.md LICENSE packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian wants a changelog beside the copyright file. Its one entry is the
# project's version, dated when the build was configured (or at
# SOURCE_DATE_EPOCH), so it never has to be edited for a release.
string(TIMESTAMP changelogDate "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog)
configure_file(packaging/changelog.in ${changelog} @ONLY)
add_custom_command(OUTPUT ${changelog}.gz
                   COMMAND gzip -9nkf ${changelog}
                   DEPENDS ${changelog}
                   VERBATIM)
add_custom_target(changelog ALL DEPENDS ${changelog}.gz)
install(FILES ${changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Man pages: help2man runs each program's --help and adds the sections of
# man/<program>.h2m and man/common.h2m, so a page follows its program. The
# version is the project's, given as it is rather than asked of the program,
# which is the same number. The locale keeps the help's UTF-8 text (such as
# "÷") as it is, where the build's own locale would turn it into "??".
find_program(HELP2MAN help2man)
if(HELP2MAN)
    set(manPages)
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man)
    foreach(program IN LISTS kestrixPrograms)
        if(NOT TARGET ${program})
            continue()
        endif()
        set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
        kestrix_program_path(programPath ${program})
        # The tools share how they write their outputs: man/tools.h2m.
        set(shared ${PROJECT_SOURCE_DIR}/man/common.h2m)
        if(NOT program STREQUAL "kestrix")
            list(PREPEND shared ${PROJECT_SOURCE_DIR}/man/tools.h2m)
        endif()
        list(TRANSFORM shared PREPEND "--include=" OUTPUT_VARIABLE sharedIncludes)
        add_custom_command(
            OUTPUT ${page}.gz
            COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 --locale=C.UTF-8
                    --version-string=${PROJECT_VERSION} "--source=kestrix ${PROJECT_VERSION}"
                    --include=${PROJECT_SOURCE_DIR}/man/${program}.h2m ${sharedIncludes}
                    --output=${page} ${programPath}
            COMMAND gzip -9nkf ${page}
            DEPENDS ${program} ${PROJECT_SOURCE_DIR}/man/${program}.h2m ${shared}
            COMMENT "Making the man page of ${program}"
            VERBATIM)
        list(APPEND manPages ${page}.gz)
    endforeach()
    add_custom_target(man ALL DEPENDS ${manPages})
    install(FILES ${manPages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
    message(WARNING "help2man not found: no man pages are made or installed")
endif()

# The Debian package: `cpack -G DEB` in the build tree makes
# kestrix_<version>_<arch>.deb of the install above, with /usr as its prefix.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrix)
set(CPACK_PACKAGE_VENDOR "The kestrix developers")
set(CPACK_PACKAGE_CONTACT ${KESTRIX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time software renderer and benchmark for triangle meshes")
set(CPACK_PACKAGE_DESCRIPTION
"kestrix reads a mesh in the 3D Studio ASCII format, opens a 640x480 window
with 8-bit palette pixels and draws the mesh every frame with its own
rasterizers (points, antialiased and depth-cued wireframes, flat and Gouraud
fills, a z-buffer) while the keyboard flies the viewer around it. On exit it
reports the triangles per second it drew.
.
The package also holds kestrix-bench, which draws the same frames headless
and prints repeatable speed figures, kestrix-frame, which writes one frame
as an image, and kestrix-convert, which turns meshes of other formats (OBJ,
PLY, STL, glTF and many more) into kestrix meshes.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(CMAKE_CROSSCOMPILING)
    # dpkg names this machine's architecture; a cross build's package is the target's.
    execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KESTRIX_PACKAGE_MAINTAINER})
# dpkg-shlibdeps lists the shared libraries the programs link; python3 runs
# the mesh generator of kestrix-bench --scaling, and with matplotlib the
# report page of kestrix-bench --report.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS python3)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS python3-matplotlib)
include(CPack)
