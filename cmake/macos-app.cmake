# The Mac application: DER-avedu-zer-ED.app with a complete Info.plist and its icon set, the
# command-line tool inside it (Contents/MacOS/tavelin-wifi, sharing its Qt frameworks), Qt's
# frameworks and plug-ins added by macdeployqt and everything signed when installing, and a
# disk image made by CPack's DragNDrop generator (cpack -G DragNDrop in the build folder).
#
# The Info.plist and the icon set are made on every system, so that a build anywhere checks
# them (scripts/check-macos reads the Info.plist back; the icon set is read back as it is made).

# Info.plist, from packaging/Info.plist.in: the bundle's identifier and version, the oldest
# macOS it runs on (CMAKE_OSX_DEPLOYMENT_TARGET), its category and high-resolution drawing.
set(TAVELIN_BUNDLE_EXECUTABLE DER-avedu-zer-ED)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE TAVELIN_COPYRIGHT REGEX "^Copyright" LIMIT_COUNT 1)
configure_file(${PROJECT_SOURCE_DIR}/packaging/Info.plist.in
    ${CMAKE_CURRENT_BINARY_DIR}/Info.plist @ONLY)
set_target_properties(DER-avedu-zer-ED PROPERTIES
    MACOSX_BUNDLE_INFO_PLIST ${CMAKE_CURRENT_BINARY_DIR}/Info.plist)

# The icon set, rendered from the SVG icon: with iconutil on macOS, with libicns elsewhere
# (Debian: librsvg2-bin and icnsutils, which scripts/install-deps installs). Windows builds
# skip it unless the tools are there.
set(icon_svg ${PROJECT_SOURCE_DIR}/packaging/tavelin-configurateur.svg)
set(icon_icns ${CMAKE_CURRENT_BINARY_DIR}/macos-icon/tavelin-configurateur.icns)
find_program(TAVELIN_RSVG_CONVERT rsvg-convert)
if(APPLE)
    find_program(TAVELIN_ICONUTIL iconutil)
    set(icon_tools TAVELIN_RSVG_CONVERT TAVELIN_ICONUTIL)
    set(icon_args -DICONUTIL=${TAVELIN_ICONUTIL})
else()
    find_program(TAVELIN_PNG2ICNS png2icns)
    find_program(TAVELIN_ICNS2PNG icns2png)
    set(icon_tools TAVELIN_RSVG_CONVERT TAVELIN_PNG2ICNS TAVELIN_ICNS2PNG)
    set(icon_args -DPNG2ICNS=${TAVELIN_PNG2ICNS} -DICNS2PNG=${TAVELIN_ICNS2PNG})
endif()
set(icon_tools_found TRUE)
foreach(tool ${icon_tools})
    if(NOT ${tool})
        set(icon_tools_found FALSE)
    endif()
endforeach()
if(icon_tools_found)
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/macos-icon)
    add_custom_command(OUTPUT ${icon_icns}
        COMMAND ${CMAKE_COMMAND} -DSVG=${icon_svg} -DICNS=${icon_icns}
            -DRSVG_CONVERT=${TAVELIN_RSVG_CONVERT} ${icon_args}
            -P ${PROJECT_SOURCE_DIR}/cmake/make-icns.cmake
        DEPENDS ${icon_svg} ${PROJECT_SOURCE_DIR}/cmake/make-icns.cmake
        COMMENT "Making the Mac application's icon set"
        VERBATIM)
    if(APPLE)
        target_sources(DER-avedu-zer-ED PRIVATE ${icon_icns})
        set_source_files_properties(${icon_icns} PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
    else()
        add_custom_target(macos_icon ALL DEPENDS ${icon_icns})
    endif()
elseif(WIN32)
    message(STATUS "No rsvg-convert and libicns: the Mac icon set is not made")
else()
    message(FATAL_ERROR "The Mac application's icon set needs rsvg-convert and "
        "(macOS) iconutil or (elsewhere) png2icns and icns2png: on Debian, "
        "apt-get install librsvg2-bin icnsutils (scripts/install-deps); on macOS, brew install librsvg")
endif()

if(NOT APPLE)
    return()
endif()

# Qt's frameworks and plug-ins go into the bundle when it is installed (and so into the disk
# image), the tool's too; then the whole is signed again, as changing the programs' library
# paths broke their signatures: ad hoc ("-") unless a Developer ID is named, then with the
# hardened runtime and a secure timestamp, as notarization wants.
set(TAVELIN_CODESIGN_IDENTITY "-" CACHE STRING
    "Signing identity for the Mac application: - (ad hoc) or \"Developer ID Application: ...\"")
find_program(TAVELIN_MACDEPLOYQT macdeployqt
    HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" REQUIRED)
find_program(TAVELIN_CODESIGN codesign REQUIRED)
if(TAVELIN_CODESIGN_IDENTITY STREQUAL "-")
    set(sign_options "")
else()
    set(sign_options "--options runtime --timestamp")
endif()
install(CODE "
    set(app \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/DER-avedu-zer-ED.app\")
    execute_process(COMMAND \"${TAVELIN_MACDEPLOYQT}\" \"\${app}\"
        \"-executable=\${app}/Contents/MacOS/tavelin-wifi\" -always-overwrite
        RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR \"macdeployqt could not complete \${app}\")
    endif()
    separate_arguments(options UNIX_COMMAND \"${sign_options}\")
    foreach(code \"\${app}/Contents/MacOS/tavelin-wifi\" \"\${app}\")
        execute_process(COMMAND \"${TAVELIN_CODESIGN}\" --force --deep \${options}
            --sign \"${TAVELIN_CODESIGN_IDENTITY}\" \"\${code}\" RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR \"codesign could not sign \${code}\")
        endif()
    endforeach()
    " COMPONENT configurateur)

# The disk image: the application (the tool inside it) and a link to /Applications to drop it
# on.
set(CPACK_GENERATOR DragNDrop)
set(CPACK_DMG_VOLUME_NAME "Tavelin configurateur wifi")
set(CPACK_DMG_FORMAT UDZO)
if(CMAKE_OSX_ARCHITECTURES MATCHES "arm64" AND CMAKE_OSX_ARCHITECTURES MATCHES "x86_64")
    set(dmg_arch universal)
elseif(CMAKE_OSX_ARCHITECTURES)
    set(dmg_arch ${CMAKE_OSX_ARCHITECTURES})
else()
    set(dmg_arch ${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-macos-${dmg_arch}")
