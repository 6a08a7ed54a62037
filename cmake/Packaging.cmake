# The Debian package of the program: `cpack` in a build made by
# scripts/package.sh. What it installs is the install() rules of src/app: the
# program, its icon, its desktop entry and its AppStream metainfo.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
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
