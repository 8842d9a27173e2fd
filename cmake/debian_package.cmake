# What the Debian packages share (kestrix, made by cmake/packaging.cmake, and
# kestrix-web, by cmake/web_packaging.cmake): the maintainer and homepage
# fields, the changelog and copyright in the package's documents, and the
# CPack settings common to both.
#
# The project has no mail address or web site of its own, so the defaults say
# so honestly: the address is in the .invalid domain, which can never reach
# anyone (RFC 2606), and the homepage the same. Whoever publishes packages
# names themselves: -DKESTRIX_PACKAGE_MAINTAINER="Name <address>" and
# -DKESTRIX_PACKAGE_HOMEPAGE=https://...
include(GNUInstallDirs)
set(KESTRIX_PACKAGE_MAINTAINER "The kestrix developers <maintainers@kestrix.invalid>"
    CACHE STRING "The maintainer the Debian packages and their changelogs name")
set(KESTRIX_PACKAGE_HOMEPAGE "https://kestrix.invalid/"
    CACHE STRING "The homepage the Debian packages name")

# kestrix_debian_package(NAME DOCS): CPack makes the package NAME, whose
# documents (the copyright file and the changelog) go into DOCS.
macro(kestrix_debian_package name docs)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${docs})
    # Debian wants a changelog beside the copyright file. Its one entry is the
    # project's version, dated when the build was configured (or at
    # SOURCE_DATE_EPOCH), so it never has to be edited for a release; NEWS.md
    # says what each version changed.
    string(TIMESTAMP changelogDate "%a, %d %b %Y %H:%M:%S +0000" UTC)
    set(changelogPackage ${name})
    set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${changelog} @ONLY)
    add_custom_command(OUTPUT ${changelog}.gz
                       COMMAND gzip -9nkf ${changelog}
                       DEPENDS ${changelog}
                       VERBATIM)
    add_custom_target(changelog ALL DEPENDS ${changelog}.gz)
    install(FILES ${changelog}.gz DESTINATION ${docs})

    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGE_NAME ${name})
    set(CPACK_PACKAGE_VENDOR "The kestrix developers")
    set(CPACK_PACKAGE_CONTACT ${KESTRIX_PACKAGE_MAINTAINER})
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KESTRIX_PACKAGE_MAINTAINER})
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KESTRIX_PACKAGE_HOMEPAGE})
endmacro()
