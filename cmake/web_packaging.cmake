# The page as a Debian package of its own: `cpack -G DEB` in the web build
# (build-web/) makes kestrix-web_<version>_all.deb, the page's files
# (packaging/web-files) in share/kestrix/web. It is made from that build alone
# and holds those files every time; the package of the programs holds no page.
include(${CMAKE_CURRENT_LIST_DIR}/debian_package.cmake)

file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/web-files webFiles REGEX "^[^#]")
list(TRANSFORM webFiles PREPEND ${PROJECT_BINARY_DIR}/)
install(FILES ${webFiles} DESTINATION ${CMAKE_INSTALL_DATADIR}/kestrix/web)

kestrix_debian_package(kestrix-web ${CMAKE_INSTALL_DATADIR}/doc/kestrix-web)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE all)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time software renderer for triangle meshes, in a web browser")
set(CPACK_PACKAGE_DESCRIPTION
"The window program of kestrix as a web page, in WebAssembly: it draws a mesh
in the 3D Studio ASCII format every frame with kestrix's own rasterizers, the
same pixels as the native program, while the keyboard flies the viewer around
it, and shows the triangles per second it draws.
.
Open file:///usr/share/kestrix/web/index.html to draw on one thread; served
with cross-origin isolation, the page draws on several.")
include(CPack)
