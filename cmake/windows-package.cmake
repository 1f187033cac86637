# The Windows zip: the two programs with everything they load beside them, so that the folder
# unpacked anywhere runs with nothing else installed. windeployqt, which does this on Windows,
# does not run elsewhere: the files are named here and copied by install rules, in the
# component "configurateur" that CPack packs.
#
#   <zip>/DER-avedu-zer-ED.exe, tavelin-wifi.exe
#        Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll, Qt6SerialPort.dll
#        platforms/qwindows.dll   the windows platform: the window program starts only with it
#        styles/qwindowsvistastyle.dll   the native look of buttons, lists and fields
#        libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll   (mingw-w64 builds)
#        vcruntime140.dll, msvcp140.dll...   (MSVC builds)
#        LICENSE.txt

foreach(module Core Gui Widgets SerialPort)
    install(FILES $<TARGET_FILE:Qt6::${module}> COMPONENT configurateur DESTINATION .)
endforeach()
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> COMPONENT configurateur
    DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> COMPONENT configurateur
    DESTINATION styles)
install(FILES LICENSE COMPONENT configurateur RENAME LICENSE.txt DESTINATION .)

# The GNU C++ runtime and its threads, as the compiler finds them for linking; stripped of their
# debugging symbols (libstdc++ shrinks from 23 MB to 2 MB) into the build folder.
if(MINGW)
    foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
            OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
            message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not find ${dll}, which the programs "
                "load: the zip would not start")
        endif()
        set(stripped ${CMAKE_CURRENT_BINARY_DIR}/runtime/${dll})
        file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/runtime)
        execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${stripped} ${path}
            RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "${CMAKE_STRIP} could not strip ${path}")
        endif()
        install(FILES ${stripped} COMPONENT configurateur DESTINATION .)
    endforeach()
endif()

# An MSVC build: the compiler's runtime (vcruntime140.dll, msvcp140.dll...), from the compiler's
# redistributable folder.
if(MSVC)
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_COMPONENT configurateur)
    include(InstallRequiredSystemLibraries)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
# Everything in one folder of the zip, named as the zip.
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows-x64")
