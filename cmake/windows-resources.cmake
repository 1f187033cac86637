# The Windows programs' resources: the icon Explorer, the taskbar and the zip show, the version
# information of the file's properties, and the manifest (per-monitor DPI awareness, UTF-8 as the
# process's code page, Windows 10 and 11).
#
# The icon is made from packaging/tavelin-configurateur.svg by the build: rsvg-convert (librsvg)
# renders each size, icotool (icoutils) puts them together, the largest kept as PNG.

enable_language(RC)

find_program(TAVELIN_RSVG_CONVERT rsvg-convert)
find_program(TAVELIN_ICOTOOL icotool)
if(NOT TAVELIN_RSVG_CONVERT OR NOT TAVELIN_ICOTOOL)
    message(FATAL_ERROR "The Windows icon is made with rsvg-convert (librsvg) and icotool "
        "(icoutils), not found here: on Debian or Ubuntu, apt-get install librsvg2-bin icoutils "
        "(scripts/build-windows does it); on Windows, MSYS2's librsvg and icoutils packages.")
endif()

set(tavelin_icon ${CMAKE_BINARY_DIR}/tavelin-configurateur.ico)
set(tavelin_icon_svg ${PROJECT_SOURCE_DIR}/packaging/tavelin-configurateur.svg)
set(tavelin_icon_pngs)
set(tavelin_icon_args)
foreach(size 16 20 24 32 40 48 64 256)
    set(png ${CMAKE_BINARY_DIR}/icon/${size}.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icon
        COMMAND ${TAVELIN_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${tavelin_icon_svg}
        DEPENDS ${tavelin_icon_svg} VERBATIM)
    list(APPEND tavelin_icon_pngs ${png})
    # Windows Vista and later read a PNG in an icon; the small sizes stay bitmaps, which every
    # reader of icons knows.
    if(size EQUAL 256)
        list(APPEND tavelin_icon_args --raw=${png})
    else()
        list(APPEND tavelin_icon_args ${png})
    endif()
endforeach()
add_custom_command(OUTPUT ${tavelin_icon}
    COMMAND ${TAVELIN_ICOTOOL} -c -o ${tavelin_icon} ${tavelin_icon_args}
    DEPENDS ${tavelin_icon_pngs} VERBATIM)
add_custom_target(tavelin_windows_icon DEPENDS ${tavelin_icon})

# Gives `target` (its file named `target`.exe) the resources, `description` being what Windows
# shows as the file's description.
function(tavelin_windows_resources target description)
    set(TAVELIN_RC_FILE ${target})
    set(TAVELIN_RC_DESCRIPTION ${description})
    set(TAVELIN_RC_ICON ${tavelin_icon})
    set(manifest ${PROJECT_SOURCE_DIR}/packaging/windows/tavelin.manifest)
    if(MSVC)
        # Microsoft's linker writes a manifest of its own and merges a listed one into it.
        set(TAVELIN_RC_MANIFEST_LINE "")
        target_sources(${target} PRIVATE ${manifest})
    else()
        # 1 is the program's manifest, 24 its type (RT_MANIFEST).
        set(TAVELIN_RC_MANIFEST_LINE "1 24 \"${manifest}\"")
    endif()
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/tavelin.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${tavelin_icon};${manifest}")
    add_dependencies(${target} tavelin_windows_icon)
endfunction()
