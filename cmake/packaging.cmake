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

# The web build whose page the tests take, and whose package (kestrix-web,
# cmake/web_packaging.cmake) install.web_package checks beside this one.
set(KESTRIX_WEB_BUILD ${PROJECT_SOURCE_DIR}/build-web CACHE PATH "The WebAssembly build that is tested")

include(${CMAKE_CURRENT_LIST_DIR}/debian_package.cmake)
install(FILES README.md LICENSE NEWS.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
kestrix_debian_package(kestrix ${CMAKE_INSTALL_DOCDIR})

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
elseif(KESTRIX_TOOLS)
    message(WARNING "help2man not found: no man pages are made or installed")
else()
    # The window program alone, as scripts/run.sh builds it, is not for installing.
    message(STATUS "help2man not found: no man pages are made or installed")
endif()

# The Debian package: `cpack -G DEB` in the build tree makes
# kestrix_<version>_<arch>.deb of the install above, with /usr as its prefix.
# The page is a package of its own, made in the web build (cmake/web_packaging.cmake).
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
set(CPACK_STRIP_FILES ON)
if(CMAKE_CROSSCOMPILING)
    # dpkg names this machine's architecture; a cross build's package is the target's.
    execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
# dpkg-shlibdeps lists the shared libraries the programs link; python3 runs
# the mesh generator of kestrix-bench --scaling, and with matplotlib the
# report page of kestrix-bench --report.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS python3)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS python3-matplotlib)
include(CPack)
