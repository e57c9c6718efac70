# The Debian package (scripts/package runs CPack with this): what `cmake --install` puts into
# /usr, the shared libraries' packages found by dpkg-shlibdeps, and what no library scan can
# find — Qt's QML modules, the fonts and the icon font Orivox loads at run time.
include(GNUInstallDirs)

set(ORIVOX_MAINTAINER "Orivox maintainers <maintainers@orivox.app>"
    CACHE STRING "The Maintainer field of the Debian package")

# The package's own documentation files, as Debian's policy wants them.
install(FILES ${PROJECT_SOURCE_DIR}/data/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orivox)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
    COMMAND ${GZIP_PROGRAM} -9n -c ${PROJECT_SOURCE_DIR}/data/changelog
        > ${PROJECT_BINARY_DIR}/changelog.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/data/changelog)
add_custom_target(orivox_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orivox)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orivox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Orivox developers")
set(CPACK_PACKAGE_CONTACT "${ORIVOX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORIVOX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "push-to-talk dictation into any application")
# CPack puts the summary above this as the synopsis line.
set(CPACK_PACKAGE_DESCRIPTION "Press a shortcut, speak, and Orivox types what you said at the cursor of
the application in front: an editor, a browser, a chat or a terminal.
Speech is transcribed by Deepgram's streaming service with your own API
key, kept in the system keyring. An optional intent check restates the
dictation as a goal and requirements before anything is pasted.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://orivox.app)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qml6-module-qtquick, qml6-module-qtqml, qml6-module-qtqml-models, qml6-module-qtqml-workerscript, qml6-module-qtquick-window, qml6-module-qtquick-templates, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-shapes, qml6-module-qt5compat-graphicaleffects, fonts-inter, fonts-dejavu-core, fonts-quicksand, fonts-material-design-icons-iconfont")
# The keyring that keeps the API key, the audio server and the tray are the desktop's; on a
# desktop without them Orivox says what is missing.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager | keepassxc, pulseaudio | pipewire-pulse")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Directories in the package 0755, whatever the umask of whoever builds it.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
