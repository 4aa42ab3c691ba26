# SPDX-License-Identifier: GPL-3.0-or-later
# `cpack` (or `make package` at the top) builds a Debian package of what the install
# rules put in place; its dependencies come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "Brindlecote Software")
set(CPACK_PACKAGE_CONTACT "Brindlecote Software <quorvel-support@brindlecote.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "count the pages of PDF files in bulk")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorvel counts the pages of thousands of PDF files at once, in a desktop window\n"
    "(quorvel) or on the command line (quorvel-count). The PDF parser runs in separate\n"
    "processes, so a broken or hostile file costs that one file, never the program.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.brindlecote.example/quorvel/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Links and the bug-report mail open through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
include(CPack)
