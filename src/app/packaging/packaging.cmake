# The application as people install it: the icon rendered from its SVG, the
# macOS bundle's Info.plist, install rules, and CPack (a Debian package on
# Linux, a disk image on macOS). Included by src/app, where the executable is.
include(GNUInstallDirs)

set(icon_svg ${PROJECT_SOURCE_DIR}/src/app/icons/android-tarnwick.svg)
set(icon_out ${CMAKE_CURRENT_BINARY_DIR}/icons)

# A host tool of our own, so the same rendering serves Linux and macOS.
add_executable(tarnwick-render-icon ${PROJECT_SOURCE_DIR}/tools/icon/render_icon.cpp)
target_link_libraries(tarnwick-render-icon PRIVATE Qt6::Gui Qt6::Svg)

# The window icon at run time.
qt_add_resources(android-tarnwick app_icon PREFIX /icons BASE ${PROJECT_SOURCE_DIR}/src/app/icons FILES ${icon_svg})

if(APPLE)
    # iconutil wants these names and sizes in a folder ending in .iconset.
    set(iconset ${icon_out}/android-tarnwick.iconset)
    set(targets)
    foreach(size 16 32 128 256 512)
        math(EXPR double "${size} * 2")
        list(APPEND targets ${size}:${iconset}/icon_${size}x${size}.png ${double}:${iconset}/icon_${size}x${size}@2x.png)
    endforeach()
    set(icns ${icon_out}/android-tarnwick.icns)
    add_custom_command(OUTPUT ${icns}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${iconset}
        COMMAND tarnwick-render-icon ${icon_svg} ${targets}
        COMMAND iconutil -c icns -o ${icns} ${iconset}
        DEPENDS ${icon_svg} tarnwick-render-icon
        COMMENT "Rendering the application icon")
    set_source_files_properties(${icns} PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
    target_sources(android-tarnwick PRIVATE ${icns})

    set(TARNWICK_EXECUTABLE_NAME android-tarnwick)
    set(TARNWICK_BUNDLE_IDENTIFIER app.tarnwick.AndroidTarnwick)
    if(CMAKE_OSX_DEPLOYMENT_TARGET)
        set(TARNWICK_MACOS_MINIMUM ${CMAKE_OSX_DEPLOYMENT_TARGET})
    else()
        set(TARNWICK_MACOS_MINIMUM 12.0)
    endif()
    configure_file(${CMAKE_CURRENT_LIST_DIR}/Info.plist.in ${CMAKE_CURRENT_BINARY_DIR}/Info.plist @ONLY)
    set_target_properties(android-tarnwick PROPERTIES
        MACOSX_BUNDLE_INFO_PLIST ${CMAKE_CURRENT_BINARY_DIR}/Info.plist)
    install(TARGETS android-tarnwick BUNDLE DESTINATION .)
else()
    set(sizes 16 24 32 48 64 128 256 512)
    set(targets)
    set(pngs)
    foreach(size IN LISTS sizes)
        set(png ${icon_out}/hicolor/${size}x${size}/apps/android-tarnwick.png)
        list(APPEND targets ${size}:${png})
        list(APPEND pngs ${png})
        install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    set(make_dirs)
    foreach(png IN LISTS pngs)
        get_filename_component(dir ${png} DIRECTORY)
        list(APPEND make_dirs ${dir})
    endforeach()
    add_custom_command(OUTPUT ${pngs}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${make_dirs}
        COMMAND tarnwick-render-icon ${icon_svg} ${targets}
        DEPENDS ${icon_svg} tarnwick-render-icon
        COMMENT "Rendering the application icon")
    add_custom_target(tarnwick-icons ALL DEPENDS ${pngs})
    add_dependencies(android-tarnwick tarnwick-icons)

    install(TARGETS android-tarnwick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/android-tarnwick.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()

set(CPACK_PACKAGE_NAME android-tarnwick)
set(CPACK_PACKAGE_VENDOR Tarnwick)
set(CPACK_PACKAGE_CONTACT "Android Tarnwick developers <developers@tarnwick.app>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "File manager for Android phones, over adb or the companion app")
set(CPACK_PACKAGE_DESCRIPTION "Two panes, a computer folder and a phone folder, with copy and move in both
directions, a size check of every copy and an app-managed trash. Reaches phones
through adb (USB and wireless debugging) or through the Tarnwick companion app.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

set(CPACK_DEBIAN_PACKAGE_RELEASE ${TARNWICK_BUILD_NUMBER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so the library scan cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtquick-dialogs, qml6-module-qtqml-workerscript, qml6-module-qtqml-models, qml6-module-qt-labs-platform, libqt6sql6-sqlite, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS adb)

set(CPACK_DMG_VOLUME_NAME "Android Tarnwick")
if(APPLE)
    set(CPACK_PACKAGE_ICON ${icns})
    set(CPACK_GENERATOR DragNDrop)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
include(CPack)
