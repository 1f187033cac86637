# Cross-building for 64-bit Windows from Linux, with Debian's mingw-w64 (posix thread model:
# std::thread and Qt need it) and a Qt built for x86_64-w64-mingw32.
#
# Which Qt: TAVELIN_WINDOWS_QT (a cache variable, or the environment variable of that name), a
# Qt installation prefix holding lib/cmake/Qt6; by default qt-6.4.2-mingw-w64 in the build
# folder, where scripts/build-windows unpacks the project's prebuilt one. Qt's moc, rcc and uic
# run on the build machine: QT_HOST_PATH names the host's Qt of the same version (/usr on
# Debian 12, qt6-base-dev-tools).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Read again by each try_compile project, which only sees the variables named here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVELIN_WINDOWS_QT QT_HOST_PATH)

if(NOT TAVELIN_WINDOWS_QT AND DEFINED ENV{TAVELIN_WINDOWS_QT})
    set(TAVELIN_WINDOWS_QT "$ENV{TAVELIN_WINDOWS_QT}")
endif()
if(NOT TAVELIN_WINDOWS_QT)
    set(TAVELIN_WINDOWS_QT "${CMAKE_BINARY_DIR}/qt-6.4.2-mingw-w64")
endif()
get_filename_component(TAVELIN_WINDOWS_QT "${TAVELIN_WINDOWS_QT}" ABSOLUTE)
set(TAVELIN_WINDOWS_QT "${TAVELIN_WINDOWS_QT}" CACHE PATH "Qt for x86_64-w64-mingw32 (its prefix)")
if(NOT QT_HOST_PATH)
    set(QT_HOST_PATH /usr CACHE PATH "The build machine's Qt, of the same version (moc, rcc, uic)")
endif()

# The try_compile projects build in folders of their own, where the default is not: only the
# top project needs Qt.
get_property(in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT in_try_compile AND NOT EXISTS "${TAVELIN_WINDOWS_QT}/lib/cmake/Qt6/Qt6Config.cmake")
    message(FATAL_ERROR
        "No Qt for Windows at ${TAVELIN_WINDOWS_QT}.\n"
        "Run scripts/build-windows, which unpacks the project's one here, or name a Qt 6 built "
        "for x86_64-w64-mingw32 with -DTAVELIN_WINDOWS_QT=<its prefix>.")
endif()

# Qt's packages are found under its prefix, and only there or in the cross compiler's own
# folder; the build machine's programs (Qt's host tools among them) are found anywhere.
list(PREPEND CMAKE_FIND_ROOT_PATH "${TAVELIN_WINDOWS_QT}" /usr/x86_64-w64-mingw32)
list(PREPEND CMAKE_PREFIX_PATH "${TAVELIN_WINDOWS_QT}/lib/cmake")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
