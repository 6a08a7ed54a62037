# The Debian package of the program: `cpack` in a build made by
# scripts/package.sh. What it installs is the install() rules of src/app (the
# program, its icon, its desktop entry and its AppStream metainfo) and those
# below: the Debian changelog and copyright, the manual page, lintian's
# overrides and the extra CA.
include(GNUInstallDirs)

# The package's revision comes from packaging/changelog, whose newest entry
# must be this version, so that the two never disagree.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog orvu_changelog_head LIMIT_COUNT 1)
if(NOT orvu_changelog_head MATCHES "^orvu \\(([^)-]+)-([^)]+)\\) ")
    message(FATAL_ERROR "packaging/changelog does not start with an entry \"orvu (VERSION-REVISION)\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "packaging/changelog's newest entry is ${CMAKE_MATCH_1}, the project ${PROJECT_VERSION}")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_2})

# Compressed as Debian wants them (gzip -9), without a name or a time stamp in
# the header (-n), so that the same sources give the same package.
set(orvu_packaging_out ${PROJECT_BINARY_DIR}/packaging)
add_custom_command(OUTPUT ${orvu_packaging_out}/changelog.Debian.gz ${orvu_packaging_out}/orvu.1.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog
        ${orvu_packaging_out}/changelog.Debian
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/orvu.1 ${orvu_packaging_out}/orvu.1
    COMMAND gzip -9nf ${orvu_packaging_out}/changelog.Debian ${orvu_packaging_out}/orvu.1
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_SOURCE_DIR}/packaging/orvu.1
    VERBATIM)
add_custom_target(orvu_package_docs ALL
    DEPENDS ${orvu_packaging_out}/changelog.Debian.gz ${orvu_packaging_out}/orvu.1.gz)
install(FILES ${orvu_packaging_out}/changelog.Debian.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvu)
install(FILES ${orvu_packaging_out}/orvu.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME orvu)
if(ORVU_PACKAGE_BUILD AND EXTRA_CA_FILE)
    install(FILES ${EXTRA_CA_FILE} DESTINATION ${ORVU_EXTRA_CA_DESTINATION} RENAME ${ORVU_EXTRA_CA_NAME})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${ORVU_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Orvu maintainers <orvu@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "novel finder and downloader for three resource sites")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Orvu小说下载器 finds novels on three resource sites by title or author,\n\
lists a book's download links and downloads its text, showing progress and\n\
how each download ended.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # orvu_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION web)
# The libraries come from the binary itself (dpkg-shlibdeps; the browser
# engine's helper process comes with its library's entry). Qt's Chinese
# translations are files it loads by name, which no library names.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
include(CPack)
