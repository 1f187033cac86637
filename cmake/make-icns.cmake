# Makes the Mac application's icon set from the SVG icon, and checks that it reads back whole:
#   cmake -DSVG=<icon.svg> -DICNS=<out.icns> -DRSVG_CONVERT=<rsvg-convert>
#         [-DICONUTIL=<iconutil> | -DPNG2ICNS=<png2icns> -DICNS2PNG=<icns2png>] -P make-icns.cmake
# macOS makes it with its own iconutil; elsewhere libicns's png2icns does, and icns2png lists it.

set(sizes 16 32 64 128 256 512 1024)
get_filename_component(work ${ICNS} DIRECTORY)
set(iconset ${work}/tavelin-configurateur.iconset)
file(REMOVE_RECURSE ${iconset})
file(MAKE_DIRECTORY ${iconset})

foreach(size ${sizes})
    execute_process(COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${iconset}/${size}.png ${SVG}
        RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${RSVG_CONVERT} could not render ${SVG} at ${size} px")
    endif()
endforeach()

file(REMOVE ${ICNS})
if(ICONUTIL)
    # iconutil's names: icon_<points>x<points>[@2x].png.
    foreach(points 16 32 128 256 512)
        math(EXPR double "${points} * 2")
        file(COPY_FILE ${iconset}/${points}.png ${iconset}/icon_${points}x${points}.png)
        file(COPY_FILE ${iconset}/${double}.png ${iconset}/icon_${points}x${points}@2x.png)
    endforeach()
    file(REMOVE ${iconset}/16.png ${iconset}/32.png ${iconset}/64.png ${iconset}/128.png
        ${iconset}/256.png ${iconset}/512.png ${iconset}/1024.png)
    execute_process(COMMAND ${ICONUTIL} -c icns -o ${ICNS} ${iconset} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "iconutil could not make ${ICNS}")
    endif()
    # Read back: an icon set iconutil cannot unpack is no icon set.
    file(REMOVE_RECURSE ${work}/check.iconset)
    execute_process(COMMAND ${ICONUTIL} -c iconset -o ${work}/check.iconset ${ICNS}
        RESULT_VARIABLE failed)
    file(GLOB unpacked ${work}/check.iconset/*.png)
    list(LENGTH unpacked count)
    if(failed OR count LESS 10)
        message(FATAL_ERROR "${ICNS} does not read back as a whole icon set")
    endif()
else()
    # png2icns takes one PNG for each of its sizes (64 px has no type of its own).
    set(pngs)
    foreach(size 16 32 128 256 512 1024)
        list(APPEND pngs ${iconset}/${size}.png)
    endforeach()
    execute_process(COMMAND ${PNG2ICNS} ${ICNS} ${pngs} RESULT_VARIABLE failed OUTPUT_QUIET)
    if(failed)
        message(FATAL_ERROR "png2icns could not make ${ICNS}")
    endif()
    execute_process(COMMAND ${ICNS2PNG} -l ${ICNS} RESULT_VARIABLE failed
        OUTPUT_VARIABLE listing ERROR_VARIABLE listing)
    if(failed)
        message(FATAL_ERROR "${ICNS} does not read back as an icon set:\n${listing}")
    endif()
    foreach(element "'is32' 16x16" "'il32' 32x32" "'it32' 128x128" "'ic08' 256x256"
                    "'ic09' 512x512" "'ic10' 1024x1024")
        string(FIND "${listing}" "${element}" at)
        if(at LESS 0)
            message(FATAL_ERROR "${ICNS} lacks its ${element} icon:\n${listing}")
        endif()
    endforeach()
endif()
file(REMOVE_RECURSE ${iconset} ${work}/check.iconset)
