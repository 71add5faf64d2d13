# The Debian package: `cpack -G DEB` in a tree configured with -DCMAKE_INSTALL_PREFIX=/usr
# (scripts/package does it all and prints the .deb's path).
#
# CPack rather than a debian/ folder and dpkg-buildpackage: the install rules already say where
# every file goes, CPack packs exactly what `cmake --install` puts in place (so the package and a
# source install never differ), it runs dpkg-shlibdeps for the library dependencies, and it needs
# no debhelper tool chain or source-package layout the project would keep only for that.

# The changelog's newest entry names the version; a release bumps both together.
set(DESKLING_DEB_DIR ${PROJECT_SOURCE_DIR}/packaging/deb)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${DESKLING_DEB_DIR}/changelog)
file(STRINGS ${DESKLING_DEB_DIR}/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^deskling-host \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/deb/changelog must start with an entry for ${PROJECT_VERSION}: "
                      "${changelog_head}")
endif()

# /usr/share/doc/deskling-host: the copyright (machine-readable) and the changelog, compressed
# the Debian way (gzip -9n: no name or time stamp, so the file is reproducible).
execute_process(COMMAND gzip -9n -c INPUT_FILE ${DESKLING_DEB_DIR}/changelog
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${DESKLING_DEB_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME deskling-host)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Deskling)
set(CPACK_PACKAGE_CONTACT "Deskling Host maintainers <host@deskling.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "share this computer with the Deskling app on an iPhone or iPad")
set(CPACK_PACKAGE_DESCRIPTION
    "Deskling Host lets an iPhone or iPad running the Deskling app see and
control this computer over the local network. It advertises itself over
mDNS, pairs with a 12-character code (also offered as a QR code) from
which the TLS pre-shared key is derived, streams the main display as
JPEG frames and injects the device's pointer and keyboard input. X11,
GNOME on Wayland and wlroots compositors such as sway are supported.

The package holds the tray application and its window, the headless
host (deskling-host --headless, also as the systemd user service
deskling-host, on a private virtual display by default) and
deskling-device, a client that plays the device's part for testing a
setup.")

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_architecture
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(deb_architecture)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_architecture})
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # deskling-host_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://deskling.com/)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Library dependencies come from the binaries; what they load at run time and dpkg-shlibdeps
# cannot see is named here: the QML modules of the window, and Qt's Wayland platform plugin.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtquick-templates, qml6-module-qtquick-dialogs, qml6-module-qtqml-workerscript, qt6-wayland")
# What makes it better: discovery by name (Avahi), the pairing code in the user's keyring (a
# Secret Service), --virtual-display (Xvfb, and xrandr to make its output primary) and opening
# folders and links (xdg-open).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "avahi-daemon, gnome-keyring | kwalletmanager | keepassxc, xvfb, x11-xserver-utils, xdg-utils")

# Files under /etc are the administrator's to edit: dpkg keeps their changes on upgrade.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${DESKLING_DEB_DIR}/conffiles)

include(CPack)
